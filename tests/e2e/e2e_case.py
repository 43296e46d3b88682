"""What every end-to-end test file shares: its command line, one private desktop for its
tests, a fresh folder per test, and the artifacts folder.

    /usr/bin/python3 TEST.py --recorder build/pelto --alsa-tool PELTO_ALSA_DEVICES \\
        --artifacts FOLDER [unittest options]
"""

import argparse
import os
import shutil
import sys
import tempfile
import time
import unittest
import warnings

from desktop import Desktop, Timeout

options = None


class DesktopTestCase(unittest.TestCase):
    desktop = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.desktop.start()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.cleanup()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix=self._testMethodName + "-",
                                       dir=self.desktop.run_dir)
        os.makedirs(options.artifacts, exist_ok=True)

    def tearDown(self):
        # What the screen showed and what the programs said, for a test that failed.
        result = self._outcome.result
        if any(getattr(test, "test_case", test) is self
               for test, _ in result.errors + result.failures):
            stem = os.path.join(options.artifacts, "failed-" + self._testMethodName)
            try:
                self.desktop.screenshot(stem + ".png")
            except Exception as error:  # the desktop may be what failed
                print(f"no screenshot: {error}", file=sys.stderr)
            for folder, _, names in os.walk(self.folder):
                for name in sorted(names):
                    if name.endswith(".log"):
                        where = os.path.relpath(os.path.join(folder, name), self.folder)
                        shutil.copy(os.path.join(folder, name),
                                    f"{stem}-{where.replace(os.sep, '-')}")

    def path(self, *names):
        """A path in this test's folder, its parent folders made."""
        path = os.path.join(self.folder, *names)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path

    def listen_for_notices(self):
        """Collects the texts of the notifications that come into view from now on, as a
        screen reader that speaks them wherever the focus is hears them: the object's role
        and name at its `showing` event."""
        atspi = self.desktop.atspi
        heard = []

        def on_showing(event):
            if not event.detail1 or event.source.getRoleName() != "notification":
                return
            event.source.clear_cache()
            heard.append(event.source.name)
        atspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
        self.addCleanup(atspi.Registry.deregisterEventListener, on_showing,
                        "object:state-changed:showing")
        return heard

    def wait_for_notice(self, heard, predicate, timeout, what):
        """Runs the event loop until a notice for which `predicate` holds has been heard,
        then delivers what else is waiting, since a second telling would come with it.
        Returns every notice heard for which it holds."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        deadline = time.monotonic() + timeout
        while not any(map(predicate, heard)):
            if time.monotonic() > deadline:
                raise Timeout(f"timed out after {timeout} s waiting for {what}; heard {heard}")
            if not context.iteration(False):
                time.sleep(0.02)
        while context.pending():
            context.iteration(False)
        return [text for text in heard if predicate(text)]

    def artifact(self, name):
        return os.path.join(options.artifacts, name)


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--recorder", required=True, type=os.path.abspath)
    parser.add_argument("--alsa-tool", required=True, type=os.path.abspath)
    parser.add_argument("--artifacts", required=True, type=os.path.abspath)
    options, rest = parser.parse_known_args()
    # The accessibility bindings warn about their own use of older calls.
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
    warnings.filterwarnings("ignore", category=ImportWarning)
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2, warnings=False)
