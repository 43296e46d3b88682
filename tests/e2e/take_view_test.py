"""The take view through the built program: a stereo signal with a known peak in each
channel and a known number of samples at full scale, captured in real time; while the take
records, the view's accessible description follows it, and at its end it gives both peaks
to the tenth of a dB and the clipped count. Each change is announced to assistive
technology once, at most once a second while the take records, with the take's end at
once; the level meter's the same. Screenshots of the window during and after the take go to
the artifacts."""

import os
import re
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from desktop import Timeout, wait_for  # noqa: E402
from paced import PacedSource  # noqa: E402
from recorder import (REFRESH_WITHIN, SAMPLE_RATE, Recorder, store_options,  # noqa: E402
                      stored_device_values, write_devices)

SECONDS = 3
# Left: a square wave at half scale (-6.0 dBFS). Right: one at 8137 (-12.1 dBFS), with seven
# samples at full scale in the second second, which make its peak 0.0 dBFS.
CLIPPED_FRAMES = {50000: -32768, 50001: -32768, 50002: 32767, 61000: 32767, 61001: -32768,
                  70000: 32767, 80000: -32768}
DURING = re.compile(r"(\d+)\.(\d) of 3\.0 seconds, stereo; peak left -6\.0 dBFS, right "
                    r"(-12\.1|0\.0) dBFS; (\d+) samples? clipped")
AT_END = ("3.0 of 3.0 seconds, stereo; peak left -6.0 dBFS, right 0.0 dBFS; "
          "7 samples clipped")


