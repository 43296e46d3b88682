"""The main job through the built program: a host starts the recorder with four parameters,
the third a path with blanks; the user types 2 into Max Seconds, picks Stereo, records
until the take has filled up and presses "Save & Go"; the process ends and the file at the
host's path holds exactly the first 2 s of what the sound card delivered."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from recorder import SAMPLE_RATE, Recorder, first_difference, record_and_save  # noqa: E402
from recorder import wav_data, write_devices, write_signal  # noqa: E402

SECONDS = 2
CHANNELS = 2


def soxi(flag, path):
    return subprocess.run(["soxi", flag, path], check=True, capture_output=True,
                          text=True).stdout.strip()


class SaveAndGoTest(e2e_case.DesktopTestCase):
    def start_with_devices_chosen(self, params, seconds):
        """Virtual devices whose default capture side plays a stereo ramp a second longer
        than the take, and an earlier start in which the user chose them, so that none is
        unset now. Returns the recorder, started again with `params`, and the ramp's path."""
        options = e2e_case.options
        source = write_signal(options.alsa_tool, self.path("alsa", "source.raw"), "ramp",
                              CHANNELS, (seconds + 1) * SAMPLE_RATE, 1)
        env = {"ALSA_CONFIG_PATH": write_devices(options.alsa_tool, self.path("alsa"),
                                                 [("source", source)]),
               "XDG_CONFIG_HOME": self.path("config")}
        work = self.path("work", "")
        first = Recorder(self.desktop, options.recorder, params, env, work,
                         self.path("first-start.log"))
        first.choose_devices("source", "sink")
        self.assertEqual(first.cancel(), 0)
        recorder = Recorder(self.desktop, options.recorder, params, env, work,
                            self.path("recorder.log"))
        self.assertTrue(recorder.no_setup_window(), "the Setup window shows with a stored choice")
        return recorder, source

    def assert_take(self, host_path, source, seconds):
        """The file at the host's path holds the first `seconds` of the source, in stereo."""
        data, (channels, rate, bits) = wav_data(host_path)
        self.assertEqual((channels, rate, bits), (CHANNELS, SAMPLE_RATE, 16))
        with open(source, "rb") as raw:
            expected = raw.read(seconds * SAMPLE_RATE * CHANNELS * 2)
        self.assertEqual(len(data), len(expected), f"the take is not {seconds} s long")
        self.assertIsNone(first_difference(data, expected),
                          "the take differs from the source signal at that sample")

    def test_save_and_go_writes_the_take_to_the_hosts_path(self):
        host_path = self.path("host folder", "my take.wav")
        recorder, source = self.start_with_devices_chosen(["a", "b", host_path, "d"], SECONDS)
        self.assertFalse(os.path.exists(host_path), "Cancel wrote the take")
        status = record_and_save(recorder, SECONDS, "Stereo", self.artifact("recorder.png"))
        self.assertEqual(status, 0)

        # The host's path holds the file, with nothing beside it and nothing in the
        # recorder's current folder.
        self.assertEqual(os.listdir(os.path.dirname(host_path)), ["my take.wav"])
        self.assertEqual(os.listdir(self.path("work", "")), [])
        self.assert_take(host_path, source, SECONDS)

        self.assertEqual(soxi("-t", host_path), "wav")
        self.assertEqual(soxi("-c", host_path), str(CHANNELS))
        self.assertEqual(soxi("-r", host_path), str(SAMPLE_RATE))
        self.assertEqual(soxi("-b", host_path), "16")
        self.assertEqual(soxi("-e", host_path), "Signed Integer PCM")
        self.assertEqual(soxi("-s", host_path), str(SECONDS * SAMPLE_RATE))

    def test_qt_options_among_the_host_parameters_are_the_hosts(self):
        # Qt would abort on the first (no such platform plugin) and mirror the window on
        # the last; they are the host's tokens, and the call is a valid one.
        host_path = self.path("take.wav")
        recorder, source = self.start_with_devices_chosen(
            ["-platform", "nowhere", host_path, "-reverse"], 1)
        titles = [window.name for window in self.desktop.windows(recorder.app)]
        self.assertNotIn("Invalid Parameters from Quorix.", titles)
        # Record stands at the left of the window, the sample options at the right.
        record, options = (recorder.control(name).queryComponent().getExtents(
            self.desktop.atspi.DESKTOP_COORDS) for name in ("Record", "Sample Options"))
        self.assertLess(record.x + record.width, options.x, "the window is mirrored")
        self.assertEqual(record_and_save(recorder, 1, "Stereo"), 0)
        self.assert_take(host_path, source, 1)
        with open(self.path("recorder.log"), encoding="utf-8", errors="replace") as log:
            self.assertNotIn("platform plugin", log.read())


if __name__ == "__main__":
    e2e_case.main()
