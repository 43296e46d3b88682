"""Playback through the built program on a null sink of a private sound server (real
time): a 3 s take of a tone plays, the take view's description reads "Playing, … of 3.0
seconds" meanwhile, and its cursor crosses the lanes by the stream's clock, reaching the last
tenth of them before it goes; playing ends within 50 ms of the moment the sink's monitor
gives out the take's last frame, and the cursor stands within 50 ms of the sound up to then. A
screenshot of the window during playback goes to the artifacts."""

import array
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from desktop import Timeout, wait_for  # noqa: E402
from sound_server import SoundServer  # noqa: E402
from recorder import SAMPLE_RATE, Recorder  # noqa: E402

SECONDS = 3
PLAYING = re.compile(r"Playing, (\d)\.(\d) of 3\.0 seconds, stereo; .*")
CURSOR = (255, 230, 0)
# The tone is at half scale: a frame louder than this on the left is the tone's.
LOUD = 4096
# A tenth of a second of silence after the tone: it has ended, not paused.
AFTER_TONE_FRAMES = SAMPLE_RATE // 10


class MonitorClock:
    """What a sink plays and when: its monitor read as it comes (parec asking for 10 ms of
    latency), each piece stamped with the monotonic time it arrived. A frame came out of the
    sink after the piece before its own arrived and before its own did."""

    def __init__(self, server, source, log):
        self._lock = threading.Lock()
        self._left = array.array("h")
        self._arrivals = []  # (monotonic time, frames delivered by then)
        self._pending = b""
        with open(log, "wb") as errors:
            self._process = subprocess.Popen(
                ["parec", "--device=" + source, "--raw", "--format=s16le", "--channels=2",
                 f"--rate={SAMPLE_RATE}", "--latency-msec=10"],
                env=server.environment(), stdout=subprocess.PIPE,
                stderr=errors)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while True:
            data = os.read(self._process.stdout.fileno(), 1 << 16)
            arrived = time.monotonic()
            if not data:
                return
            data = self._pending + data
            whole = len(data) // 4 * 4
            frames = array.array("h", data[:whole])
            self._pending = data[whole:]
            with self._lock:
                self._left.extend(frames[0::2])
                self._arrivals.append((arrived, len(self._left)))

    def delivering(self):
        with self._lock:
            return len(self._arrivals) > 1

    def tone_end(self):
        """(not before, not after): the span in which the last loud frame came out of the
        sink, once a tenth of a second of silence followed it; None until then."""
        with self._lock:
            last = len(self._left) - 1
            while last >= 0 and abs(self._left[last]) <= LOUD:
                last -= 1
            if last < 0 or len(self._left) - last <= AFTER_TONE_FRAMES:
                return None
            index = next(i for i, (_, delivered) in enumerate(self._arrivals) if delivered > last)
            if index == 0:
                return None
            return self._arrivals[index - 1][0], self._arrivals[index][0]

    def stop(self):
        if self._process.poll() is None:
            self._process.kill()
        self._process.wait()
        self._thread.join(5)
        self._process.stdout.close()


