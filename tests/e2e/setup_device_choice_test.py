"""The device chosen in the Setup window is the one Record records from, at once and at the
next start, over the real audio library: two capture devices and the default one deliver
different signals; the take saved with "Save && Go" shows which one was recorded. A stored
name that matches no device (the device has gone since) brings the Setup window back, and
the default device records until the user chooses again."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from recorder import SAMPLE_RATE, Recorder, first_difference, record_and_save  # noqa: E402
from recorder import wav_data, write_devices, write_signal  # noqa: E402

SECONDS = 1
CHANNELS = 2
# Ramps that start far apart, so that each take shows its device.
SIGNAL_STARTS = {"Mic A": 1, "Mic B": 20000, "source": -20000}


class SetupDeviceChoiceTest(e2e_case.DesktopTestCase):
    def setUp(self):
        super().setUp()
        options = e2e_case.options
        self.signals = {
            device: write_signal(options.alsa_tool, self.path("signals", device + ".raw"),
                                 "ramp", CHANNELS, (SECONDS + 1) * SAMPLE_RATE, start)
            for device, start in SIGNAL_STARTS.items()}
        self.env = {"XDG_CONFIG_HOME": self.path("config", "")}
        self.starts = 0

    def start(self, devices):
        """Starts the recorder with these capture devices (and the sink)."""
        self.starts += 1
        folder = self.path(f"start-{self.starts}", "")
        self.env["ALSA_CONFIG_PATH"] = write_devices(
            e2e_case.options.alsa_tool, os.path.join(folder, "devices"),
            [(device, self.signals[device]) for device in devices])
        self.host_path = os.path.join(folder, "take.wav")
        return Recorder(self.desktop, e2e_case.options.recorder,
                        ["a", "b", self.host_path, "d"], self.env,
                        log=os.path.join(folder, "recorder.log"))

    def assert_records(self, recorder, device):
        """Records a take, saves it with "Save && Go" and checks that it is `device`'s."""
        self.assertEqual(record_and_save(recorder, SECONDS, "Stereo"), 0)
        data, layout = wav_data(self.host_path)
        self.assertEqual(layout, (CHANNELS, SAMPLE_RATE, 16))
        with open(self.signals[device], "rb") as raw:
            expected = raw.read(SECONDS * SAMPLE_RATE * CHANNELS * 2)
        self.assertIsNone(first_difference(data, expected),
                          f"the take is not {device}'s signal from that sample on")

    def test_the_chosen_device_records_at_once_and_at_the_next_start(self):
        first = self.start(SIGNAL_STARTS)
        self.assertIsNotNone(first.setup_window(), "no Setup window on an empty store")
        first.choose_devices("Mic B", "sink")
        self.assert_records(first, "Mic B")

        again = self.start(SIGNAL_STARTS)
        self.assertTrue(again.no_setup_window())
        self.assert_records(again, "Mic B")

    def test_a_chosen_device_that_is_gone_is_asked_for_again(self):
        first = self.start(SIGNAL_STARTS)
        first.choose_devices("Mic B", "sink")
        self.assertEqual(first.cancel(), 0)

        # Mic B has gone: the Setup window shows, and until OK the default device records.
        gone = self.start(["Mic A", "source"])
        self.assertIsNotNone(gone.setup_window(), "no Setup window for a device that is gone")
        self.assert_records(gone, "source")

        chosen = self.start(["Mic A", "source"])
        self.assertIsNotNone(chosen.setup_window(), "the gone device was forgotten")
        chosen.choose_devices("Mic A", "sink")
        self.assert_records(chosen, "Mic A")

        settled = self.start(["Mic A", "source"])
        self.assertTrue(settled.no_setup_window())
        self.assertEqual(settled.cancel(), 0)


if __name__ == "__main__":
    e2e_case.main()
