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
    def test_save_and_go_writes_the_take_to_the_hosts_path(self):
        options = e2e_case.options
        # A stereo ramp, a second longer than the take, as the default capture device.
        source = write_signal(options.alsa_tool, self.path("alsa", "source.raw"), "ramp",
                              CHANNELS, (SECONDS + 1) * SAMPLE_RATE, 1)
        env = {"ALSA_CONFIG_PATH": write_devices(options.alsa_tool, self.path("alsa"),
                                                 [("source", source)]),
               "XDG_CONFIG_HOME": self.path("config")}
        host_path = self.path("host folder", "my take.wav")
        params = ["a", "b", host_path, "d"]
        work = self.path("work", "")

        # An earlier start, in which the user chose the devices, so that none is unset now.
        first = Recorder(self.desktop, options.recorder, params, env, work,
                         self.path("first-start.log"))
        first.choose_devices("source", "sink")
        self.assertEqual(first.cancel(), 0)
        self.assertFalse(os.path.exists(host_path), "Cancel wrote the take")

        recorder = Recorder(self.desktop, options.recorder, params, env, work,
                            self.path("recorder.log"))
        self.assertIsNone(recorder.setup_window(), "the Setup window shows with a stored choice")
        status = record_and_save(recorder, SECONDS, "Stereo", self.artifact("recorder.png"))
        self.assertEqual(status, 0)

        # The host's path holds the file, with nothing beside it and nothing in the
        # recorder's current folder.
        self.assertEqual(os.listdir(os.path.dirname(host_path)), ["my take.wav"])
        self.assertEqual(os.listdir(work), [])

        data, (channels, rate, bits) = wav_data(host_path)
        self.assertEqual((channels, rate, bits), (CHANNELS, SAMPLE_RATE, 16))
        with open(source, "rb") as raw:
            expected = raw.read(SECONDS * SAMPLE_RATE * CHANNELS * 2)
        self.assertEqual(len(data), len(expected), "the take is not 2 s long")
        self.assertIsNone(first_difference(data, expected),
                          "the take differs from the source signal at that sample")

        self.assertEqual(soxi("-t", host_path), "wav")
        self.assertEqual(soxi("-c", host_path), str(CHANNELS))
        self.assertEqual(soxi("-r", host_path), str(SAMPLE_RATE))
        self.assertEqual(soxi("-b", host_path), "16")
        self.assertEqual(soxi("-e", host_path), "Signed Integer PCM")
        self.assertEqual(soxi("-s", host_path), str(SECONDS * SAMPLE_RATE))


if __name__ == "__main__":
    e2e_case.main()
