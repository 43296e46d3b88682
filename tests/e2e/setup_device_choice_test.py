"""The device chosen in the Setup window is the one the next start records from, over the
real audio library: two capture devices and the default one deliver different signals;
the take saved with "Save && Go" shows which one was recorded. A stored name that matches
no device (the device has gone since) records from the default device."""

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

# name, the input chosen at the first start, the capture devices at the next start, the
# device whose signal the take holds
CASES = [
    ("second_device_chosen", "Mic B", ["Mic A", "Mic B", "source"], "Mic B"),
    ("chosen_device_gone", "Mic B", ["Mic A", "source"], "source"),
]


class SetupDeviceChoiceTest(e2e_case.DesktopTestCase):
    def test_the_next_start_records_from_the_chosen_device(self):
        options = e2e_case.options
        signals = {device: write_signal(options.alsa_tool, self.path("signals", device + ".raw"),
                                        "ramp", CHANNELS, (SECONDS + 1) * SAMPLE_RATE, start)
                   for device, start in SIGNAL_STARTS.items()}
        for name, chosen, devices_later, recorded in CASES:
            with self.subTest(name):
                def devices(folder, names):
                    return write_devices(options.alsa_tool, self.path(name, folder),
                                         [(device, signals[device]) for device in names])

                env = {"ALSA_CONFIG_PATH": devices("devices-first", SIGNAL_STARTS),
                       "XDG_CONFIG_HOME": self.path(name, "config", "")}
                host_path = self.path(name, "take.wav")
                params = ["a", "b", host_path, "d"]

                first = Recorder(self.desktop, options.recorder, params, env,
                                 log=self.path(name, "first-start.log"))
                first.choose_devices(chosen, "sink")
                self.assertEqual(first.cancel(), 0)

                env["ALSA_CONFIG_PATH"] = devices("devices-later", devices_later)
                recorder = Recorder(self.desktop, options.recorder, params, env,
                                    log=self.path(name, "recorder.log"))
                self.assertTrue(recorder.no_setup_window())
                self.assertEqual(record_and_save(recorder, SECONDS, "Stereo"), 0)

                data, layout = wav_data(host_path)
                self.assertEqual(layout, (CHANNELS, SAMPLE_RATE, 16))
                with open(signals[recorded], "rb") as raw:
                    expected = raw.read(SECONDS * SAMPLE_RATE * CHANNELS * 2)
                self.assertIsNone(first_difference(data, expected),
                                  f"the take is not {recorded}'s signal from that sample on")


if __name__ == "__main__":
    e2e_case.main()
