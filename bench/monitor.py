"""Input monitoring's cost: the CPU time (every thread) of the recorder window open, Stopped
and monitoring a real-time input for 30 s, against the same window with monitoring off plus
the bare PortAudio client of capture_10min_portaudio (capture_floor) capturing the same input
for 30 s; the median of 5 runs, each run's figures printed. The input is a capture device
reading a FIFO fed at 44100 stereo frames a second (tests/e2e/paced.py), on a private X server.

CPU time is counted in ns, from each thread's /proc/PID/task/TID/schedstat; where a thread
ended within the 30 s (its time gone with it), or the kernel keeps no schedstat, from
utime + stime of /proc/PID/stat in clock ticks (10 ms), which count ended threads too."""

import argparse
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from desktop import Desktop, wait_for  # noqa: E402
from paced import PacedSource  # noqa: E402
from recorder import Recorder, store_options  # noqa: E402
from startup import ALSA_CONFIG, Program, choose_devices  # noqa: E402

SECONDS = 30.0
RUNS = 5
TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")


def tick_ms(pid):
    """The CPU time of process `pid` so far, all its threads, ended ones too, in ms (ticks)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * TICK_MS


def thread_ns(pid):
    """{thread id: its CPU time so far, in ns} for the threads of `pid` that run now."""
    times = {}
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as stat:
                times[path.split("/")[4]] = int(stat.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return times


def over_30s(pid):
    """The CPU time `pid` spends in the next 30 s, in ms, and the unit it was counted in."""
    before_ticks, before = tick_ms(pid), thread_ns(pid)
    time.sleep(SECONDS)
    after, after_ticks = thread_ns(pid), tick_ms(pid)
    if before and after and set(before) <= set(after):
        return sum(ns - before.get(tid, 0) for tid, ns in after.items()) / 1e6, "ns"
    return after_ticks - before_ticks, "ticks"


def with_feed(work, run):
    """Runs `run(env)` with the capture device "source" reading a freshly paced FIFO."""
    fifo = os.path.join(work, "source.fifo")
    if os.path.exists(fifo):
        os.unlink(fifo)
    feed = PacedSource(fifo, bytes(44100 * 4 * int(SECONDS + 20)), 2)
    config = os.path.join(work, "asound.conf")
    with open(config, "w") as conf:
        conf.write(ALSA_CONFIG.format(infile=fifo))
    try:
        return run({"ALSA_CONFIG_PATH": f"/usr/share/alsa/alsa.conf:{config}"})
    finally:
        feed.close()


def window_cpu(desktop, binary, params, work, monitoring):
    def run(env):
        store_options(desktop.config, ShowInputLevel=1 if monitoring else 0)
        recorder = Recorder(desktop, binary, params, env, work)
        recorder.choose_channels("Stereo")
        if monitoring:
            meter = recorder.control("Level")
            wait_for(lambda: desktop.description_of(meter).startswith("Input, "), 10,
                     "the meter to show the input")
        spent = over_30s(recorder.process.pid)
        recorder.cancel()
        return spent
    return with_feed(work, run)


def floor_cpu(floor, work):
    def run(env):
        client = subprocess.Popen([floor, "source", os.path.join(work, "floor.result")],
                                  env=dict(os.environ, **env), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            # Its stream runs once the FIFO is read.
            time.sleep(1.0)
            return over_30s(client.pid)
        finally:
            client.send_signal(signal.SIGKILL)
            client.wait()
    return with_feed(work, run)


def run(args, work):
    binary = next((path for path in (os.path.join(args.root, "build", "release", "pelto"),
                                     os.path.join(args.root, "build", "pelto"))
                   if os.path.isfile(path) and os.access(path, os.X_OK)), None)
    if not binary:
        print(f"monitor: no recorder binary in {args.root}/build", file=sys.stderr)
        return 1
    params = ["a", "b", os.path.join(work, "take.wav"), "d"]
    ratios = []
    desktop = Desktop()
    try:
        with desktop:
            with_feed(work, lambda env: choose_devices(
                desktop, Program([binary, *params], "pelto", "Pelto"), env, work))
            for n in range(1, args.runs + 1):
                ours, ours_unit = window_cpu(desktop, binary, params, work, True)
                window, window_unit = window_cpu(desktop, binary, params, work, False)
                client, client_unit = floor_cpu(args.floor, work)
                limit = window + client
                ratios.append(ours / limit)
                print(f"monitor_cpu_30s run {n}: ratio {ours / limit:.3f} (ours {ours:.1f} ms "
                      f"[{ours_unit}], limit {limit:.1f} ms: the window without monitoring, "
                      f"{window:.1f} ms [{window_unit}], and a bare PortAudio client "
                      f"capturing, {client:.1f} ms [{client_unit}])", flush=True)
    finally:
        desktop.cleanup()
    print(f"monitor_cpu_30s: ratio {statistics.median(ratios):.3f} (median of {len(ratios)} runs)")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, type=os.path.abspath,
                        help="the repository, where build/release/pelto or build/pelto is")
    parser.add_argument("--floor", required=True, help="the capture_floor program")
    parser.add_argument("--runs", type=int, default=RUNS, help="runs to take the median of")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="pelto-monitor-")
    try:
        return run(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
