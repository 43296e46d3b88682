"""Start-up: from process start to the recorder window's status line reading "Stopped",
read through the accessibility tree on a private X server, against a bare Qt dialog with
the same controls that also opens the audio library's session.

Both programs start with the same environment (accessibility always on, ALSA pointed at
virtual devices), alternating, and each figure is the median of its runs.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from desktop import Desktop, wait_for  # noqa: E402

ALSA_CONFIG = """\
pcm.!default {{ type asym playback.pcm "sink" capture.pcm "source" }}
pcm.sink   {{ type null }}
pcm.source {{ type file slave.pcm "null" file "/dev/null" infile "{infile}" format "raw" }}
"""


class Program:
    def __init__(self, argv, app_name, caption):
        self.argv, self.app_name, self.caption = argv, app_name, caption


def virtual_audio(folder):
    """An ALSA configuration with a null sink and a capture device reading a second of
    silence, so that no sound card is needed; returns the ALSA_CONFIG_PATH value."""
    infile = os.path.join(folder, "in.raw")
    with open(infile, "wb") as raw:
        raw.write(bytes(44100 * 2 * 2))
    config = os.path.join(folder, "asound.conf")
    with open(config, "w") as conf:
        conf.write(ALSA_CONFIG.format(infile=infile))
    return f"/usr/share/alsa/alsa.conf:{config}"


def milliseconds_to_stopped(desktop, program, env, cwd, timeout=20.0):
    start = time.monotonic()
    process = desktop.launch(program.argv, env=env, cwd=cwd)

    def shown_or_ended():
        if process.poll() is not None:
            return True
        desktop_root = desktop.atspi.Registry.getDesktop(0)
        for index in range(desktop_root.childCount):
            app = desktop_root.getChildAtIndex(index)
            if app is None or app.name != program.app_name or \
                    app.get_process_id() != process.pid:
                continue
            for window in desktop.windows(app):
                if window is not None and window.name == program.caption and \
                        desktop.showing(window):
                    return desktop.find(window, name="Stopped", role="label") is not None
        return False

    try:
        wait_for(shown_or_ended, timeout, f"{program.caption!r} to show \"Stopped\"",
                 interval=0.002)
        elapsed = (time.monotonic() - start) * 1000.0
        if process.poll() is not None:
            raise RuntimeError(f"{program.argv[0]} ended with {process.returncode} before "
                               f"showing \"Stopped\":\n{process.communicate()[0].decode()}")
        return elapsed
    finally:
        if process.poll() is None:
            process.terminate()
        process.communicate(timeout=10)


def measure(programs, runs, env, cwd):
    """Median milliseconds of each program, in the order given."""
    times = [[] for _ in programs]
    desktop = Desktop()
    try:
        with desktop:
            # One start of each first, not counted: it fills the file and font caches and
            # creates the recorder's settings store.
            for program in programs:
                milliseconds_to_stopped(desktop, program, env, cwd)
            for run in range(runs):
                order = list(enumerate(programs))
                if run % 2:
                    order.reverse()
                for index, program in order:
                    times[index].append(milliseconds_to_stopped(desktop, program, env, cwd))
    finally:
        # After the desktop has stopped, so that no bus writes into its folder again.
        desktop.cleanup()
    return [statistics.median(t) for t in times]


def run(args, work):
    env = {"ALSA_CONFIG_PATH": virtual_audio(work)}
    baseline = Program([args.baseline], os.path.basename(args.baseline), "Pelto Baseline")

    recorder = next((path for path in (os.path.join(args.root, "build", "release", "pelto"),
                                       os.path.join(args.root, "build", "pelto"))
                     if os.path.isfile(path) and os.access(path, os.X_OK)), None)
    if args.check:
        ours, label = baseline, "startup (baseline against itself)"
    elif recorder:
        ours = Program([recorder, "a", "b", os.path.join(work, "take.wav"), "d"],
                       "pelto", "Pelto")
        label = "startup"
    else:
        print("startup: skipped (no recorder binary)")
        limit_ms, = measure([baseline], args.runs, env, work)
        print(f"startup: baseline {limit_ms:.1f} ms (median of {args.runs} runs)")
        return 0

    ours_ms, limit_ms = measure([ours, baseline], args.runs, env, work)
    print(f"{label}: ratio {ours_ms / limit_ms:.2f} (ours {ours_ms:.1f} ms, "
          f"limit {limit_ms:.1f} ms)")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, type=os.path.abspath,
                        help="the repository, where build/release/pelto or build/pelto is")
    parser.add_argument("--baseline", required=True, type=os.path.abspath,
                        help="the startup_baseline executable")
    parser.add_argument("--runs", type=int, default=25)
    parser.add_argument("--check", action="store_true",
                        help="measure the baseline against itself; the ratio should be 1.0")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="pelto-startup-")
    try:
        return run(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