def cursor_in(data):
    """The column of the cursor in a binary PPM of the take view and the image's width; the
    column is None when no cursor shows."""
    # Magic, width, height and maximum, comments between, then the pixels.
    fields, position = [], 0
    while len(fields) < 4:
        line_end = data.index(b"\n", position)
        line = data[position:line_end]
        position = line_end + 1
        if not line.startswith(b"#"):
            fields += line.split()
    width = int(fields[1])
    pixels = data[position:]
    for index in range(0, len(pixels) - 2, 3):
        if tuple(pixels[index:index + 3]) == CURSOR:
            return (index // 3) % width, width
    return None, width


class PlaybackTest(e2e_case.DesktopTestCase):
    def cursor_column(self, view):
        """The column of the cursor in a screenshot of the take view, None when none shows."""
        path = self.desktop.screenshot(self.path("view.ppm"), view)
        with open(path, "rb") as image:
            return cursor_in(image.read())

    def grab(self):
        """The screen as xwd takes it, and the monotonic span in which it was taken."""
        taken_from = time.monotonic()
        data = subprocess.run(["xwd", "-root", "-silent", "-display", self.desktop.display],
                              capture_output=True, check=True).stdout
        return taken_from, time.monotonic(), data

    def cursor_in_grab(self, data, extents):
        """The cursor's column in the part of a grab that `extents` cover, and their width."""
        e = extents
        ppm = subprocess.run(["convert", "xwd:-", "-crop", f"{e.width}x{e.height}+{e.x}+{e.y}",
                              "+repage", "ppm:-"], input=data, capture_output=True,
                             check=True).stdout
        return cursor_in(ppm)

    def record_take(self):
        """A 3 s stereo take of a tone, recorded from the null sink's monitor; returns the
        sound server, the recorder and its take view."""
        options = e2e_case.options
        server = SoundServer(self.desktop, self.path("sound-server", ""))
        self.addCleanup(server.stop)
        server.add_null_sink("nullsink")
        alsa_config = self.path("asound.conf")
        with open(alsa_config, "w") as config:
            config.write(server.alsa_config("nullsink"))
        env = dict(server.client_env, ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:" + alsa_config,
                   PULSE_SOURCE="nullsink.monitor", PULSE_SINK="nullsink",
                   XDG_CONFIG_HOME=self.path("config", ""))
        tone = self.path("tone.wav")
        subprocess.run(["sox", "-n", "-r", str(SAMPLE_RATE), "-c", "2", "-b", "16", tone,
                        "synth", str(SECONDS + 5), "sine", "440", "vol", "0.5"], check=True)
        player = self.desktop.launch(["paplay", "--device=nullsink", tone],
                                     env=server.client_env, log=self.path("paplay.log"))
        self.addCleanup(lambda: player.poll() is None and player.kill())

        recorder = Recorder(self.desktop, options.recorder,
                            ["a", "b", self.path("take.wav"), "d"], env,
                            log=self.path("recorder.log"))
        recorder.choose_devices("default", "default")
        view = recorder.control("Take")
        recorder.set_max_seconds(SECONDS)
        recorder.choose_channels("Stereo")
        recorder.press("Record")

        wait_for(lambda: self.desktop.description_of(view).startswith("3.0 of 3.0 seconds"), 20,
                 "the take's end")
        player.kill()
        player.wait()
        return server, recorder, view

    def test_the_cursor_and_the_description_follow_what_is_heard(self):
        _, recorder, view = self.record_take()
        recorder.press("Play")
        wait_for(lambda: PLAYING.fullmatch(self.desktop.description_of(view)), 5,
                 "the description to follow")
        self.desktop.screenshot(self.artifact("take-view-playing.png"), recorder.window)
        columns = []
        width = 0
        deadline = time.monotonic() + SECONDS + 3
        while time.monotonic() < deadline:
            column, width = self.cursor_column(view)
            if column is None and columns:
                break
            if column is not None:
                columns.append(column)
        self.assertGreater(len(columns), 5, "the cursor was not seen moving")
        self.assertEqual(columns, sorted(columns), f"the cursor went back: {columns}")
        self.assertGreater(columns[-1], 0.9 * width, f"it went at column {columns[-1]}")
        self.assertEqual(recorder.cancel(), 0)

    def test_playing_ends_when_the_last_frame_leaves_the_sink(self):
        """The view stops playing, and its cursor goes, within 50 ms of the moment the null
        sink's monitor gives out the take's last frame. Both moments are known only within
        spans, read from outside: the view's between the start of the last look at its
        description that still read "Playing" and the end of the first that did not (each
        look a round trip to the program), the frame's between the arrivals of the monitor's
        piece before it and of its own. The test fails only where no pair of moments within
        those spans lies within 50 ms, so the reading's own delays, which a loaded machine
        lengthens, cannot fail it; it prints both spans.

        Where the cursor stood is read too, from the screen grabbed between the looks: at the
        last grab that shows it, its column gives the take's time it stands at, and the sound
        then stood at the take's end less the time still to come before its last frame came
        out. The two are within 50 ms, by the same reading of spans; with the cursor going
        within 50 ms of that frame, it has reached the end when the sound does."""
        server, recorder, view = self.record_take()
        monitor = MonitorClock(server, "nullsink.monitor", self.path("parec.log"))
        self.addCleanup(monitor.stop)
        wait_for(monitor.delivering, 10, "the monitor to deliver")
        extents = view.queryComponent().getExtents(self.desktop.atspi.DESKTOP_COORDS)
        recorder.press("Play")
        wait_for(lambda: PLAYING.fullmatch(self.desktop.description_of(view)), 5,
                 "the view to play")
        deadline = time.monotonic() + SECONDS + 3
        still_playing = time.monotonic()
        grabs = []
        while True:
            looked = time.monotonic()
            text = self.desktop.description_of(view)
            seen = time.monotonic()
            if not text.startswith("Playing"):
                break
            still_playing = looked
            if seen > deadline:
                raise Timeout(f"the view still plays {SECONDS + 3} s after Play: {text!r}")
            # Read afterwards: only the last few matter, and reading them here would space
            # the looks.
            grabs = (grabs + [self.grab()])[-6:]
        heard_from, heard_by = wait_for(monitor.tone_end, 5, "the tone's end from the monitor")
        print(f"cursor gone within [{still_playing:.3f}, {seen:.3f}], last frame out within "
              f"[{heard_from:.3f}, {heard_by:.3f}] (monotonic s)", file=sys.stderr)
        sightings = []
        for taken_from, taken_by, data in grabs:
            column, width = self.cursor_in_grab(data, extents)
            if column is not None:
                # The lanes lie inside a pad of 2 columns each side.
                sightings.append((taken_from, taken_by, (column - 2) / (width - 4) * SECONDS))
        self.assertTrue(sightings, "no grab of the last few showed the cursor")
        taken_from, taken_by, cursor_at = sightings[-1]
        sound_from = SECONDS - (heard_by - taken_from)
        sound_to = SECONDS - (heard_from - taken_by)
        print(f"at the last grab showing it, the cursor stood at {cursor_at:.3f} s of the take, "
              f"the sound within [{sound_from:.3f}, {sound_to:.3f}] s", file=sys.stderr)
        self.assertLessEqual(cursor_at - sound_to, 0.05,
                             f"the cursor ran ahead of the sound: at {cursor_at:.3f} s, the "
                             f"sound within [{sound_from:.3f}, {sound_to:.3f}] s")
        self.assertLessEqual(sound_from - cursor_at, 0.05,
                             f"the cursor lagged behind the sound: at {cursor_at:.3f} s, the "
                             f"sound within [{sound_from:.3f}, {sound_to:.3f}] s")
        self.assertLessEqual(still_playing - heard_by, 0.05,
                             f"the cursor stayed past the sound's end: went in "
                             f"[{still_playing:.3f}, {seen:.3f}], the sound in "
                             f"[{heard_from:.3f}, {heard_by:.3f}]")
        self.assertLessEqual(heard_from - seen, 0.05,
                             f"the cursor went before the sound's end: went in "
                             f"[{still_playing:.3f}, {seen:.3f}], the sound in "
                             f"[{heard_from:.3f}, {heard_by:.3f}]")
        self.assertEqual(recorder.cancel(), 0)


if __name__ == "__main__":
    e2e_case.main()
