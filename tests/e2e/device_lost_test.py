"""A take whose input device goes away: the recorder records from a null sink's monitor on a
private sound server (sound_server.py: PulseAudio or PipeWire, the one the machine has; the
ALSA default device over it; real time), and 3 s into an 8 s take the sink is unloaded. The
window tells the user once how long the take is, goes on answering, and "Save && Go" writes
what had arrived."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from desktop import wait_for  # noqa: E402
from recorder import REFRESH_WITHIN, SAMPLE_RATE, Recorder, wav_data  # noqa: E402
from sound_server import SoundServer  # noqa: E402

SECONDS = 8
LOST_AFTER = 3.0  # seconds in the take before the sink goes
CHANNELS = 2
TAKE_LENGTH = re.compile(r"(\d+\.\d) of \d+\.\d seconds, .*")
MESSAGE = re.compile(r"The input device stopped after (\d+)\.(\d) seconds; "
                     r"the take holds what was recorded\.")


def take_seconds(description):
    """How long the take is, as the take view's description tells it; 0 without a take."""
    match = TAKE_LENGTH.fullmatch(description)
    return float(match.group(1)) if match else 0.0


class DeviceLostTest(e2e_case.DesktopTestCase):
    def test_a_take_whose_device_goes_away_is_told_and_saved_as_far_as_it_got(self):
        options = e2e_case.options
        server = SoundServer(self.desktop, self.path("sound-server", ""))
        self.addCleanup(server.stop)
        sink = server.add_null_sink("nullsink")
        alsa_config = self.path("asound.conf")
        with open(alsa_config, "w") as config:
            config.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        env = dict(server.client_env, ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:" + alsa_config,
                   PULSE_SOURCE="nullsink.monitor", PULSE_SINK="nullsink",
                   XDG_CONFIG_HOME=self.path("config", ""))
        host_path = self.path("take.wav")
        tone = self.path("tone.wav")
        subprocess.run(["sox", "-n", "-r", str(SAMPLE_RATE), "-c", str(CHANNELS), "-b", "16",
                        tone, "synth", str(SECONDS + 5), "sine", "440"], check=True)

        recorder = Recorder(self.desktop, options.recorder, ["a", "b", host_path, "d"], env,
                            log=self.path("recorder.log"))
        recorder.choose_devices("default", "default")  # the first start asks
        recorder.set_max_seconds(SECONDS)
        recorder.choose_channels("Stereo")
        view = recorder.control("Take")
        # The tone into the sink, so that the take holds sound: started now, however long
        # the steps before took, and playing (on the sink's clock, as the take records)
        # before Record.
        player = self.desktop.launch(["paplay", "--device=nullsink", tone],
                                     env=server.client_env,
                                     log=self.path("paplay.log"))
        self.addCleanup(lambda: player.poll() is None and player.kill())
        wait_for(lambda: server.pactl("list", "short", "sink-inputs").strip(), 15,
                 "the tone to play")
        pressed_at = time.monotonic()
        recorder.press("Record")
        # The take's own length tells when it is that far, however slowly the machine runs.
        seen_seconds = wait_for(
            lambda: recorder.status_text() == "Recording" and
            (seconds := take_seconds(self.desktop.description_of(view))) >= LOST_AFTER and
            seconds, 15, f"the take to run for {LOST_AFTER} s")
        server.remove(sink)
        lost_at = time.monotonic()

        # The box comes with the refresh that sees the stream end; waited for as long as a
        # refresh may take on a loaded machine.
        box, text = recorder.message(timeout=REFRESH_WITHIN)
        match = MESSAGE.fullmatch(text)
        self.assertIsNotNone(match, f"the message reads {text!r}")
        told_seconds = int(match.group(1)) + int(match.group(2)) / 10
        # At least what the take held before the device went, at most what could arrive in
        # real time since Record; both texts are rounded to the tenth.
        self.assertGreaterEqual(told_seconds, seen_seconds - 0.1)
        self.assertLessEqual(told_seconds, lost_at - pressed_at + 0.1)
        self.assertEqual(recorder.status_text(), "Stopped")
        self.desktop.screenshot(self.artifact("device-lost.png"))
        recorder.answer_message(box)

        # Told once, and the window answers: a second message would come with a refresh and
        # stay until answered; none shows after each of three.
        for _ in range(3):
            recorder.wait_for_refresh()
            self.assertIsNone(recorder.showing_message(), "told again")

        self.assertEqual(recorder.save_and_go(), 0)
        data, layout = wav_data(host_path)
        self.assertEqual(layout, (CHANNELS, SAMPLE_RATE, 16))
        saved_seconds = len(data) / (CHANNELS * 2 * SAMPLE_RATE)
        self.assertAlmostEqual(saved_seconds, told_seconds, delta=0.051)
        self.assertTrue(any(data[i:i + 2] != b"\0\0" for i in range(0, len(data), 2)),
                        "the take is silent")


if __name__ == "__main__":
    e2e_case.main()
