"""Input monitoring and start on sound through the built program: the level meter reads the
live input before any Record, or why there is none; and a take that waits for sound, fed 1.5 s
of silence then a tone in real time, says "Waiting for sound", then "Recording", and begins
exactly the 300 ms pre-roll (13,230 frames) before the first sample at the threshold, the tone
after it bit for bit, with the input monitored before the Record and without."""

import math
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from desktop import Timeout, wait_for  # noqa: E402
from paced import PacedSource  # noqa: E402
from recorder import (REFRESH_WITHIN, SAMPLE_RATE, Recorder, first_difference,  # noqa: E402
                      store_options, wav_data, write_devices)

PRE_ROLL_FRAMES = 13230  # 300 ms
THRESHOLD = 184  # -45 dBFS
SILENCE_FRAMES = SAMPLE_RATE * 3 // 2
INPUT_LEVEL = re.compile(r"Input, -6\.0 dBFS, 0 samples clipped")
NO_INPUT = """\
pcm.!default {{ type asym playback.pcm "sink" capture.pcm "source" }}
pcm.sink {{ type file slave.pcm "null" file "{folder}/OUT.raw" infile "{folder}/none.raw" format "raw" }}
pcm.source {{ type file slave.pcm "null" file "/dev/null" infile "{folder}/none.raw" format "raw" }}
"""


def silence_then_tone(frames):
    """Mono: 1.5 s of exact zeros, then a 441 Hz sine at half scale from phase 0."""
    samples = [0 if frame < SILENCE_FRAMES else
               round(16384 * math.sin(2 * math.pi * 441 * (frame - SILENCE_FRAMES) / SAMPLE_RATE))
               for frame in range(frames)]
    return struct.pack(f"<{len(samples)}h", *samples)


def half_scale_square(frames):
    """Mono: a square wave at half scale, -6.0 dBFS."""
    samples = [16384 if (frame // 50) % 2 == 0 else -16384 for frame in range(frames)]
    return struct.pack(f"<{len(samples)}h", *samples)


class MonitorTest(e2e_case.DesktopTestCase):
    def devices(self, infile):
        self.env = {"ALSA_CONFIG_PATH": write_devices(e2e_case.options.alsa_tool,
                                                      self.path("alsa"), [("source", infile)]),
                    "XDG_CONFIG_HOME": self.path("config"),
                    "XDG_STATE_HOME": self.path("state", "")}

    def start(self, log):
        return Recorder(self.desktop, e2e_case.options.recorder,
                        ["a", "b", self.path("host", "take.wav"), "d"], self.env,
                        self.path("work", ""), self.path(log))

    def first_start(self):
        first = self.start("first-start.log")
        first.choose_devices("source", "sink")
        self.assertEqual(first.cancel(), 0)

    def meter_reads(self, recorder, predicate, what):
        meter = recorder.control("Level")
        try:
            return wait_for(lambda: predicate(self.desktop.description_of(meter)) and
                            self.desktop.description_of(meter), REFRESH_WITHIN, what)
        except Timeout:
            self.fail(f"{what}: it reads {self.desktop.description_of(meter)!r}")

    def test_the_meter_reads_the_live_input_before_any_record(self):
        feed = PacedSource(self.path("alsa", "source.fifo"), half_scale_square(SAMPLE_RATE * 30),
                           1)
        self.addCleanup(feed.close)
        self.devices(feed.fifo)
        self.first_start()
        recorder = self.start("recorder.log")
        self.meter_reads(recorder, INPUT_LEVEL.fullmatch, "the meter to read the input")
        self.assertEqual(recorder.status_text(), "Stopped")
        self.assertEqual(recorder.cancel(), 0)

    def test_the_meter_tells_why_there_is_no_input(self):
        # No device with an input: files that are missing give the devices none, and the
        # library no default input.
        config = self.path("alsa", "asound.conf")
        with open(config, "w") as conf:
            conf.write(NO_INPUT.format(folder=os.path.dirname(config)))
        self.env = {"ALSA_CONFIG_PATH": "/usr/share/alsa/alsa.conf:" + config,
                    "XDG_CONFIG_HOME": self.path("config"),
                    "XDG_STATE_HOME": self.path("state", "")}
        recorder = self.start("recorder.log")
        # The library's own words for a stream on no device.
        self.meter_reads(recorder, lambda text: text == "No input: Invalid device",
                         'the meter to read "No input: Invalid device"')
        self.assertIsNone(recorder.showing_message(), "no message box")
        self.assertEqual(recorder.cancel(), 0)

    def test_a_take_that_waits_for_sound_begins_the_pre_roll_before_it(self):
        self.record_on_sound(monitoring=False)

    def test_with_monitoring_on_a_take_that_waits_for_sound_begins_the_pre_roll_before_it(self):
        self.record_on_sound(monitoring=True)

    def record_on_sound(self, monitoring):
        source = silence_then_tone(SAMPLE_RATE * 5)
        fifo = self.path("alsa", "source.fifo")
        self.devices(fifo)
        self.first_start()
        store_options(self.env["XDG_CONFIG_HOME"], ShowInputLevel=int(monitoring),
                      StartOnSound=1)
        # Without monitoring, the source waits in the FIFO for the take's stream. With it, the
        # monitor reads the source before Record: silence alone comes until the take waits.
        feed = PacedSource(fifo, source, 1, lead_in=monitoring)
        self.addCleanup(feed.close)
        recorder = self.start("recorder.log")
        if monitoring:
            self.meter_reads(recorder, lambda text: text.startswith("Input, "),
                             "the meter to read the input")
        recorder.set_max_seconds(1)
        recorder.press("Record")
        wait_for(lambda: recorder.status_text() == "Waiting for sound", REFRESH_WITHIN,
                 'the status line "Waiting for sound"')
        feed.release()
        wait_for(lambda: recorder.status_text() == "Recording", REFRESH_WITHIN + 2,
                 'the status line "Recording"')
        wait_for(lambda: recorder.status_text() == "Stopped", REFRESH_WITHIN + 2,
                 "the take to end")
        self.assertEqual(recorder.save_and_go(), 0)

        data, form = wav_data(self.path("host", "take.wav"))
        self.assertEqual(form, (1, SAMPLE_RATE, 16))
        self.assertEqual(len(data), SAMPLE_RATE * 2, "Max Seconds from the take's first frame")
        samples = struct.unpack(f"<{len(data) // 2}h", data)
        first_loud = next(n for n, s in enumerate(samples) if abs(s) >= THRESHOLD)
        self.assertEqual(first_loud, PRE_ROLL_FRAMES)
        self.assertEqual(samples[:PRE_ROLL_FRAMES], (0,) * PRE_ROLL_FRAMES)
        source_loud = next(n for n in range(SILENCE_FRAMES, len(source) // 2)
                           if abs(struct.unpack_from("<h", source, 2 * n)[0]) >= THRESHOLD)
        begin = 2 * (source_loud - PRE_ROLL_FRAMES)
        self.assertIsNone(first_difference(data, source[begin:begin + len(data)]),
                          "the take is the source from the pre-roll on")

if __name__ == "__main__":
    e2e_case.main()
