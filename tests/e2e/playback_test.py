"""Playback through the built program on a null sink of a private sound server (real
time): a 3 s take of a tone plays, the take view's description reads "Playing, … of 3.0
seconds" meanwhile, and its cursor crosses the lanes by the stream's clock, reaching the last
tenth of them before it goes. A screenshot of the window during playback goes to the
artifacts."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from desktop import wait_for  # noqa: E402
from sound_server import SoundServer  # noqa: E402
from recorder import SAMPLE_RATE, Recorder  # noqa: E402

SECONDS = 3
PLAYING = re.compile(r"Playing, (\d)\.(\d) of 3\.0 seconds, stereo; .*")
CURSOR = (255, 230, 0)


class PlaybackTest(e2e_case.DesktopTestCase):
    def cursor_column(self, view):
        """The column of the cursor in a screenshot of the take view, None when none shows."""
        path = self.desktop.screenshot(self.path("view.ppm"), view)
        with open(path, "rb") as image:
            data = image.read()
        # A binary PPM: magic, width, height and maximum, comments between, then the pixels.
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

    def test_the_cursor_and_the_description_follow_what_is_heard(self):
        options = e2e_case.options
        server = SoundServer(self.desktop, self.path("sound-server", ""))
        self.addCleanup(server.stop)
        server.add_null_sink("nullsink")
        alsa_config = self.path("asound.conf")
        with open(alsa_config, "w") as config:
            config.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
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

        def description():
            view.clear_cache()
            return view.description
        wait_for(lambda: description().startswith("3.0 of 3.0 seconds"), 20, "the take's end")
        player.kill()

        recorder.press("Play")
        wait_for(lambda: PLAYING.fullmatch(description()), 5, "the description to follow")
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


if __name__ == "__main__":
    e2e_case.main()
