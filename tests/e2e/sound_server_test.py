"""The sound server of the end-to-end tests: which kind it starts for the programs a machine
has (on folders that hold programs of those names), the room its sockets' paths need in the
temporary folder, a socket found listening only once it does, and the machine's own kind
started for real, its null sinks made and unloaded, no device monitor of WirePlumber's
enabled, and every process of it ended."""

import os
import re
import socket
import subprocess
import sys
import tempfile
import unittest
import wave
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from desktop import Desktop, wait_for  # noqa: E402
from sound_server import (SoundServer, choose, listens, pipewire_alsa_plugin,  # noqa: E402
                          runtime_folder)

PIPEWIRE = ("pipewire", "wireplumber", "pipewire-pulse")

# name, the programs installed, PELTO_SOUND_SERVER, the kind started or what the error says
CHOICES = [
    ("pulseaudio_alone", ("pulseaudio",), "", "pulseaudio"),
    ("pipewire_with_its_session_manager_and_pulse_server", PIPEWIRE, "", "pipewire"),
    ("both_kinds_pulseaudio_first", ("pulseaudio", *PIPEWIRE), "", "pulseaudio"),
    ("both_kinds_pipewire_asked_for", ("pulseaudio", *PIPEWIRE), "pipewire", "pipewire"),
    ("pipewire_without_its_pulse_server", ("pipewire", "wireplumber"), "",
     LookupError("neither pulseaudio nor pipewire with wireplumber and pipewire-pulse")),
    ("none", (), "", LookupError("scripts/install-deps.sh suites installs one")),
    ("pipewire_asked_for_where_only_pulseaudio_is", ("pulseaudio", "pipewire"), "pipewire",
     LookupError("PELTO_SOUND_SERVER=pipewire, but wireplumber, pipewire-pulse are not")),
    ("pulseaudio_asked_for_where_only_pipewire_is", PIPEWIRE, "pulseaudio",
     LookupError("PELTO_SOUND_SERVER=pulseaudio, but pulseaudio is not installed")),
    ("an_unknown_kind_asked_for", ("pulseaudio",), "jack",
     LookupError("PELTO_SOUND_SERVER=jack: not one of pulseaudio, pipewire")),
]


class ChoiceTest(unittest.TestCase):
    def setUp(self):
        # Each row's folder holds every program there is: none of an unpacked PipeWire's.
        environment = mock.patch.dict(os.environ)
        environment.start()
        self.addCleanup(environment.stop)
        os.environ.pop("PELTO_PIPEWIRE_PREFIX", None)

    def test_the_kind_follows_the_programs_installed(self):
        for name, programs, forced, expected in CHOICES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                for program in programs:
                    path = os.path.join(folder, program)
                    with open(path, "w"):
                        pass
                    os.chmod(path, 0o755)
                if isinstance(expected, LookupError):
                    with self.assertRaises(LookupError) as raised:
                        choose(path=folder, forced=forced)
                    self.assertIn(str(expected), str(raised.exception))
                else:
                    self.assertEqual(choose(path=folder, forced=forced), expected)


# name, kind, the length of TMPDIR, what the error says (None: the folder is made)
SOCKET_ROOM = [
    ("pipewire_at_its_longest", "pipewire", 67, None),
    ("pipewire_one_byte_over", "pipewire", 68, "set TMPDIR to a folder of at most 67 bytes"),
    ("pulseaudio_at_its_longest", "pulseaudio", 73, None),
    ("pulseaudio_one_byte_over", "pulseaudio", 74,
     "set TMPDIR to a folder of at most 73 bytes"),
]


class SocketRoomTest(unittest.TestCase):
    def test_a_temporary_folder_too_long_for_the_sockets_is_told(self):
        for name, kind, length, expected in SOCKET_ROOM:
            with self.subTest(name), tempfile.TemporaryDirectory() as base:
                temporary = os.path.join(base, "t" * (length - len(base) - 1))
                os.mkdir(temporary)
                with mock.patch.object(tempfile, "tempdir", temporary):
                    if expected is None:
                        self.assertEqual(os.path.dirname(runtime_folder(kind)), temporary)
                    else:
                        with self.assertRaises(RuntimeError) as raised:
                            runtime_folder(kind)
                        self.assertIn(expected, str(raised.exception))
                        self.assertEqual(os.listdir(temporary), [], "a folder was left")


