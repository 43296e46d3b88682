"""A device that goes away while the recorder uses it: the recorder records from (or plays
to) a null sink of a private sound server (sound_server.py: PulseAudio or PipeWire, the one
the machine has; the ALSA default device over it; real time), and the sink is unloaded. With
that sink alone, the server ends the stream; with a second sink, the server moves the stream
there, to go on from another input (or into another output) unseen. Either way the take (or
the play) ends where its device went, the window tells the user once and goes on answering,
and "Save && Go" writes what had arrived, the take's own sound to its last sample. A stream
the user has moved to the second sink before the first goes runs on there to its end, and
nobody is told."""

import contextlib
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from desktop import Timeout, wait_for  # noqa: E402
from recorder import REFRESH_WITHIN, SAMPLE_RATE, Recorder, wav_data  # noqa: E402
from sound_server import SoundServer  # noqa: E402

SECONDS = 15  # a bound the loss comes well before, however slowly the steps run
LOST_AFTER = 3.0  # seconds in the take before its sink goes
PLAYED_TAKE_SECONDS = 8  # long enough that the play is still on when its sink goes
CHANNELS = 2
FRAME_BYTES = 2 * CHANNELS
TAKE_LENGTH = re.compile(r"(\d+\.\d) of \d+\.\d seconds, .*")
INPUT_MESSAGE = re.compile(r"The input device stopped after (\d+)\.(\d) seconds; "
                           r"the take holds what was recorded\.")
# The sound of the sinks the take does not record from: a tone whose channels are opposite,
# where the take's own has equal ones, so that a frame of it is told apart in a take.
OTHER_SOUND = ("sine", "1000", "remix", "1", "1v-1", "vol", "0.5")
# How far the channels of a frame of the take's own tone may part (sox dithers each).
SAME_CHANNELS_WITHIN = 64
OUTPUT_MESSAGE = re.compile(r"The output device stopped after (\d+)\.(\d) seconds of "
                            r"playback; the take is as it was\.")

# name, the server's null sinks (the recorder uses the first), one that goes before it
# without ending anything, one the recorder's stream is moved to before the first goes (the
# take or the play then runs to its end)
CASES = [
    ("the_only_device_goes", ("nullsink",), None, None),
    ("one_of_two_devices_goes", ("first", "second"), None, None),
    ("an_unused_device_goes_before", ("first", "second", "third"), "third", None),
    ("the_device_moved_from_goes", ("first", "second"), None, "second"),
]


def take_seconds(description):
    """How long the take is, as the take view's description tells it; 0 without a take."""
    match = TAKE_LENGTH.fullmatch(description)
    return float(match.group(1)) if match else 0.0


def trailing_silent_frames(data):
    """How many frames at the end of the samples `data` are silent in every channel."""
    frames = len(data) // FRAME_BYTES
    count = 0
    while count < frames and not any(data[len(data) - (count + 1) * FRAME_BYTES:
                                          len(data) - count * FRAME_BYTES]):
        count += 1
    return count


def frames_of_another_sound(data):
    """How many frames of the samples `data` have channels too far apart to be of the
    take's own tone."""
    samples = memoryview(data).cast("h")
    return sum(abs(samples[index] - samples[index + 1]) > SAME_CHANNELS_WITHIN
               for index in range(0, len(samples) - 1, CHANNELS))


