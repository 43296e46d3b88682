"""Saves at the edges, through the built program: "Save & Go" to a hard-linked file on a
disk too small for the take keeps the old file and the window; through a link whose file
does not exist yet, it makes that file and keeps the link; past a file-size limit it tells
"File too large" and the recorder lives on with its take."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from recorder import SAMPLE_RATE, Recorder, first_difference  # noqa: E402
from recorder import wav_data, write_devices, write_signal  # noqa: E402

CHANNELS = 2
SECONDS = 1
TAKE_BYTES = SECONDS * SAMPLE_RATE * CHANNELS * 2


class SaveEdgesTest(e2e_case.DesktopTestCase):
    def setUp(self):
        super().setUp()
        options = e2e_case.options
        self.source = write_signal(options.alsa_tool, self.path("alsa", "source.raw"), "ramp",
                                   CHANNELS, (SECONDS + 1) * SAMPLE_RATE, 1)
        self.env = {"ALSA_CONFIG_PATH": write_devices(options.alsa_tool, self.path("alsa"),
                                                      [("source", self.source)]),
                    "XDG_CONFIG_HOME": self.path("config"),
                    "XDG_STATE_HOME": self.path("state")}
        self.mounted = None

    def tearDown(self):
        super().tearDown()
        if self.mounted:
            subprocess.run(["umount", self.mounted], check=True)

    def start(self, host_path, limit=None):
        """The recorder with the devices chosen at an earlier start, under a file-size limit
        of `limit` bytes when given (prlimit runs it in its own process)."""
        options = e2e_case.options
        params = ["a", "b", host_path, "d"]
        first = Recorder(self.desktop, options.recorder, params, self.env,
                         self.path("work", ""), self.path("first-start.log"))
        first.choose_devices("source", "sink")
        self.assertEqual(first.cancel(), 0)
        binary = options.recorder
        if limit is not None:
            binary, params = "prlimit", [f"--fsize={limit}", "--", options.recorder, *params]
        return Recorder(self.desktop, binary, params, self.env, self.path("work", ""),
                        self.path("recorder.log"))

    def record(self, recorder, journal_fails=False):
        """Records a take. With `journal_fails`, the journal cannot keep it, which the take's
        end tells before anything else."""
        recorder.set_max_seconds(SECONDS)
        recorder.choose_channels("Stereo")
        recorder.press("Record")
        if journal_fails:
            box, text = recorder.message(15.0)
            self.assertTrue(text.startswith("This take is not kept against a crash: "), text)
            self.assertIn("(File too large)", text)
            recorder.answer_message(box)
        recorder.wait_for_take_to_end()

    def assert_refused(self, recorder, reason):
        """After "Save & Go": the message tells `reason`, and the window stays for Cancel."""
        recorder.press("Save & Go")
        box, text = recorder.message()
        self.assertEqual(text, "Error saving WAV file - " + reason)
        recorder.answer_message(box)
        self.assertIsNone(recorder.process.poll(), "the window closed after a failed save")
        self.assertEqual(recorder.status_text(), "Stopped")

    def assert_take(self, path):
        data, form = wav_data(path)
        self.assertEqual(form, (CHANNELS, SAMPLE_RATE, 16))
        with open(self.source, "rb") as raw:
            self.assertIsNone(first_difference(data, raw.read(TAKE_BYTES)))

    def test_a_hard_linked_file_on_a_full_disk_keeps_its_old_content(self):
        disk = self.path("disk", "")
        if os.geteuid() != 0:
            self.skipTest("skipped: mounting a small disk needs root")
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk],
                               capture_output=True, text=True)
        if mount.returncode != 0:
            self.skipTest(f"skipped: this machine refuses to mount a tmpfs: {mount.stderr}")
        self.mounted = disk
        host_path = os.path.join(disk, "take.wav")
        old = bytes([0x42]) * 20000
        with open(host_path, "wb") as file:
            file.write(old)
        os.link(host_path, os.path.join(disk, "other name.wav"))
        recorder = self.start(host_path)
        self.record(recorder)

        self.assert_refused(recorder, "No space left on device")

        self.assertEqual(sorted(os.listdir(disk)), ["other name.wav", "take.wav"])
        for name in os.listdir(disk):
            with open(os.path.join(disk, name), "rb") as file:
                self.assertEqual(file.read(), old, f"{name} changed")
        self.assertEqual(recorder.cancel(), 0)

    def test_save_and_go_through_a_dangling_link_writes_the_file_it_names(self):
        host_path = self.path("host", "out.wav")
        os.symlink("target.wav", host_path)
        recorder = self.start(host_path)
        self.record(recorder)

        self.assertEqual(recorder.save_and_go(), 0)

        self.assertEqual(os.readlink(host_path), "target.wav")
        self.assertEqual(sorted(os.listdir(self.path("host", ""))), ["out.wav", "target.wav"])
        self.assert_take(self.path("host", "target.wav"))

    def test_a_file_size_limit_fails_the_save_and_the_recorder_lives_on(self):
        host_path = self.path("host", "take.wav")
        recorder = self.start(host_path, limit=64 * 1024)
        self.record(recorder, journal_fails=True)

        self.assert_refused(recorder, "File too large")

        self.assertEqual(os.listdir(self.path("host", "")), [], "the save left a file")
        self.assertEqual(recorder.cancel(), 0)


if __name__ == "__main__":
    e2e_case.main()
