"""A device that goes away while the recorder uses it: the recorder records from (or plays
to) a PulseAudio null sink of a private server, the ALSA default device over it, in real
time, and the sink's module is unloaded. With that sink alone, the server ends the stream;
with a second sink, the server moves the stream there, to go on from another input (or
into another output) unseen. Either way the take (or the play) ends where its device went,
the window tells the user once and goes on answering, and "Save && Go" writes what had
arrived, the take's own sound to its last sample."""

import contextlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from desktop import Timeout, wait_for  # noqa: E402
from recorder import SAMPLE_RATE, Recorder, wav_data  # noqa: E402

SECONDS = 8
RECORDED_BEFORE_LOSS = 2.0  # seconds the take holds when its sink goes
PLAYED_TAKE_SECONDS = 4
CHANNELS = 2
FRAME_BYTES = 2 * CHANNELS
INPUT_MESSAGE = re.compile(r"The input device stopped after (\d+)\.(\d) seconds; "
                           r"the take holds what was recorded\.")
OUTPUT_MESSAGE = re.compile(r"The output device stopped after (\d+)\.(\d) seconds of "
                            r"playback; the take is as it was\.")

# name, the server's null sinks (the recorder uses the first), one that goes before it
# without ending anything
CASES = [
    ("the_only_device_goes", ("nullsink",), None),
    ("one_of_two_devices_goes", ("first", "second"), None),
    ("an_unused_device_goes_before", ("first", "second", "third"), "third"),
]


class PulseServer:
    """A PulseAudio server of this test's own, in `folder`, with a null sink of each name in
    `sinks`, writing its messages to `log`. Its clients (`client_env`) name it and its cookie
    outright, so that none of them autospawns a server, reads a configuration of the
    machine's or leaves a cookie in the user's home. The folder's path must be short: the
    server's socket is in it, and a socket's path holds 107 bytes at most."""

    def __init__(self, desktop, folder, sinks, log):
        self.folder = folder
        runtime = os.path.join(folder, "pulse")
        cookie = os.path.join(folder, "cookie")
        client_config = os.path.join(folder, "client.conf")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(client_config, "w") as config:
            config.write("autospawn = no\n")
        self.device = "default"
        self.client_env = {"PULSE_RUNTIME_PATH": runtime,
                           "PULSE_SERVER": "unix:" + os.path.join(runtime, "native"),
                           "PULSE_CLIENTCONFIG": client_config, "PULSE_COOKIE": cookie}
        modules = []
        for sink in sinks:
            modules += ["-L", "module-null-sink sink_name=" + sink]
        self.process = desktop.launch(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
             "-L", "module-native-protocol-unix auth-cookie=" + cookie, *modules],
            env={"PULSE_RUNTIME_PATH": runtime, "XDG_RUNTIME_DIR": folder, "HOME": folder,
                 "XDG_CONFIG_HOME": os.path.join(folder, "config")},
            log=log)
        wait_for(lambda: all(self.sink_module(sink) for sink in sinks), 15,
                 "the PulseAudio server's null sinks")

    def alsa_config(self, sink):
        """The recorder's ALSA configuration, for its device on `sink` and its monitor."""
        return "pcm.!default { type pulse }\nctl.!default { type pulse }\n"

    def recorder_env(self, sink):
        return dict(self.client_env, PULSE_SOURCE=sink + ".monitor", PULSE_SINK=sink)

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=dict(os.environ, **self.client_env),
                              check=True, capture_output=True, text=True, timeout=10).stdout

    def listing(self, kind):
        return json.loads(self.pactl("--format=json", "list", kind))

    def sink_module(self, sink):
        # The JSON listing of modules leaves out their numbers.
        for line in self.pactl("list", "short", "modules").splitlines():
            fields = line.split("\t")
            if len(fields) > 2 and fields[1] == "module-null-sink" and \
                    fields[2].split() == ["sink_name=" + sink]:
                return fields[0]
        return None

    def streams_on(self, sink, pid):
        """The playback streams of process `pid` on `sink` once the sink runs them:
        PulseAudio gives a stream its client's process, PipeWire's pulse server gives it the
        client alone."""
        index = next((s["index"] for s in self.listing("sinks")
                      if s["name"] == sink and s["state"] == "RUNNING"), None)
        clients = {str(client["index"]) for client in self.listing("clients")
                   if client["properties"].get("application.process.id") == str(pid)}
        return [stream for stream in self.listing("sink-inputs")
                if stream["sink"] == index and
                (str(stream["client"]) in clients or
                 stream["properties"].get("application.process.id") == str(pid))]

    def unload(self, sink):
        self.pactl("unload-module", self.sink_module(sink))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def trailing_silent_frames(data):
    """How many frames at the end of the samples `data` are silent in every channel."""
    frames = len(data) // FRAME_BYTES
    count = 0
    while count < frames and not any(data[len(data) - (count + 1) * FRAME_BYTES:
                                          len(data) - count * FRAME_BYTES]):
        count += 1
    return count