class DeviceLostTest(e2e_case.DesktopTestCase):
    # The kind of server (None: the machine's) and the recorder's ALSA plugin; a subclass
    # runs the cases on another.
    kind = None
    plugin = "pulse"
    # Goes before each case's folder name, for a subclass that runs the cases more than once.
    label = ""

    def start(self, stack, name, sinks):
        """A server with `sinks` and the recorder on the first one and its monitor, its
        devices and Stereo chosen; returns (server, its sinks' modules, recorder, host
        path). The server ends with `stack`, before the next case starts its own."""
        name = self.label + name
        server = SoundServer(self.desktop, self.path(name, "sound-server", ""), self.kind)
        stack.callback(server.stop)
        modules = {}
        for sink in sinks:
            modules[sink] = [server.add_null_sink(sink)]
            if self.plugin == "pipewire":
                modules[sink].insert(0, server.add_input(sink))
        used = sinks[0]
        alsa_config = self.path(name, "asound.conf")
        with open(alsa_config, "w") as config:
            config.write(server.alsa_config(used, self.plugin))
        env = dict(server.client_env,
                   ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:" + alsa_config,
                   XDG_CONFIG_HOME=self.path(name, "config", ""),
                   XDG_STATE_HOME=self.path(name, "state", ""))
        if self.plugin == "pulse":
            env.update(PULSE_SOURCE=used + ".monitor", PULSE_SINK=used)
        host_path = self.path(name, "take.wav")
        recorder = Recorder(self.desktop, e2e_case.options.recorder,
                            ["a", "b", host_path, "d"], env,
                            log=self.path(name, "recorder.log"))
        device = "default" if self.plugin == "pulse" else "pipewire"
        recorder.choose_devices(device, device)  # the first start asks
        recorder.choose_channels("Stereo")
        return server, modules, recorder, host_path

    def play_tone(self, stack, server, name, sink, sound=("sine", "440")):
        """A tone into `sink` (sox's synth `sound`), so that a take holds sound: started
        once the window is set, however long the steps before took, and playing (on the
        sink's clock, as the take records) when this returns."""
        tone = self.path(self.label + name, f"tone-{sink}.wav")
        subprocess.run(["sox", "-n", "-r", str(SAMPLE_RATE), "-c", str(CHANNELS), "-b", "16",
                        tone, "synth", str(SECONDS + 5), *sound], check=True)
        player = self.desktop.launch(["paplay", "--device=" + sink, tone],
                                     env=server.client_env,
                                     log=self.path(self.label + name, f"paplay-{sink}.log"))
        stack.callback(lambda: player.poll() is None and player.kill())
        wait_for(lambda: server.streams_on(sink, player.pid), 15, "the tone to play")

    def last_silent_frames(self, server):
        """How many silent frames may end a take whose input went: one, the frame the
        stream stopped in."""
        return 1

    def assert_not_told(self, recorder):
        """A message would come with a refresh and stay until answered; none shows after
        each of three. One that shows holds the window's refresh back: it is named."""
        for _ in range(3):
            try:
                recorder.wait_for_refresh()
            except Timeout:
                self.assertIsNone(recorder.showing_message(), "told")
                raise
            self.assertIsNone(recorder.showing_message(), "told")

    def drop_unused(self, server, modules, recorder, sink, status):
        """Unloads `sink`, which the recorder does not use: its take or play goes on."""
        if sink is None:
            return
        for module in modules[sink]:
            server.remove(module)
        self.assert_not_told(recorder)
        self.assertEqual(recorder.status_text(), status)

    def move(self, server, recorder, streams, sink):
        """Moves the recorder's `streams` ("source-outputs" or "sink-inputs") to `sink`, or
        for a recording to the source over it, as the user may in the desktop's settings."""
        if sink is None:
            return
        if streams == "source-outputs":
            sink += ".monitor" if self.plugin == "pulse" else ".input"
        server.move_streams(recorder.process.pid, streams, sink)

    def told_seconds(self, recorder, message):
        """Waits for the message that tells the device's loss; returns the seconds it
        gives, once the user has answered it."""
        # The box comes with the refresh that sees the stream end; waited for as long as a
        # refresh may take on a loaded machine.
        box, text = recorder.message(timeout=REFRESH_WITHIN)
        match = message.fullmatch(text)
        self.assertIsNotNone(match, f"the message reads {text!r}")
        self.assertEqual(recorder.status_text(), "Stopped")
        recorder.answer_message(box)
        # Told once, and the window answers.
        self.assert_not_told(recorder)
        return int(match.group(1)) + int(match.group(2)) / 10

    def test_a_take_whose_input_goes_away_ends_there_is_told_and_saved_as_far_as_it_got(self):
        for name, sinks, unused, moved in CASES:
            with self.subTest(name), contextlib.ExitStack() as stack:
                name = "record-" + name
                server, modules, recorder, host_path = self.start(stack, name, sinks)
                recorder.set_max_seconds(SECONDS)
                view = recorder.control("Take")
                self.play_tone(stack, server, name, sinks[0])
                # What the server could move the take to: any of it in the take is a fault.
                for other in sinks[1:]:
                    if other != unused:
                        self.play_tone(stack, server, name, other, OTHER_SOUND)
                pressed_at = time.monotonic()
                recorder.press("Record")
                # The take's own length tells when it is that far, however slowly the
                # machine runs.
                seen_seconds = wait_for(
                    lambda: recorder.status_text() == "Recording" and
                    (seconds := take_seconds(self.desktop.description_of(view))) >=
                    LOST_AFTER and seconds, 15, f"the take to run for {LOST_AFTER} s")
                self.drop_unused(server, modules, recorder, unused, "Recording")
                self.move(server, recorder, "source-outputs", moved)
                for module in modules[sinks[0]]:
                    server.remove(module)
                lost_at = time.monotonic()
                if moved is not None:
                    # Its input is still there: the take runs to Max Seconds, whole.
                    self.assert_not_told(recorder)
                    self.assertEqual(recorder.status_text(), "Recording")
                    recorder.wait_for_take_to_end()
                    self.assert_not_told(recorder)
                    self.assertEqual(recorder.save_and_go(), 0)
                    data, _ = wav_data(host_path)
                    self.assertEqual(len(data), SECONDS * SAMPLE_RATE * FRAME_BYTES)
                    continue
                told = self.told_seconds(recorder, INPUT_MESSAGE)
                self.desktop.screenshot(self.artifact(f"device-lost-{self.label}{name}.png"))
                # At least what the take held before the device went, at most what could
                # arrive in real time since Record; both texts are rounded to the tenth.
                self.assertGreaterEqual(told, seen_seconds - 0.1)
                self.assertLessEqual(told, lost_at - pressed_at + 0.1)

                self.assertEqual(recorder.save_and_go(), 0)
                data, layout = wav_data(host_path)
                self.assertEqual(layout, (CHANNELS, SAMPLE_RATE, 16))
                saved_seconds = len(data) / (FRAME_BYTES * SAMPLE_RATE)
                self.assertAlmostEqual(saved_seconds, told, delta=0.051)
                # The tone runs to the take's end: nothing of the sink that took the stream
                # over is in it, and no more silence than the loss itself makes.
                other = frames_of_another_sound(data)
                silent = trailing_silent_frames(data)
                print(f"{self.label}{name}: told {told} s, saved {saved_seconds:.3f} s, "
                      f"{other} frames of another sink's sound, "
                      f"{silent} silent frames at the end")
                self.assertEqual(other, 0, "the take went on from another sink")
                self.assertLessEqual(silent, self.last_silent_frames(server))

    def test_a_play_whose_output_goes_away_ends_there_and_is_told(self):
        for name, sinks, unused, moved in CASES:
            with self.subTest(name), contextlib.ExitStack() as stack:
                name = "play-" + name
                server, modules, recorder, host_path = self.start(stack, name, sinks)
                recorder.set_max_seconds(PLAYED_TAKE_SECONDS)
                self.play_tone(stack, server, name, sinks[0])
                recorder.press("Record")
                recorder.wait_for_take_to_end()
                pressed_at = time.monotonic()
                recorder.press("Play")
                wait_for(lambda: server.streams_on(sinks[0], recorder.process.pid), 10,
                         f"the recorder to play to {sinks[0]}")
                self.drop_unused(server, modules, recorder, unused, "Playing")
                self.move(server, recorder, "sink-inputs", moved)
                for module in modules[sinks[0]]:
                    server.remove(module)
                lost_at = time.monotonic()
                if moved is not None:
                    # Its output is still there: the play runs to the take's end.
                    self.assert_not_told(recorder)
                    wait_for(lambda: recorder.status_text() == "Stopped",
                             PLAYED_TAKE_SECONDS + REFRESH_WITHIN, "the play to end")
                    self.assertGreater(time.monotonic() - pressed_at, PLAYED_TAKE_SECONDS - 1)
                    self.assert_not_told(recorder)
                else:
                    told = self.told_seconds(recorder, OUTPUT_MESSAGE)
                    # What was played runs ahead of the clock by the library's buffer.
                    self.assertLess(told,
                                    min(PLAYED_TAKE_SECONDS - 1, lost_at - pressed_at + 0.5))
                # The take is as it was: all of it is saved.
                self.assertEqual(recorder.save_and_go(), 0)
                data, _ = wav_data(host_path)
                self.assertEqual(len(data), PLAYED_TAKE_SECONDS * SAMPLE_RATE * FRAME_BYTES)


if __name__ == "__main__":
    e2e_case.main()
