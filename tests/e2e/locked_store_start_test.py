"""A settings store that another program holds locked against readers delays the recorder's
start by about a second (its one load of the settings waits a second at most), not by minutes:
its window shows about that second later than at an unlocked start, with the Setup window,
since nothing could be read. The margin is half a second, so a second wait at start
(a load outside the window's session) fails it; an unlocked start timed just before takes up
what a loaded machine adds to a start."""

import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from recorder import SAMPLE_RATE, Recorder, write_devices  # noqa: E402
from recorder import write_signal  # noqa: E402

LOCK_WAITS = 1.0  # seconds: one load, waiting a second at most
MARGIN = 0.5  # seconds: half of one more wait


class LockedStoreStartTest(e2e_case.DesktopTestCase):
    def test_the_window_shows_about_a_second_late(self):
        options = e2e_case.options
        source = write_signal(options.alsa_tool, self.path("alsa", "source.raw"), "ramp", 2,
                              SAMPLE_RATE, 1)
        config = self.path("config", "")
        env = {"ALSA_CONFIG_PATH": write_devices(options.alsa_tool, self.path("alsa"),
                                                 [("source", source)]),
               "XDG_CONFIG_HOME": config}
        params = ["a", "b", self.path("take.wav"), "d"]

        # A first start makes the store. Timed the same way, it is what a start takes on this
        # machine now, which a loaded one makes longer.
        start = time.monotonic()
        first = Recorder(self.desktop, options.recorder, params, env,
                         log=self.path("first-start.log"))
        unlocked_after = time.monotonic() - start
        self.assertEqual(first.cancel(), 0)

        holder = sqlite3.connect(os.path.join(config, "pelto", "registry.db"),
                                 isolation_level=None)
        try:
            holder.execute("PRAGMA locking_mode = EXCLUSIVE")
            holder.execute("BEGIN EXCLUSIVE")
            holder.execute("SELECT count(*) FROM registry_keys").fetchone()

            start = time.monotonic()
            locked = Recorder(self.desktop, options.recorder, params, env,
                              log=self.path("locked-start.log"))
            shown_after = time.monotonic() - start
            print(f"store locked against readers: the window showed after {shown_after:.2f} s, "
                  f"unlocked after {unlocked_after:.2f} s")
            self.assertLess(shown_after - unlocked_after, LOCK_WAITS + MARGIN)
            self.assertIsNotNone(locked.setup_window())
            self.assertEqual(locked.cancel(), 0)
        finally:
            holder.close()


if __name__ == "__main__":
    e2e_case.main()