class DeviceLostTest(e2e_case.DesktopTestCase):
    # Goes before each case's folder name, for a subclass that runs the cases more than once.
    label = ""

    def server(self, name, sinks):
        folder = tempfile.mkdtemp(prefix="pulse-", dir=self.desktop.run_dir)
        return PulseServer(self.desktop, folder, sinks, self.path(name, "pulseaudio.log"))

    def start(self, stack, name, sinks):
        """A server with `sinks`, a tone into the first one, and the recorder on that sink
        and its monitor, its devices chosen; returns (server, recorder, host path, journal).
        The server and the tone end with `stack`, before the next case starts its own."""
        name = self.label + name
        pulse = self.server(name, sinks)
        stack.callback(pulse.stop)
        used = sinks[0]
        alsa_config = self.path(name, "asound.conf")
        with open(alsa_config, "w") as config:
            config.write(pulse.alsa_config(used))
        env = dict(pulse.recorder_env(used),
                   ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:" + alsa_config,
                   XDG_CONFIG_HOME=self.path(name, "config", ""),
                   XDG_STATE_HOME=self.path(name, "state", ""))

        tone = self.path(name, "tone.wav")
        subprocess.run(["sox", "-n", "-r", str(SAMPLE_RATE), "-c", str(CHANNELS), "-b", "16",
                        tone, "synth", str(SECONDS + 10), "sine", "440"], check=True)
        player = self.desktop.launch(["paplay", "--device=" + used, tone],
                                     env=pulse.client_env, log=self.path(name, "paplay.log"))
        stack.callback(lambda: player.poll() is None and player.kill())

        host_path = self.path(name, "take.wav")
        recorder = Recorder(self.desktop, e2e_case.options.recorder,
                            ["a", "b", host_path, "d"], env,
                            log=self.path(name, "recorder.log"))
        recorder.choose_devices(pulse.device, pulse.device)  # the first start asks
        recorder.choose_channels("Stereo")
        journal = os.path.join(env["XDG_STATE_HOME"], "pelto",
                               f"take-{recorder.process.pid}.wav")
        return pulse, recorder, host_path, journal

    def drop_unused(self, pulse, recorder, sink, status):
        """Unloads `sink`, which the recorder does not use: its take or play goes on."""
        if sink is None:
            return
        pulse.unload(sink)
        # A message would come with the next refresh, half a second on; this waits for three.
        with self.assertRaises(Timeout):
            recorder.message(timeout=1.5)
        self.assertEqual(recorder.status_text(), status)

    def told_seconds(self, recorder, message, lost_at):
        """Waits for the message that tells the device's loss; returns the seconds it
        gives, once the user has answered it."""
        box, text = recorder.message(timeout=5)
        told_after = time.monotonic() - lost_at
        print(f"told {told_after:.2f} s after the device went: {text}")
        match = message.fullmatch(text)
        self.assertIsNotNone(match, f"the message reads {text!r}")
        self.assertLess(told_after, 2.0, "the message came late")
        self.assertEqual(recorder.status_text(), "Stopped")
        recorder.answer_message(box)
        # Told once; the window answers: a refresh writes typed seconds back. A second
        # message would come with the next refresh, half a second on; this waits for three.
        with self.assertRaises(Timeout):
            recorder.message(timeout=1.5)
        seconds = recorder.desktop.text_of(recorder.control("Max Seconds", "text"))
        recorder.set_max_seconds("0" + seconds)
        wait_for(lambda: recorder.desktop.text_of(recorder.control("Max Seconds", "text")) ==
                 seconds, 5, "a refresh of the window")
        return int(match.group(1)) + int(match.group(2)) / 10

    def test_a_take_whose_input_goes_away_ends_there_is_told_and_saved_as_far_as_it_got(self):
        for name, sinks, unused in CASES:
            with self.subTest(name), contextlib.ExitStack() as stack:
                pulse, recorder, host_path, journal = self.start(stack, "record-" + name, sinks)
                recorder.set_max_seconds(SECONDS)
                recorder.press("Record")
                wait_for(lambda: os.path.exists(journal) and os.path.getsize(journal) >=
                         44 + RECORDED_BEFORE_LOSS * SAMPLE_RATE * FRAME_BYTES, 10,
                         f"{RECORDED_BEFORE_LOSS} s of the take")
                self.drop_unused(pulse, recorder, unused, "Recording")
                pulse.unload(sinks[0])
                lost_at = time.monotonic()
                told = self.told_seconds(recorder, INPUT_MESSAGE, lost_at)
                self.desktop.screenshot(self.artifact(f"device-lost-{name}.png"))
                self.assertGreaterEqual(told, RECORDED_BEFORE_LOSS - 0.5)
                self.assertLess(told, RECORDED_BEFORE_LOSS + (2.5 if unused else 1.0))

                self.assertEqual(recorder.save_and_go(), 0)
                data, layout = wav_data(host_path)
                self.assertEqual(layout, (CHANNELS, SAMPLE_RATE, 16))
                saved_seconds = len(data) / (FRAME_BYTES * SAMPLE_RATE)
                self.assertAlmostEqual(saved_seconds, told, delta=0.051)
                # The tone runs to the take's end: nothing of the silent sink that took the
                # stream over is in it.
                silent = trailing_silent_frames(data)
                print(f"{name}: told {told} s, saved {saved_seconds:.3f} s, "
                      f"{silent} silent frames at the end")
                self.assertLessEqual(silent, 1)

    def test_a_play_whose_output_goes_away_ends_there_and_is_told(self):
        for name, sinks, unused in CASES:
            with self.subTest(name), contextlib.ExitStack() as stack:
                pulse, recorder, host_path, _ = self.start(stack, "play-" + name, sinks)
                recorder.set_max_seconds(PLAYED_TAKE_SECONDS)
                recorder.press("Record")
                recorder.wait_for_take_to_end()
                pressed_at = time.monotonic()
                recorder.press("Play")
                wait_for(lambda: pulse.streams_on(sinks[0], recorder.process.pid), 10,
                         f"the recorder to play to {sinks[0]}")
                self.drop_unused(pulse, recorder, unused, "Playing")
                pulse.unload(sinks[0])
                lost_at = time.monotonic()
                told = self.told_seconds(recorder, OUTPUT_MESSAGE, lost_at)
                # What was played runs ahead of the clock by the library's buffer.
                self.assertLess(told, min(PLAYED_TAKE_SECONDS - 1, lost_at - pressed_at + 0.5))
                # The take is as it was: all of it is saved.
                self.assertEqual(recorder.save_and_go(), 0)
                data, _ = wav_data(host_path)
                self.assertEqual(len(data), PLAYED_TAKE_SECONDS * SAMPLE_RATE * FRAME_BYTES)


if __name__ == "__main__":
    e2e_case.main()