class ListensTest(unittest.TestCase):
    def test_a_socket_listens_once_its_server_does(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "socket")
            self.assertFalse(listens(path), "no socket")
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as server:
                server.bind(path)
                self.assertFalse(listens(path), "bound, not listening")
                server.listen()
                self.assertTrue(listens(path))


class SoundServerTest(e2e_case.DesktopTestCase):
    def test_the_machines_server_makes_and_unloads_null_sinks(self):
        server = SoundServer(self.desktop, self.path("sound-server", ""))
        self.addCleanup(server.stop)
        self.assertEqual(server.kind, choose())
        print(f"sound server: {server.kind}, {server.info()['Server Name']}", file=sys.stderr)

        first = server.add_null_sink("first")
        server.add_null_sink("second")
        self.assertLessEqual({"first.monitor", "second.monitor"}, set(server.sources()))
        server.remove(first)
        wait_for(lambda: "first.monitor" not in server.sources(), 10, "the first sink to go")
        self.assertIn("second.monitor", server.sources())
        if server.kind == "pipewire":
            with open(os.path.join(server.folder, "wireplumber.log")) as log:
                enabled = re.findall(r"enabling plugin '([^']+)'", log.read())
            self.assertIn("script:policy-node.lua", enabled, "the log names no plugin")
            self.assertEqual([name for name in enabled if name.startswith("script:monitors/") or
                              name in ("reserve-device", "logind")], [],
                             "a device monitor runs")

        server.stop()
        self.assertTrue(server.processes)
        self.assertEqual([process.poll() is None for process in server.processes],
                         [False] * len(server.processes), "a process of the server runs on")

    def test_the_alsa_configuration_reaches_the_sink_it_names(self):
        """Through each plugin that the configuration can name, ALSA records a tone played
        into the second of two null sinks while the first is the server's default: a default
        device that the machine's ALSA configuration sets (PipeWire's plugin makes itself
        one) would record the first one's silence."""
        server = SoundServer(self.desktop, self.path("alsa", "sound-server", ""))
        self.addCleanup(server.stop)
        plugins = ["pulse"]
        for sink in ("first", "second"):
            server.add_null_sink(sink)
            if server.kind == "pipewire" and pipewire_alsa_plugin():
                server.add_input(sink)
        server.pactl("set-default-sink", "first")
        if server.kind == "pipewire" and pipewire_alsa_plugin():
            server.pactl("set-default-source", "first.input")
            plugins.append("pipewire")
        tone = self.path("alsa", "tone.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "60",
                        "sine", "440"], check=True)
        player = self.desktop.launch(["paplay", "--device=second", tone], env=server.client_env,
                                     log=self.path("alsa", "paplay.log"))
        self.addCleanup(lambda: player.poll() is None and player.kill())
        wait_for(lambda: server.streams_on("second", player.pid), 15, "the tone to play")

        for plugin in plugins:
            with self.subTest(plugin):
                config = self.path("alsa", plugin + ".conf")
                with open(config, "w") as file:
                    file.write(server.alsa_config("second", plugin))
                env = server.environment(PULSE_SOURCE="second.monitor",
                                         ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:" + config)
                take = self.path("alsa", plugin + ".wav")
                subprocess.run(["arecord", "-q", "-D", "default" if plugin == "pulse" else plugin,
                                "-f", "S16_LE", "-c", "2", "-r", "44100", "-d", "1", take],
                               env=env, check=True, timeout=20)
                with wave.open(take) as recorded:
                    frames = recorded.readframes(recorded.getnframes())
                self.assertTrue(frames, "nothing recorded")
                self.assertTrue(any(frames), "silence: not the sink the configuration names")



PRIVATE_SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                               "support", "private-session.sh")