def quiet_signal(frames):
    """Mono: a second of exact zeros, then a square wave at -40 dBFS (328), with one sample
    at full scale at 2.5 s."""
    samples = []
    for frame in range(frames):
        if frame < SAMPLE_RATE:
            samples.append(0)
        elif frame == SAMPLE_RATE * 5 // 2:
            samples.append(32767)
        else:
            samples.append(328 if (frame // 50) % 2 == 0 else -328)
    return struct.pack(f"<{len(samples)}h", *samples)


def signal(frames):
    samples = []
    for frame in range(frames):
        sign = 1 if (frame // 50) % 2 == 0 else -1
        samples += [16384 * sign, CLIPPED_FRAMES.get(frame, 8137 * sign)]
    return struct.pack(f"<{len(samples)}h", *samples)


class TakeViewTest(e2e_case.DesktopTestCase):
    def setUp(self):
        super().setUp()
        options = e2e_case.options
        quiet = self.id().endswith("quiet_mono_take_in_a_grown_window")
        fifo = self.path("alsa", "source.fifo")
        self.env = {"ALSA_CONFIG_PATH": write_devices(options.alsa_tool, self.path("alsa"),
                                                      [("source", fifo)]),
                    "XDG_CONFIG_HOME": self.path("config"),
                    "XDG_STATE_HOME": self.path("state", "")}
        first = self.start("first-start.log")
        first.choose_devices("source", "sink")
        self.assertEqual(first.cancel(), 0)
        # The signal from its start for the take: no input monitor reads it first.
        store_options(self.env["XDG_CONFIG_HOME"], ShowInputLevel=0)
        self.feed = PacedSource(fifo,
                                (quiet_signal if quiet else signal)((SECONDS + 5) * SAMPLE_RATE),
                                1 if quiet else 2)

    def tearDown(self):
        self.feed.close()
        super().tearDown()

    def start(self, log):
        return Recorder(self.desktop, e2e_case.options.recorder,
                        ["a", "b", self.path("host", "take.wav"), "d"], self.env,
                        self.path("work", ""), self.path(log))

    def listen_for_description_changes(self, view):
        """Counts the description-changed events of `view` from now on, as a screen reader
        hears them: each with the text it carries, not the text the view has by the time the
        event is handled. Qt 6.4 carries the object itself, not its new text (its AT-SPI
        bridge packs the object's path): only for such an event is the text read, at once.
        Returns the list they go to, (arrival, text) each."""
        atspi = self.desktop.atspi
        heard = []

        def on_change(event):
            if event.source != view:
                return
            arrived = time.monotonic()
            if isinstance(event.any_data, str):
                heard.append((arrived, event.any_data))
            else:
                view.clear_cache()
                heard.append((arrived, view.description))
        atspi.Registry.registerEventListener(on_change,
                                             "object:property-change:accessible-description")
        self.addCleanup(atspi.Registry.deregisterEventListener, on_change,
                        "object:property-change:accessible-description")
        return heard

    def wait_for_description(self, view, predicate, timeout, what):
        """Polls the description, running the event loop that delivers events meanwhile."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        deadline = time.monotonic() + timeout
        while True:
            while context.pending():
                context.iteration(False)
            text = self.desktop.description_of(view)
            if predicate(text):
                return text
            if time.monotonic() > deadline:
                raise Timeout(f"timed out after {timeout} s waiting for {what}; it reads "
                              f"{text!r}")
            time.sleep(0.05)

    def assert_paced(self, heard, began, ended, what):
        """At most one event a second while the take ran, besides the one at its start and
        its news told at once; no change told twice (the same text read at two events that
        come together)."""
        texts = [text for _, text in heard]
        for (at, text), (next_at, next_text) in zip(heard, heard[1:]):
            self.assertFalse(text == next_text and next_at - at < 0.05,
                             f"{what}: one change told twice: {texts}")
        during = [at for at, _ in heard if began <= at <= ended]
        self.assertGreaterEqual(len(during), 2, f"{what}: the changes were not told: {texts}")
        self.assertLessEqual(len(during), 2 * (ended - began) + 1,
                             f"{what}: {len(during)} events in {ended - began:.1f} s: {texts}")

    def test_the_description_gives_the_peaks_and_clipped_samples(self):
        recorder = self.start("recorder.log")
        view = recorder.control("Take")
        meter = recorder.control("Level")
        self.assertEqual(self.wait_for_description(view, bool, 5, "a description"), "No take")
        heard = self.listen_for_description_changes(view)
        heard_meter = self.listen_for_description_changes(meter)
        notices = self.listen_for_notices()
        recorder.set_max_seconds(SECONDS)
        recorder.choose_channels("Stereo")
        # Held after 1.5 s (and the at most 0.4 s the FIFO holds), the take stays between 1
        # and 3 seconds long, recording, for as long as the look at it takes.
        self.feed.hold_after(1.5)
        recorder.press("Record")
        began = time.monotonic()

        # Both at one look: read one after the other, the take could end between the two.
        self.wait_for_description(
            view, lambda text: (m := DURING.fullmatch(text)) and 1 <= int(m.group(1)) <= 2 and
            recorder.status_text() == "Recording",
            15, 'the take to be between 1 and 3 seconds long, the status line "Recording"')
        self.desktop.screenshot(self.artifact("take-view-recording.png"), recorder.window)
        self.feed.resume()

        self.wait_for_description(view, lambda text: text == AT_END, 15, "the take's end")
        ended = time.monotonic()
        wait_for(lambda: recorder.status_text() == "Stopped", REFRESH_WITHIN,
                 "the status line to follow")
        self.desktop.screenshot(self.artifact("take-view-after.png"), recorder.window)
        self.assert_paced(heard, began, ended, "take view")
        self.assertEqual(heard[-1][1], AT_END, "the end told last")
        self.assert_paced(heard_meter, began, ended, "level meter")
        # The end and the first clip, each told once, wherever the focus is.
        self.wait_for_notice(notices, lambda text: text == "Take ended: " + AT_END, 5,
                             "the take's end")
        clipped = [text for text in notices if text.startswith("Clipped: ")]
        self.assertEqual(len(clipped), 1, f"the first clip told once: {notices}")
        self.assertTrue(DURING.fullmatch(clipped[0][len("Clipped: "):]), clipped[0])
        self.assertEqual(notices, clipped + ["Take ended: " + AT_END], "nothing told twice")
        self.assertEqual(recorder.cancel(), 0)

    def test_a_quiet_mono_take_in_a_grown_window(self):
        recorder = self.start("recorder.log")
        view = recorder.control("Take")
        self.wait_for_description(view, bool, 5, "a description")
        window_id = subprocess.run(["xdotool", "search", "--pid", str(recorder.process.pid),
                                    "--name", "^Pelto$"], env=self.desktop.env, check=True,
                                   capture_output=True, text=True).stdout.split()[0]
        extents = view.queryComponent().getExtents(self.desktop.atspi.DESKTOP_COORDS)
        self.desktop.xdotool("windowsize", window_id, "720", "520")
        wait_for(lambda: view.queryComponent().getExtents(
            self.desktop.atspi.DESKTOP_COORDS).width > extents.width + 200, 5,
            "the take view to grow with the window")
        recorder.set_max_seconds(SECONDS)
        recorder.choose_channels("Mono")
        recorder.press("Record")
        self.wait_for_description(view, lambda text: text.startswith("2."), 15,
                                  "the take to be 2 seconds long")
        recorder.window.clear_cache()
        self.desktop.screenshot(self.artifact("take-view-quiet-mono-recording.png"),
                                recorder.window)
        self.wait_for_description(
            view, lambda text: text == "3.0 of 3.0 seconds, mono; peak 0.0 dBFS; 1 sample "
                                       "clipped", 15, "the take's end")
        wait_for(lambda: recorder.status_text() == "Stopped", 2, "the status line to follow")
        recorder.window.clear_cache()
        self.desktop.screenshot(self.artifact("take-view-quiet-mono-after.png"),
                                recorder.window)

        # The lanes in decibels, chosen from the view's context menu as a user does.
        extents = view.queryComponent().getExtents(self.desktop.atspi.DESKTOP_COORDS)
        self.desktop.move_pointer(extents.x + extents.width // 2, extents.y + extents.height // 2)
        self.desktop.xdotool("click", "3")
        # "Linear", then "Decibels".
        self.desktop.key("Down", "Down", "Return")
        wait_for(lambda: (stored_device_values(self.path("config")) or {}).get("LaneScale")
                 == (1, b"Decibels\0"), 5, "the scale to be kept")
        recorder.window.clear_cache()
        self.desktop.screenshot(self.artifact("take-view-quiet-mono-decibels.png"),
                                recorder.window)
        self.assertEqual(recorder.cancel(), 0)


if __name__ == "__main__":
    e2e_case.main()
