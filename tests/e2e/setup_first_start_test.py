"""The Setup window at the first start: on an empty store it shows beside the recorder
window; OK stores the names selected in its two lists, and the next start shows it again
only when a stored name is empty."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from recorder import SAMPLE_RATE, Recorder, stored_device_values  # noqa: E402
from recorder import write_devices, write_signal  # noqa: E402
from desktop import wait_for  # noqa: E402


def overlapping(desktop, first, second):
    """Whether the two windows cover a common part of the screen."""
    a, b = (w.queryComponent().getExtents(desktop.atspi.DESKTOP_COORDS) for w in (first, second))
    return (a.x < b.x + b.width and b.x < a.x + a.width and
            a.y < b.y + b.height and b.y < a.y + a.height)


REG_SZ = 1

# name, input and output picked (None: the list is left alone), the values stored, whether
# the next start shows the Setup window
CASES = [
    ("both_lists_chosen", "source", "sink",
     {"InputDevice": (REG_SZ, b"source\0"), "OutputDevice": (REG_SZ, b"sink\0")}, False),
    ("nothing_chosen", None, None,
     {"InputDevice": (REG_SZ, b"\0"), "OutputDevice": (REG_SZ, b"\0")}, True),
]


class SetupFirstStartTest(e2e_case.DesktopTestCase):
    def test_ok_stores_the_chosen_names_for_the_next_start(self):
        options = e2e_case.options
        for name, input_name, output_name, stored, shows_again in CASES:
            with self.subTest(name):
                source = write_signal(options.alsa_tool, self.path(name, "alsa", "source.raw"),
                                      "ramp", 2, SAMPLE_RATE, 1)
                config = self.path(name, "config", "")
                env = {"ALSA_CONFIG_PATH": write_devices(
                           options.alsa_tool, self.path(name, "alsa"), [("source", source)]),
                       "XDG_CONFIG_HOME": config}
                params = ["a", "b", self.path(name, "take.wav"), "d"]

                first = Recorder(self.desktop, options.recorder, params, env,
                                 log=self.path(name, "first-start.log"))
                setup = first.setup_window()
                self.assertIsNotNone(setup, "no Setup window on an empty store")
                self.assertTrue(self.desktop.showing(first.window))
                # Beside the recorder, not over it.
                wait_for(lambda: not overlapping(self.desktop, setup, first.window), 5,
                         "the Setup window beside the recorder")
                # Reading the store made the key, and no name is stored yet.
                self.assertEqual(stored_device_values(config), {})

                for device_list, device in zip(first.device_lists(), (input_name, output_name)):
                    if device is not None:
                        first.pick_device(device_list, device)
                if name == "both_lists_chosen":
                    self.desktop.screenshot(self.artifact("first-start.png"))
                    self.desktop.screenshot(self.artifact("setup.png"), setup)
                first.press_setup_ok()
                self.assertEqual(stored_device_values(config), stored)
                self.assertEqual(first.cancel(), 0)

                again = Recorder(self.desktop, options.recorder, params, env,
                                 log=self.path(name, "next-start.log"))
                if shows_again:
                    self.assertIsNotNone(again.setup_window())
                else:
                    self.assertTrue(again.no_setup_window())
                self.assertEqual(again.cancel(), 0)
                # The window's layout is kept beside the names when it closes.
                values = stored_device_values(config)
                self.assertEqual({key: values[key] for key in stored}, stored)
                self.assertEqual(set(values) - set(stored),
                                 {"WindowWidth", "WindowHeight", "LaneScale"})


if __name__ == "__main__":
    e2e_case.main()
