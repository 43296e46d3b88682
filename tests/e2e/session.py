"""The main job as one scripted session on a private X server, for scripts/run.sh where
there is no display: the recorder, started with the host's four parameters, records 2 s in
stereo, and "Save & Go" writes them to the host's path.

    /usr/bin/python3 session.py --recorder build/pelto --config FOLDER --screenshot PNG \\
        --log FILE PARAM1 PARAM2 WAV PARAM4

The sound devices are those of the environment (ALSA_CONFIG_PATH for virtual ones). The
settings store is kept in FOLDER; at the first start, when the Setup window shows, the
session chooses the "default" device for input and output, as a user would.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop  # noqa: E402
from recorder import Recorder, record_and_save  # noqa: E402

SECONDS = 2
CHANNELS = "Stereo"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--recorder", required=True, type=os.path.abspath)
    parser.add_argument("--config", required=True, type=os.path.abspath,
                        help="the folder for the recorder's settings store")
    parser.add_argument("--screenshot", required=True, type=os.path.abspath)
    parser.add_argument("--log", required=True, type=os.path.abspath,
                        help="where the recorder's own output goes")
    parser.add_argument("params", nargs=4, help="the host's four parameters")
    args = parser.parse_args()
    wav = args.params[2]
    before = os.stat(wav).st_mtime_ns if os.path.exists(wav) else None

    desktop = Desktop(config=args.config)
    try:
        with desktop:
            recorder = Recorder(desktop, args.recorder, args.params, cwd=os.getcwd(),
                                log=args.log)
            if not recorder.no_setup_window():
                recorder.choose_devices("default", "default")
                print('First start: chose "default" for input and output in the Setup window.')
            status = record_and_save(recorder, SECONDS, CHANNELS, args.screenshot)
    finally:
        desktop.cleanup()

    if not os.path.exists(wav) or os.stat(wav).st_mtime_ns == before:
        print(f"The recorder ended with {status} and wrote no {wav}; its output is in "
              f"{args.log}", file=sys.stderr)
        return 1
    print(f"Recorded {SECONDS} s in {CHANNELS.lower()} under Xvfb and pressed \"Save & Go\": "
          f"{wav}")
    print(f"Screenshot of the window: {args.screenshot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
