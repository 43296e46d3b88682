"""Editing a take through the built program: the source is half a second of silence, a
second of tone and a second and a half of silence. Trim Silence (Ctrl+Shift+T) and "Save &
Go" give a file whose tone is the source's, bit for bit, and whose length is the tone's plus
the head and tail pads, to the frame; Undo (Ctrl+Z) gives the whole take back. A selection
dragged with the pointer and Trim to Selection (Ctrl+T) give the selected frames, faded at
both cut edges. Screenshots of a selection and of a trimmed take go to the artifacts."""

import math
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from desktop import wait_for  # noqa: E402
from recorder import SAMPLE_RATE, Recorder, wav_data, write_devices  # noqa: E402

SECONDS = 3
TONE_FIRST = SAMPLE_RATE // 2
TONE_END = TONE_FIRST + SAMPLE_RATE
# The defaults a new user has: 10 ms before the first sound, 25 ms after the last, and fades
# of 1 ms in and 10 ms out at a cut edge.
HEAD_PAD = 441
TAIL_PAD = 1102
FADE_IN = 44
FADE_OUT = 441
SELECTED = re.compile(r"selected (\d+\.\d{3}) to (\d+\.\d{3}) seconds")


def source_samples():
    """Mono: the tone is a 441 Hz cosine at 12000, every sample of its first and last period
    far above the trim threshold (-50 dBFS, 104)."""
    samples = []
    for frame in range(SECONDS * SAMPLE_RATE):
        if TONE_FIRST <= frame < TONE_END:
            samples.append(round(12000 * math.cos(2 * math.pi * 441 * (frame - TONE_FIRST)
                                                  / SAMPLE_RATE)))
        else:
            samples.append(0)
    return samples


def mono(data):
    return list(struct.unpack(f"<{len(data) // 2}h", data))


class TakeEditTest(e2e_case.DesktopTestCase):
    def setUp(self):
        super().setUp()
        options = e2e_case.options
        self.source = source_samples()
        raw = self.path("alsa", "source.raw")
        with open(raw, "wb") as out:
            out.write(struct.pack(f"<{len(self.source)}h", *self.source))
        self.host_path = self.path("host", "take.wav")
        self.env = {"ALSA_CONFIG_PATH": write_devices(options.alsa_tool, self.path("alsa"),
                                                      [("source", raw)]),
                    "XDG_CONFIG_HOME": self.path("config"),
                    "XDG_STATE_HOME": self.path("state", "")}
        first = self.start("first-start.log")
        first.choose_devices("source", "sink")
        self.assertEqual(first.cancel(), 0)
        self.recorder = self.start("recorder.log")
        self.recorder.set_max_seconds(SECONDS)
        self.recorder.choose_channels("Mono")
        self.recorder.press("Record")
        self.recorder.wait_for_take_to_end()

    def start(self, log):
        return Recorder(self.desktop, e2e_case.options.recorder,
                        ["a", "b", self.host_path, "d"], self.env, self.path("work", ""),
                        self.path(log))

    def wait_for_status(self, text):
        wait_for(lambda: self.recorder.status_text() == text,
                 what=f"the status line to read {text!r}")

    def saved(self):
        """Presses "Save & Go"; the file's mono samples."""
        self.assertEqual(self.recorder.save_and_go(), 0)
        data, (channels, rate, bits) = wav_data(self.host_path)
        self.assertEqual((channels, rate, bits), (1, SAMPLE_RATE, 16))
        return mono(data)

    def test_trim_silence_keeps_the_tone_and_its_pads_and_undo_the_whole_take(self):
        self.desktop.key("ctrl+shift+t")
        self.wait_for_status("Stopped, 1.0 of 3.0 seconds kept")
        self.desktop.screenshot(self.artifact("trimmed.png"), self.recorder.window)
        self.desktop.key("ctrl+z")
        self.wait_for_status("Stopped")
        self.desktop.key("ctrl+shift+z")
        self.wait_for_status("Stopped, 1.0 of 3.0 seconds kept")
        samples = self.saved()
        self.assertEqual(len(samples), HEAD_PAD + SAMPLE_RATE + TAIL_PAD)
        self.assertEqual(samples[HEAD_PAD:HEAD_PAD + SAMPLE_RATE],
                         self.source[TONE_FIRST:TONE_END], "the tone, bit for bit")
        self.assertEqual(set(samples[:HEAD_PAD] + samples[HEAD_PAD + SAMPLE_RATE:]), {0})

    def test_undo_gives_the_whole_take_back(self):
        self.desktop.key("ctrl+shift+t")
        self.wait_for_status("Stopped, 1.0 of 3.0 seconds kept")
        self.desktop.key("ctrl+z")
        self.wait_for_status("Stopped")
        self.assertEqual(self.saved(), self.source, "the take as recorded, bit for bit")

    def test_a_dragged_selection_trimmed_to_is_what_is_saved(self):
        desktop = self.desktop
        view = self.recorder.control("Take")
        extents = view.queryComponent().getExtents(desktop.atspi.DESKTOP_COORDS)
        lanes = extents.width - 4
        y = extents.y + extents.height // 2
        # From 0.9 s to 1.35 s of the 3 s take, within the tone.
        desktop.move_pointer(extents.x + 2 + lanes * 3 // 10, y)
        desktop.xdotool("mousedown", "1")
        desktop.move_pointer(extents.x + 2 + lanes * 4 // 10, y)
        desktop.move_pointer(extents.x + 2 + lanes * 45 // 100, y)
        desktop.xdotool("mouseup", "1")
        described = wait_for(lambda: SELECTED.search(desktop.description_of(view)),
                             what="the selection in the view's description")
        desktop.screenshot(self.artifact("selection.png"), self.recorder.window)
        first, end = (float(seconds) for seconds in described.groups())
        self.assertAlmostEqual(first, 0.9, delta=0.02)
        self.assertAlmostEqual(end, 1.35, delta=0.02)
        desktop.key("ctrl+t")
        wait_for(lambda: re.fullmatch(r"Stopped, 0\.[45] of 3\.0 seconds kept",
                                      self.recorder.status_text()),
                 what="the status line to name the kept length")
        samples = self.saved()
        # The description gives the selection to the millisecond: the saved frames lie
        # within half a millisecond of it at each end.
        self.assertLessEqual(abs(len(samples) - (end - first) * SAMPLE_RATE), 45)
        self.assertEqual(samples[0], 0, "faded in from 0")
        self.assertEqual(samples[-1], 0, "faded out to 0")
        middle = samples[FADE_IN:len(samples) - FADE_OUT]
        starts = [start for start in range(round(first * SAMPLE_RATE) - 22,
                                           round(first * SAMPLE_RATE) + 23)
                  if self.source[start + FADE_IN:start + len(samples) - FADE_OUT] == middle]
        self.assertEqual(len(starts), 1, "the unfaded frames are the source's, bit for bit")


if __name__ == "__main__":
    e2e_case.main()
