"""A sound server of a test's own, of the kind the machine has: PulseAudio where its daemon is
installed, otherwise PipeWire with its pulse server and WirePlumber, as a desktop session
runs them. Its logs, cookie and settings go to a folder of the test's, its sockets to a short
one of its own; its clients (`client_env`) name its socket and cookie outright, so that none
of them autospawns a server, reads the machine's configuration or leaves a cookie in the
user's home. Both kinds are driven through the pulse protocol (pactl, paplay); the null
sinks a test records from are made with pactl. Where a machine has both,
PELTO_SOUND_SERVER=pulseaudio or pipewire picks one.

    server = SoundServer(desktop, folder)
    module = server.add_null_sink("one")  # records as "one.monitor"
    server.remove(module)                 # the sink and its monitor go away
"""

import os
import shutil
import subprocess
import tempfile

from desktop import wait_for

PROGRAMS = {"pulseaudio": ("pulseaudio",),
            "pipewire": ("pipewire", "wireplumber", "pipewire-pulse")}


def is_kind(kind, server_name):
    """Whether the "Server Name" of `pactl info` is that of a server of `kind`: PipeWire's
    pulse server calls itself "PulseAudio (on PipeWire 0.3.65)"."""
    if kind == "pulseaudio":
        return server_name == "pulseaudio"
    return server_name.startswith("PulseAudio (on PipeWire ")


def choose(path=None, forced=None):
    """The kind of server to start, found on `path` (by default PATH): PulseAudio where its
    daemon is, otherwise PipeWire where all its programs are. `forced` (by default
    PELTO_SOUND_SERVER) names a kind outright. Raises LookupError, saying what is missing,
    where no kind fits."""
    forced = forced if forced is not None else os.environ.get("PELTO_SOUND_SERVER", "")
    if forced and forced not in PROGRAMS:
        raise LookupError(f"PELTO_SOUND_SERVER={forced}: not one of {', '.join(PROGRAMS)}")
    for kind in [forced] if forced else list(PROGRAMS):
        missing = [name for name in PROGRAMS[kind] if shutil.which(name, path=path) is None]
        if not missing:
            return kind
        if forced:
            raise LookupError(f"PELTO_SOUND_SERVER={forced}, but {', '.join(missing)} "
                              f"{'is' if len(missing) == 1 else 'are'} not installed")
    raise LookupError("no sound server for the tests: neither pulseaudio nor pipewire with "
                      "wireplumber and pipewire-pulse is installed "
                      "(scripts/install-deps.sh suites installs one)")


class SoundServer:
    def __init__(self, desktop, folder, kind=None):
        self.kind = kind or choose()
        self.folder = folder
        # The sockets go to a folder of their own in the temporary folder: a socket's path
        # holds at most 107 bytes, which a test's folder can pass (PipeWire refuses such a
        # path, PulseAudio cuts it short).
        self.runtime = tempfile.mkdtemp(prefix="pelto-sound-")
        self.socket = os.path.join(self.runtime, "pulse", "native")
        cookie = os.path.join(folder, "cookie")
        client_config = os.path.join(folder, "client.conf")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        # Made here, so that no client can look for it before the server would have written
        # it. PulseAudio checks it; PipeWire's pulse server asks for none.
        with open(cookie, "wb") as file:
            file.write(os.urandom(256))
        with open(client_config, "w") as config:
            config.write("autospawn = no\n")
        self.client_env = {"PULSE_RUNTIME_PATH": os.path.dirname(self.socket),
                           "PULSE_SERVER": "unix:" + self.socket,
                           "PULSE_CLIENTCONFIG": client_config, "PULSE_COOKIE": cookie}
        # The folders a session would have, all of this server's own.
        env = {"XDG_RUNTIME_DIR": self.runtime, "PIPEWIRE_RUNTIME_DIR": self.runtime,
               "PULSE_RUNTIME_PATH": os.path.dirname(self.socket),
               "HOME": folder, "XDG_CONFIG_HOME": os.path.join(folder, "config"),
               "XDG_STATE_HOME": os.path.join(folder, "state")}
        self.processes = []
        try:
            self._start_server(desktop, env, cookie)
        except BaseException:
            self.stop()
            raise

    def _start_server(self, desktop, env, cookie):
        if self.kind == "pulseaudio":
            self._start(desktop, env, ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                       "-L", "module-native-protocol-unix auth-cookie=" + cookie])
        else:
            self._start(desktop, env, ["pipewire"])
            # Its session manager and pulse server are its clients: they cannot start before
            # its socket is there.
            wait_for(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), 15,
                     "PipeWire's socket")
            self._start(desktop, env, ["wireplumber"])
            self._start(desktop, env, ["pipewire-pulse"])
        info = wait_for(self.info, 15, f"the {self.kind} server to answer")
        # The server that answers on the socket is this one, of the kind chosen.
        if info.get("Server String") not in (self.socket, "unix:" + self.socket) or \
                not is_kind(self.kind, info.get("Server Name", "")):
            raise RuntimeError(f"not the {self.kind} server of {self.runtime} answers: {info}")

    def _start(self, desktop, env, argv):
        log = os.path.join(self.folder, argv[0] + ".log")
        self.processes.append(desktop.launch(argv, env=env, log=log))

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=dict(os.environ, **self.client_env),
                              check=True, capture_output=True, text=True, timeout=10).stdout

    def info(self):
        """The fields of `pactl info`, by name."""
        return dict(line.split(": ", 1) for line in self.pactl("info").splitlines()
                    if ": " in line)

    def sources(self):
        """The names of the server's sources, the sinks' monitors among them."""
        return [line.split("\t")[1]
                for line in self.pactl("list", "short", "sources").splitlines()]

    def add_null_sink(self, name):
        """A null sink `name`, whose monitor `name`.monitor records what is played to it, in
        real time. Returns its module's number, once its monitor is there."""
        module = self.pactl("load-module", "module-null-sink", "sink_name=" + name).strip()
        wait_for(lambda: name + ".monitor" in self.sources(), 10, f"the null sink {name}")
        return module

    def remove(self, module):
        """Unloads the module, as a card that goes away; pactl returns once the server has."""
        self.pactl("unload-module", module)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)
