"""The desktop entry of an installed tree against the recorder it ships with, run on a
private X server: the entry names the program and an icon that are in the tree, hides
itself from menus, and its StartupWMClass is the class of the recorder's window, so that
a task bar finds the entry (its name and icon) for the running window. The icons in the
tree are the pictures the window itself shows.

    /usr/bin/python3 desktop_entry_test.py --recorder ROOT/usr/bin/pelto \\
        --alsa-tool PELTO_ALSA_DEVICES --artifacts FOLDER
"""

import configparser
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import e2e_case  # noqa: E402
from recorder import Recorder, write_devices  # noqa: E402

ICON_SIZES = (16, 32, 48)


def read_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as entry:
        parser.read_file(entry)
    return parser["Desktop Entry"]


def argb_pixels(png):
    """The picture's pixels as X icon values (0xAARRGGBB)."""
    rgba = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout
    return [rgba[i + 3] << 24 | rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]
            for i in range(0, len(rgba), 4)]


def same_colour(shown, drawn):
    """Equal alpha, and colours equal once weighted by it: Qt keeps icons premultiplied,
    which loses the colour of nearly transparent pixels."""
    alpha = drawn >> 24
    if shown >> 24 != alpha:
        return False
    return all(abs((shown >> s & 0xFF) - (drawn >> s & 0xFF)) * alpha <= 255
               for s in (0, 8, 16))


class DesktopEntryTest(e2e_case.DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.dirname(os.path.dirname(e2e_case.options.recorder))
        self.entry = read_entry(os.path.join(self.root, "share", "applications",
                                             "pelto.desktop"))

    def window_property(self, window, name, form=None):
        command = ["xprop", "-id", window, "-notype"]
        if form:
            command += ["-f", name, form]
        output = subprocess.run([*command, name], env=self.desktop.env, check=True,
                                capture_output=True, text=True).stdout
        self.assertIn("=", output, f"the window has no {name}")
        return output.split("=", 1)[1].strip()

    def test_entry_names_what_the_tree_holds_and_stays_out_of_menus(self):
        self.assertEqual(self.entry["Type"], "Application")
        self.assertEqual(self.entry["NoDisplay"], "true")
        self.assertEqual(self.entry["Exec"].split()[0],
                         os.path.basename(e2e_case.options.recorder))
        for size in ICON_SIZES:
            icon = os.path.join(self.root, "share", "icons", "hicolor", f"{size}x{size}",
                                "apps", self.entry["Icon"] + ".png")
            self.assertTrue(os.path.isfile(icon), f"no {size}x{size} icon {icon}")

    def test_running_window_matches_the_entry(self):
        options = e2e_case.options
        env = {"ALSA_CONFIG_PATH": write_devices(options.alsa_tool, self.path("alsa"), []),
               "XDG_CONFIG_HOME": self.path("config")}
        recorder = Recorder(self.desktop, options.recorder,
                            ["a", "b", self.path("take.wav"), "d"], env, self.path("work", ""),
                            self.path("recorder.log"))
        found = subprocess.run(["xdotool", "search", "--all", "--pid", str(recorder.process.pid),
                                "--name", "^Pelto$"], env=self.desktop.env, check=True,
                               capture_output=True, text=True).stdout.split()
        self.assertEqual(len(found), 1, f"windows named Pelto: {found}")
        window = found[0]

        # WM_CLASS holds the instance and the class name; a task bar matches the class.
        wm_class = re.findall(r'"([^"]*)"', self.window_property(window, "WM_CLASS"))
        self.assertEqual(len(wm_class), 2, wm_class)
        self.assertEqual(wm_class[1], self.entry["StartupWMClass"])

        # _NET_WM_ICON: width, height and the pixels of each picture, one after another.
        values = [int(v) for v in
                  self.window_property(window, "_NET_WM_ICON", "32c").replace(",", " ").split()]
        shown = {}
        while values:
            width, height = values[0], values[1]
            shown[(width, height)] = values[2:2 + width * height]
            values = values[2 + width * height:]
        self.assertEqual(sorted(shown), [(s, s) for s in ICON_SIZES])
        for size in ICON_SIZES:
            drawn = argb_pixels(os.path.join(self.root, "share", "icons", "hicolor",
                                             f"{size}x{size}", "apps", self.entry["Icon"] + ".png"))
            differing = [i for i, (a, b) in enumerate(zip(shown[(size, size)], drawn))
                         if not same_colour(a, b)]
            self.assertEqual(len(drawn), size * size)
            self.assertFalse(differing, f"{len(differing)} pixels of the {size}x{size} icon "
                                        "differ from the window's")

        self.assertEqual(recorder.cancel(), 0)


if __name__ == "__main__":
    e2e_case.main()
