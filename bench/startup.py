"""Start-up: from process start to the recorder window's status line reading "Stopped",
read through the accessibility tree on a private X server, against a bare Qt dialog with
the same controls that also opens the audio library's session.

"startup" is the usual start, with the devices chosen at an earlier one; "startup_first" is a
first start, on an empty settings store, which shows the Setup window too (and is timed until
both show). The programs start with the same environment (accessibility always on, ALSA
pointed at virtual devices), alternating, and each figure is the median of its runs.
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
from recorder import Recorder, stored_device_values  # noqa: E402

ALSA_CONFIG = """\
pcm.!default {{ type asym playback.pcm "sink" capture.pcm "source" }}
pcm.sink   {{ type null }}
pcm.source {{ type file slave.pcm "null" file "/dev/null" infile "{infile}" format "raw" }}
"""


class Program:
    """`first_start`: each start on a settings store of its own, empty, and timed until the
    Setup window shows as well."""

    def __init__(self, argv, app_name, caption, first_start=False):
        self.argv, self.app_name, self.caption = argv, app_name, caption
        self.first_start = first_start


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


def choose_devices(desktop, recorder, env, cwd):
    """Starts the recorder once on the desktop's settings store, as a user does at the first
    start: picks the virtual devices in the Setup window and presses OK."""
    first = Recorder(desktop, recorder.argv[0], recorder.argv[1:], env, cwd)
    try:
        first.choose_devices("source", "sink")
    finally:
        first.process.terminate()
        first.process.communicate(timeout=10)
    stored = stored_device_values(desktop.config) or {}
    if stored.get("InputDevice") != (1, b"source\0") or \
            stored.get("OutputDevice") != (1, b"sink\0"):
        raise RuntimeError(f"the Setup window did not store the devices: {stored}")


def milliseconds_to_stopped(desktop, program, env, cwd, timeout=20.0):
    if program.first_start:
        env = dict(env, XDG_CONFIG_HOME=tempfile.mkdtemp(prefix="config-", dir=cwd))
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
            showing = {window.name: window for window in desktop.windows(app)
                       if window is not None and desktop.showing(window)}
            main = showing.get(program.caption)
            return main is not None and \
                desktop.find(main, name="Stopped", role="label") is not None and \
                (not program.first_start or "Setup" in showing)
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


def measure(programs, runs, env, cwd, prepare=None):
    """Median milliseconds of each program, in the order given; `prepare(desktop)` runs once
    the desktop is up."""
    times = [[] for _ in programs]
    desktop = Desktop()
    try:
        with desktop:
            if prepare:
                prepare(desktop)
            # One start of each first, not counted: it fills the file and font caches.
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
    floor = Program([args.floor], os.path.basename(args.floor), "Pelto Floor")
    if args.check:
        ours_ms, limit_ms = measure([floor, floor], args.runs, env, work)
        print(f"startup (floor against itself): ratio {ours_ms / limit_ms:.2f} "
              f"(ours {ours_ms:.1f} ms, limit {limit_ms:.1f} ms)")
        return 0

    recorder = next((path for path in (os.path.join(args.root, "build", "release", "pelto"),
                                       os.path.join(args.root, "build", "pelto"))
                     if os.path.isfile(path) and os.access(path, os.X_OK)), None)
    if not recorder:
        print(f"startup: no recorder binary in {args.root}/build/release or {args.root}/build",
              file=sys.stderr)
        return 1
    print(f"startup: timing {recorder}", flush=True)
    params = ["a", "b", os.path.join(work, "take.wav"), "d"]
    usual = Program([recorder, *params], "pelto", "Pelto")
    first = Program([recorder, *params], "pelto", "Pelto", first_start=True)

    ours_ms, first_ms, limit_ms = measure(
        [usual, first, floor], args.runs, env, work,
        prepare=lambda desktop: choose_devices(desktop, usual, env, work))
    for label, ms in (("startup", ours_ms), ("startup_first", first_ms)):
        print(f"{label}: ratio {ms / limit_ms:.2f} (ours {ms:.1f} ms, limit {limit_ms:.1f} ms)")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, type=os.path.abspath,
                        help="the repository, where build/release/pelto or build/pelto is")
    parser.add_argument("--floor", required=True, type=os.path.abspath,
                        help="the startup_floor executable")
    parser.add_argument("--runs", type=int, default=25)
    parser.add_argument("--check", action="store_true",
                        help="measure the floor against itself; the ratio should be 1.0")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="pelto-startup-")
    try:
        return run(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