def process_environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as file:
        return dict(entry.decode().split("=", 1) for entry in file.read().split(b"\0")
                    if b"=" in entry)


class UsersServerTest(e2e_case.DesktopTestCase):
    """A server standing in for the user's own, which the caller's environment names as a
    desktop session does: neither a suite ctest runs nor a test's own server and clients
    reach it or follow its pointers."""

    def setUp(self):
        super().setUp()
        self.users = SoundServer(self.desktop, self.path("users", ""))
        self.addCleanup(self.users.stop)
        self.users.add_null_sink("users_sink")
        # What a session sets, and what would point a client or a server elsewhere: the
        # configuration named does not exist, so a PipeWire that follows it does not start.
        self.pointers = {
            "XDG_RUNTIME_DIR": self.users.runtime, "PULSE_SERVER": "unix:" + self.users.socket,
            "PULSE_SINK": "users_sink", "PULSE_SOURCE": "users_sink.monitor",
            "PIPEWIRE_RUNTIME_DIR": self.users.runtime,
            "PIPEWIRE_REMOTE": os.path.join(self.users.runtime, "pipewire-0"),
            "PIPEWIRE_CONFIG_NAME": "pelto-users-only.conf"}
        self.clients = self.users_clients()

    def users_clients(self):
        """The clients of the user's server other than the pactl that asks."""
        return sorted(client["properties"].get("application.process.id", "")
                      for client in self.users.listing("clients")
                      if client["properties"].get("application.name") != "pactl")

    def test_a_suite_reaches_no_server_of_the_callers(self):
        env = dict(os.environ, **self.pointers)
        seen = subprocess.run([PRIVATE_SESSION, "env", "-0"], env=env, check=True,
                              capture_output=True, timeout=10).stdout
        inside = dict(entry.decode().split("=", 1) for entry in seen.split(b"\0") if entry)
        self.assertEqual({name: inside[name] for name in self.pointers if name in inside},
                         {"XDG_RUNTIME_DIR": inside["XDG_RUNTIME_DIR"]})
        self.assertNotEqual(inside["XDG_RUNTIME_DIR"], self.users.runtime)
        listed = subprocess.run([PRIVATE_SESSION, "sh", "-c", 'ls -A "$XDG_RUNTIME_DIR"'],
                                env=env, check=True, capture_output=True, text=True,
                                timeout=10).stdout
        self.assertEqual(listed, "", "the runtime folder is not empty")
        asked = subprocess.run([PRIVATE_SESSION, "pactl", "info"], env=env,
                               capture_output=True, text=True, timeout=10)
        self.assertNotEqual(asked.returncode, 0, f"a server answered: {asked.stdout}")
        self.assertEqual(self.users_clients(), self.clients)

    def test_a_tests_server_and_its_clients_follow_no_pointer_of_the_callers(self):
        with mock.patch.dict(os.environ, self.pointers):
            desktop = Desktop(run_dir=self.path("desktop", ""))
            self.addCleanup(desktop.cleanup)
            desktop.start()
            server = SoundServer(desktop, self.path("own", ""))
            self.addCleanup(server.stop)
            server.add_null_sink("own_sink")
            client = server.environment()
        own = {"XDG_RUNTIME_DIR": server.runtime, "PULSE_SERVER": "unix:" + server.socket,
               "PIPEWIRE_RUNTIME_DIR": server.runtime}
        for process in server.processes:
            with self.subTest(process.args[0]):
                found = process_environment(process.pid)
                self.assertEqual({name: found[name] for name in self.pointers if name in found},
                                 {name: value for name, value in own.items()
                                  if name in found and name != "PULSE_SERVER"})
        self.assertEqual({name: client[name] for name in self.pointers if name in client},
                         {name: own[name] for name in own if name in client})
        self.assertEqual([name for name in self.pointers
                          if desktop.env.get(name) == self.pointers[name]], [])
        self.assertEqual(self.users_clients(), self.clients)


if __name__ == "__main__":
    e2e_case.main()
