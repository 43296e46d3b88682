"""A take survives a crash: the built recorder, capturing a source paced in real time, is
killed mid-take; started again, it offers the take back, and "Save & Go" writes it. Two
recorders at once never offer each other's live journal, and a clean Cancel leaves none. A
journal at another rate is neither offered nor deleted. Under a file-size limit the journal
stops, the user is told, and what it holds is offered at the next start."""

import glob
import os
import re
import signal
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from desktop import Timeout, wait_for  # noqa: E402
from paced import PacedSource  # noqa: E402
from recorder import SAMPLE_RATE, Recorder, first_difference  # noqa: E402
from recorder import store_options, wav_data, write_devices, write_signal  # noqa: E402

CHANNELS = 2
FRAME_BYTES = 2 * CHANNELS
OFFER = re.compile(r"A take of (\d+)\.(\d) seconds \(stereo\) recorded on \d{4}-\d\d-\d\d at "
                   r"\d\d:\d\d was not saved when the recorder last ended\. Keep it\?")
# Starts a program with a file-size limit of argv[1] bytes and SIGXFSZ ignored, as the
# recorder has it, in the same process, so that its process number stays the program's.
LIMITED = ("import os, resource, signal, sys\n"
           "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
           "resource.setrlimit(resource.RLIMIT_FSIZE, (int(sys.argv[1]),) * 2)\n"
           "os.execv(sys.argv[2], sys.argv[2:])\n")
# The question is posted once the window shows: over 4 starts it was up 0.006-0.015 s after
# the status line read "Stopped". One that has not shown half a second later does not show.
OFFER_APPEARS_WITHIN = 0.5


