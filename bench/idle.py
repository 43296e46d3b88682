"""Idle wake-ups: the recorder window open and Stopped, with input monitoring off, a second
after a 1 s take has ended and its level meter has fallen, counted as the context switches of
all the process's threads (/proc/PID/task/*/status) over 10 s on a private X server, against
the one wake-up the window needs, its status refresh every 500 ms (2 a second)."""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from desktop import Desktop, wait_for  # noqa: E402
from recorder import Recorder, store_options  # noqa: E402
from startup import choose_devices, virtual_audio, Program  # noqa: E402

SECONDS = 10.0
# The status refresh, every 500 ms.
LIMIT_PER_SECOND = 2.0
# The meter falls from full scale to nothing in 3 s at 20 dB a second.
SETTLE = 4.0


def switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                total += sum(int(line.split()[1]) for line in status
                             if line.startswith(("voluntary_ctxt_switches",
                                                 "nonvoluntary_ctxt_switches")))
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def run(args, work):
    recorder_binary = next((path for path in (os.path.join(args.root, "build", "release", "pelto"),
                                              os.path.join(args.root, "build", "pelto"))
                            if os.path.isfile(path) and os.access(path, os.X_OK)), None)
    if not recorder_binary:
        print(f"idle: no recorder binary in {args.root}/build/release or {args.root}/build",
              file=sys.stderr)
        return 1
    env = {"ALSA_CONFIG_PATH": virtual_audio(work)}
    params = ["a", "b", os.path.join(work, "take.wav"), "d"]
    desktop = Desktop()
    try:
        with desktop:
            choose_devices(desktop, Program([recorder_binary, *params], "pelto", "Pelto"), env,
                           work)
            store_options(desktop.config, ShowInputLevel=0)
            recorder = Recorder(desktop, recorder_binary, params, env, work)
            recorder.set_max_seconds(1)
            view = recorder.control("Take")
            recorder.press("Record")

            def ended():
                view.clear_cache()
                return view.description.startswith("1.0 of 1.0 seconds")
            wait_for(ended, 10, "the take to end")
            time.sleep(SETTLE)
            before = switches(recorder.process.pid)
            time.sleep(SECONDS)
            per_second = (switches(recorder.process.pid) - before) / SECONDS
            recorder.cancel()
    finally:
        desktop.cleanup()
    print(f"idle_wakeups: ratio {per_second / LIMIT_PER_SECOND:.2f} (ours {per_second:.1f} "
          f"wake-ups/s, limit {LIMIT_PER_SECOND:.1f} wake-ups/s: the 500 ms status refresh)")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, type=os.path.abspath,
                        help="the repository, where build/release/pelto or build/pelto is")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="pelto-idle-")
    try:
        return run(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