class TakeJournalTest(e2e_case.DesktopTestCase):
    def setUp(self):
        super().setUp()
        options = e2e_case.options
        # A stereo ramp, longer than any take here, fed at 44100 frames a second.
        raw = write_signal(options.alsa_tool, self.path("alsa", "ramp.raw"), "ramp", CHANNELS,
                           60 * SAMPLE_RATE, 1)
        with open(raw, "rb") as source:
            self.source = source.read()
        fifo = self.path("alsa", "source.fifo")
        self.state = self.path("state", "")
        self.journals = os.path.join(self.state, "pelto")
        self.env = {"ALSA_CONFIG_PATH": write_devices(options.alsa_tool, self.path("alsa"),
                                                      [("source", fifo)]),
                    "XDG_CONFIG_HOME": self.path("config"), "XDG_STATE_HOME": self.state}
        self.host_path = self.path("host", "take.wav")
        self.runs = 0
        # An earlier start, in which the user chose the devices.
        first = self.start()
        first.choose_devices("source", "sink")
        self.assertEqual(first.cancel(), 0)
        # The ramp from its start for the take: no input monitor reads it first.
        store_options(self.env["XDG_CONFIG_HOME"], ShowInputLevel=0)
        self.feed = PacedSource(fifo, self.source, CHANNELS)

    def tearDown(self):
        self.feed.close()
        super().tearDown()

    def start(self, file_size_limit=None):
        self.runs += 1
        binary, params = e2e_case.options.recorder, ["a", "b", self.host_path, "d"]
        if file_size_limit is not None:
            binary, params = sys.executable, ["-c", LIMITED, str(file_size_limit), binary, *params]
        return Recorder(self.desktop, binary, params, self.env, self.path("work", ""),
                        self.path(f"recorder-{self.runs}.log"))

    def journal_files(self):
        return sorted(glob.glob(os.path.join(self.journals, "take-*.wav")))

    def journal_of(self, recorder):
        return os.path.join(self.journals, f"take-{recorder.process.pid}.wav")

    def offer(self, recorder, timeout):
        """The question about a leftover take, when it shows within `timeout`, else None."""
        desktop = recorder.desktop

        def find():
            for window in desktop.windows(recorder.app):
                if window is None or window.name == "Pelto" or not desktop.showing(window):
                    continue
                for label in desktop.find_all(window, role="label"):
                    if label.name.startswith("A take of"):
                        return window, label.name
            return None
        try:
            return wait_for(find, timeout, "the question about a leftover take")
        except Timeout:
            return None

    def keep(self, box, leftover):
        """Answers Yes to the question, and waits until the take is kept: a longer keep goes on
        with the window greyed, and ends with the leftover deleted."""
        self.desktop.click(self.desktop.control(box, "Yes", "push button"))
        wait_for(lambda: not self.desktop.showing(box), 5.0, "the question to close")
        wait_for(lambda: not os.path.exists(leftover), 10.0, "the take to be kept")

    def start_recording(self, recorder, seconds):
        recorder.set_max_seconds(seconds)
        recorder.choose_channels("Stereo")
        recorder.press("Record")

    def journal_holds(self, journal, data_bytes, what):
        """Waits until the journal holds more than `data_bytes` of samples; returns how many
        it holds then."""
        def held():
            size = os.path.getsize(journal) - 44 if os.path.exists(journal) else 0
            return size if size > data_bytes else None
        return wait_for(held, 10.0, what)

    def test_a_killed_recorders_take_is_offered_and_saved_at_the_next_start(self):
        recorder = self.start()
        self.start_recording(recorder, 30)
        journal = self.journal_of(recorder)
        # Over a second into the take, as a crash would come: no chance to clean up.
        held = self.journal_holds(journal, SAMPLE_RATE * FRAME_BYTES,
                                  "the journal to hold a second of samples")
        recorder.process.send_signal(signal.SIGKILL)
        recorder.wait_for_exit()
        self.assertEqual(self.journal_files(), [journal])

        again = self.start()
        notices = self.listen_for_notices()
        found = self.offer(again, 10.0)
        self.assertIsNotNone(found, "no question about the killed recorder's take")
        box, text = found
        match = OFFER.fullmatch(text)
        self.assertIsNotNone(match, f"the question reads {text!r}")
        offered = int(match.group(1)) + int(match.group(2)) / 10
        self.desktop.screenshot(self.artifact("leftover-take-offer.png"), box)
        self.keep(box, journal)
        # Told wherever the focus is, once, with the length kept.
        kept = self.wait_for_notice(notices, lambda text: text.startswith("Take kept"), 10,
                                    "the kept take to be told")
        self.assertEqual(len(kept), 1, f"the kept take told once: {notices}")
        match = re.match(r"Take kept from last time: (\d+\.\d) seconds, stereo; ", kept[0])
        self.assertIsNotNone(match, kept[0])
        self.assertAlmostEqual(float(match.group(1)), offered, delta=0.11)
        self.assertEqual(again.save_and_go(), 0)

        data, (channels, rate, bits) = wav_data(self.host_path)
        self.assertEqual((channels, rate, bits), (CHANNELS, SAMPLE_RATE, 16))
        self.assertGreaterEqual(len(data), held, "less was kept than the journal held")
        self.assertAlmostEqual(len(data) / FRAME_BYTES / SAMPLE_RATE, offered, delta=0.051)
        self.assertIsNone(first_difference(data, self.source[:len(data)]),
                          "the kept take is not the start of the source at that sample")
        self.assertEqual(self.journal_files(), [], "a journal is left after Save & Go")

    def test_two_recorders_at_once_never_offer_each_others_journal_and_cancel_deletes_it(self):
        first = self.start()
        self.start_recording(first, 30)
        journal = self.journal_of(first)
        self.journal_holds(journal, 0, "the first recorder's journal to hold samples")

        second = self.start()
        self.assertIsNone(self.offer(second, OFFER_APPEARS_WITHIN),
                          "the second recorder offered a live take")
        self.assertEqual(second.cancel(), 0)
        self.assertEqual(self.journal_files(), [journal])
        self.assertEqual(first.status_text(), "Recording")

        # A clean end during the take.
        self.assertEqual(first.cancel(), 0)
        self.assertEqual(self.journal_files(), [])
        self.assertFalse(os.path.exists(self.host_path))

    def test_a_journal_at_another_rate_is_neither_offered_nor_deleted(self):
        # Two seconds of stereo at 8000 Hz, its header whole and in agreement with itself.
        os.makedirs(self.journals, mode=0o700, exist_ok=True)
        foreign = os.path.join(self.journals, "take-999999.wav")
        data = bytes(range(256)) * 250
        header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                  struct.pack("<IHHIIHH", 16, 1, 2, 8000, 8000 * 4, 4, 16) + b"data" +
                  struct.pack("<I", len(data)))
        with open(foreign, "wb") as out:
            out.write(header + data)

        recorder = self.start()
        self.assertIsNone(self.offer(recorder, OFFER_APPEARS_WITHIN), "the journal was offered")
        self.assertEqual(recorder.cancel(), 0)
        with open(foreign, "rb") as kept:
            self.assertEqual(kept.read(), header + data, "the journal was changed")

    def test_a_file_size_limit_stops_the_journal_and_the_next_start_offers_what_it_holds(self):
        # Room for the header and two refreshes' samples, not for a third.
        limit = 44 + 2 * SAMPLE_RATE // 2 * FRAME_BYTES + 1000
        recorder = self.start(file_size_limit=limit)
        journal = self.journal_of(recorder)
        self.start_recording(recorder, 3)
        box, text = recorder.message(15.0)
        self.assertEqual(text, f"This take is not kept against a crash: its journal in "
                               f"{self.journals} cannot be written (File too large). It is "
                               f"recorded all the same; save it to keep it.")
        self.assertEqual(recorder.status_text(), "Stopped", "told before the take ended")
        recorder.answer_message(box)
        journaled, (channels, rate, bits) = wav_data(journal)
        self.assertEqual((channels, rate, bits), (CHANNELS, SAMPLE_RATE, 16))
        self.assertGreater(len(journaled), 0)
        self.assertLessEqual(len(journaled) + 44, limit)
        recorder.process.send_signal(signal.SIGKILL)
        recorder.wait_for_exit()

        again = self.start()
        found = self.offer(again, 10.0)
        self.assertIsNotNone(found, "what the journal held was not offered")
        box, text = found
        self.keep(box, journal)
        self.assertEqual(again.save_and_go(), 0)
        data, _ = wav_data(self.host_path)
        self.assertEqual(data, journaled)
        self.assertIsNone(first_difference(data, self.source[:len(data)]),
                          "the kept take is not the start of the source")


if __name__ == "__main__":
    e2e_case.main()
