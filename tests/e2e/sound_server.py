"""A sound server of a test's own, of the kind the machine has: PulseAudio where its daemon is
installed, otherwise PipeWire with its pulse server and WirePlumber, as a desktop session
runs them. Its logs, cookie and settings go to a folder of the test's, its sockets to a short
one of its own; its clients (`client_env`) name its socket and cookie outright, so that none
of them autospawns a server, reads the machine's configuration or leaves a cookie in the
user's home. WirePlumber runs on a configuration of the test's, which watches none of the
machine's cards, cameras or Bluetooth devices. Both kinds are driven through the pulse
protocol (pactl, paplay); the null sinks a test records from are made with pactl. Where a
machine has both, PELTO_SOUND_SERVER=pulseaudio or pipewire picks one. PipeWire may also be
one unpacked, not installed: PELTO_PIPEWIRE_PREFIX names the folder that `dpkg -x` of Debian's
pipewire, pipewire-bin, pipewire-pulse, pipewire-alsa, wireplumber and their libraries
(libpipewire-0.3-0, libpipewire-0.3-modules, libspa-0.2-modules, libwireplumber-0.4-0,
liblua5.3-0) made, and its programs, libraries and configuration are run from there.

    server = SoundServer(desktop, folder)
    module = server.add_null_sink("one")  # records as "one.monitor"
    server.remove(module)                 # the sink and its monitor go away
"""

import glob
import json
import os
import shutil
import socket
import subprocess
import tempfile

from desktop import wait_for, without_sound_session

PROGRAMS = {"pulseaudio": ("pulseaudio",),
            "pipewire": ("pipewire", "wireplumber", "pipewire-pulse")}
# The sockets each kind makes in its runtime folder, the manager socket of newer PipeWire the
# longest; a socket's path holds at most 107 bytes.
SOCKETS = {"pulseaudio": ("pulse/native",),
           "pipewire": ("pipewire-0", "pipewire-0-manager", "pulse/native")}
SOCKET_PATH_BYTES = 107
# WirePlumber with no monitor of the machine's devices, so that a test's server neither opens
# a card, a camera or a Bluetooth device nor holds one against the user's own server:
# settings added to its stock configuration, in the Lua form of WirePlumber 0.4 and the
# profile form of 0.5 (each reads only its own).
WIREPLUMBER_NO_DEVICES = {
    "main.lua.d/60-no-devices.lua": "alsa_monitor.enabled = false\n"
                                    "v4l2_monitor.enabled = false\n"
                                    "libcamera_monitor.enabled = false\n",
    "bluetooth.lua.d/60-no-devices.lua": "bluez_monitor.enabled = false\n",
    "wireplumber.conf.d/60-no-devices.conf": "wireplumber.profiles = {\n  main = {\n" +
    "".join(f"    monitor.{name} = disabled\n"
            for name in ("alsa", "alsa-midi", "bluez", "bluez-midi", "v4l2", "libcamera")) +
    "  }\n}\n",
}


def pipewire_prefix():
    """The folder of an unpacked PipeWire that PELTO_PIPEWIRE_PREFIX names, or None."""
    return os.environ.get("PELTO_PIPEWIRE_PREFIX") or None


def search_path(kind, path=None):
    """Where the programs of `kind` are looked for: `path` (by default PATH), for PipeWire
    with the binaries of an unpacked one first."""
    path = path if path is not None else os.environ.get("PATH", os.defpath)
    if kind == "pipewire" and pipewire_prefix():
        return os.pathsep.join((os.path.join(pipewire_prefix(), "usr", "bin"), path))
    return path


def pipewire_libraries():
    """The folder of PipeWire's libraries: the unpacked one's, or the machine's; None where
    there is no libpipewire."""
    root = pipewire_prefix() or "/"
    found = glob.glob(os.path.join(root, "usr/lib/*/libpipewire-0.3.so.0"))
    return os.path.dirname(found[0]) if found else None


def pipewire_env():
    """What finds the libraries, modules and configuration of an unpacked PipeWire; nothing
    for the machine's own."""
    prefix, lib = pipewire_prefix(), pipewire_libraries()
    if not prefix or lib is None:
        return {}
    share = os.path.join(prefix, "usr", "share")
    return {"LD_LIBRARY_PATH": lib, "SPA_PLUGIN_DIR": os.path.join(lib, "spa-0.2"),
            "PIPEWIRE_MODULE_DIR": os.path.join(lib, "pipewire-0.3"),
            "PIPEWIRE_CONFIG_DIR": os.path.join(share, "pipewire"),
            "WIREPLUMBER_MODULE_DIR": os.path.join(lib, "wireplumber-0.4"),
            "WIREPLUMBER_DATA_DIR": os.path.join(share, "wireplumber")}


def pipewire_alsa_plugin():
    """PipeWire's ALSA plugin, the unpacked one's or the machine's; None where it is not."""
    lib = pipewire_libraries()
    plugin = lib and os.path.join(lib, "alsa-lib", "libasound_module_pcm_pipewire.so")
    return plugin if plugin and os.path.exists(plugin) else None


def is_kind(kind, server_name):
    """Whether the "Server Name" of `pactl info` is that of a server of `kind`: PipeWire's
    pulse server calls itself "PulseAudio (on PipeWire 0.3.65)"."""
    if kind == "pulseaudio":
        return server_name == "pulseaudio"
    return server_name.startswith("PulseAudio (on PipeWire ")


def missing_programs(kind, path=None):
    """The programs of a server of `kind` not found on `path` (by default PATH)."""
    return [name for name in PROGRAMS[kind]
            if shutil.which(name, path=search_path(kind, path)) is None]


def choose(path=None, forced=None):
    """The kind of server to start, found on `path` (by default PATH): PulseAudio where its
    daemon is, otherwise PipeWire where all its programs are. `forced` (by default
    PELTO_SOUND_SERVER) names a kind outright. Raises LookupError, saying what is missing,
    where no kind fits."""
    forced = forced if forced is not None else os.environ.get("PELTO_SOUND_SERVER", "")
    if forced and forced not in PROGRAMS:
        raise LookupError(f"PELTO_SOUND_SERVER={forced}: not one of {', '.join(PROGRAMS)}")
    for kind in [forced] if forced else list(PROGRAMS):
        missing = missing_programs(kind, path)
        if not missing:
            return kind
        if forced:
            raise LookupError(f"PELTO_SOUND_SERVER={forced}, but {', '.join(missing)} "
                              f"{'is' if len(missing) == 1 else 'are'} not installed")
    raise LookupError("no sound server for the tests: neither pulseaudio nor pipewire with "
                      "wireplumber and pipewire-pulse is installed "
                      "(scripts/install-deps.sh suites installs one)")


def wireplumber_config(folder, wireplumber):
    """A configuration of WirePlumber's own in `folder`, for the program `wireplumber`: the
    stock one its package installs beside it, with no device monitors. Returns `folder`."""
    prefix = os.path.dirname(os.path.dirname(os.path.realpath(wireplumber)))
    shutil.copytree(os.path.join(prefix, "share", "wireplumber"), folder,
                    ignore=shutil.ignore_patterns("scripts"))
    for name, text in WIREPLUMBER_NO_DEVICES.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "w") as file:
            file.write(text)
    return folder


def listens(path):
    """Whether a server accepts connections on the Unix socket `path` (one that has bound it
    but not yet listens refuses them)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        try:
            client.connect(path)
        except OSError:
            return False
    return True


def runtime_folder(kind):
    """A folder of its own in the temporary folder for the sockets of a server of `kind`,
    whose paths a test's folder could make too long (PipeWire refuses such a path,
    PulseAudio cuts it short). Raises RuntimeError, saying how long TMPDIR may be, where
    even this one is too long."""
    runtime = tempfile.mkdtemp(prefix="pelto-sound-")
    longest = max((os.path.join(runtime, name) for name in SOCKETS[kind]),
                  key=lambda path: len(os.fsencode(path)))
    excess = len(os.fsencode(longest)) - SOCKET_PATH_BYTES
    if excess > 0:
        os.rmdir(runtime)
        temporary = tempfile.gettempdir()
        raise RuntimeError(
            f"the temporary folder {temporary} is too long for the {kind} server's sockets: "
            f"{longest} has {SOCKET_PATH_BYTES + excess} bytes, a socket's path at most "
            f"{SOCKET_PATH_BYTES}; set TMPDIR to a folder of at most "
            f"{len(os.fsencode(temporary)) - excess} bytes")
    return runtime


class SoundServer:
    def __init__(self, desktop, folder, kind=None):
        self.kind = kind or choose()
        self.folder = folder
        self.runtime = runtime_folder(self.kind)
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
        # PipeWire's own clients (its ALSA plugin) find it by its runtime folder.
        self.library_env = pipewire_env() if self.kind == "pipewire" else {}
        self.client_env = dict(self.library_env,
                               PULSE_RUNTIME_PATH=os.path.dirname(self.socket),
                               PULSE_SERVER="unix:" + self.socket,
                               PULSE_CLIENTCONFIG=client_config, PULSE_COOKIE=cookie)
        if self.kind == "pipewire":
            self.client_env["PIPEWIRE_RUNTIME_DIR"] = self.runtime
        # The folders a session would have, all of this server's own.
        env = {**self.library_env, "XDG_RUNTIME_DIR": self.runtime,
               "PIPEWIRE_RUNTIME_DIR": self.runtime,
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
            # it listens on its socket.
            wait_for(lambda: listens(os.path.join(self.runtime, "pipewire-0")), 15,
                     "PipeWire to listen on its socket")
            # Its configuration in place of the user's and the machine's, not beside them; its
            # log names each plugin and script it enables (info level), a device monitor
            # among them where one runs.
            config = wireplumber_config(os.path.join(self.folder, "wireplumber"),
                                        self._program("wireplumber"))
            self._start(desktop, dict(env, WIREPLUMBER_CONFIG_DIR=config, WIREPLUMBER_DEBUG="3"),
                        ["wireplumber"])
            self._start(desktop, env, ["pipewire-pulse"])
        info = wait_for(self.info, 15, f"the {self.kind} server to answer")
        # The server that answers on the socket is this one, of the kind chosen.
        if info.get("Server String") not in (self.socket, "unix:" + self.socket) or \
                not is_kind(self.kind, info.get("Server Name", "")):
            raise RuntimeError(f"not the {self.kind} server of {self.runtime} answers: {info}")

    def _program(self, name):
        return shutil.which(name, path=search_path(self.kind))

    def _start(self, desktop, env, argv):
        log = os.path.join(self.folder, argv[0] + ".log")
        self.processes.append(desktop.launch([self._program(argv[0]), *argv[1:]], env=env,
                                             log=log))

    def environment(self, **extra):
        """The environment of a client of this server, run outside the desktop: this
        process's, without any other server's, configuration's or plugins' variables (a
        PIPEWIRE_REMOTE or PIPEWIRE_CONFIG_NAME of the caller's) and in this server's runtime
        folder, with `client_env` and `extra`."""
        return {**without_sound_session(os.environ), "XDG_RUNTIME_DIR": self.runtime,
                **self.client_env, **extra}

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.environment(), check=True,
                              capture_output=True, text=True, timeout=10).stdout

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

    def add_input(self, sink):
        """A source `sink`.input over the null sink's monitor, for a client that records
        from a source but not from a monitor (PipeWire's ALSA plugin). Returns its module's
        number, once the source is there."""
        module = self.pactl("load-module", "module-remap-source", f"master={sink}.monitor",
                            f"source_name={sink}.input").strip()
        wait_for(lambda: sink + ".input" in self.sources(), 10, f"the source {sink}.input")
        return module

    def alsa_config(self, sink, plugin="pulse"):
        """An ALSA configuration whose default device reaches this server through `plugin`:
        "pulse" (the pulse plugin, its source and sink chosen by PULSE_SOURCE and
        PULSE_SINK), or "pipewire" (PipeWire's own, as the device "pipewire", on `sink` and
        its input of add_input). It follows /usr/share/alsa/alsa.conf in ALSA_CONFIG_PATH,
        and its devices are in a file of this server's folder that it loads by the hook after
        alsa.conf's own: that one reads /etc/alsa/conf.d, where PipeWire's ALSA plugin makes
        itself the default device and its "pipewire" one of the default nodes."""
        if plugin == "pulse":
            devices = "pcm.!default { type pulse }\nctl.!default { type pulse }\n"
        else:
            devices = (f'pcm_type.pipewire {{ lib "{pipewire_alsa_plugin()}" }}\n'
                       f'pcm.!pipewire {{ type pipewire capture_node "{sink}.input" '
                       f'playback_node "{sink}" }}\n')
        path = os.path.join(self.folder, f"alsa-{plugin}-{sink}.conf")
        with open(path, "w") as file:
            file.write(devices)
        quoted = path.replace("\\", "\\\\").replace('"', '\\"')
        return f'@hooks.1 {{ func load files [ "{quoted}" ] }}\n'

    def listing(self, kind):
        """`pactl list kind`, as its JSON gives it."""
        return json.loads(self.pactl("--format=json", "list", kind))

    def streams_of(self, pid, streams="sink-inputs"):
        """The streams of process `pid` (`streams`: "sink-inputs" or "source-outputs"):
        PulseAudio gives a stream its client's process, PipeWire's pulse server gives it the
        client alone."""
        clients = {str(client["index"]) for client in self.listing("clients")
                   if client["properties"].get("application.process.id") == str(pid)}
        return [stream for stream in self.listing(streams)
                if str(stream["client"]) in clients or
                stream["properties"].get("application.process.id") == str(pid)]

    def streams_on(self, sink, pid):
        """The playback streams of process `pid` on `sink` once the sink runs them."""
        index = next((s["index"] for s in self.listing("sinks")
                      if s["name"] == sink and s["state"] == "RUNNING"), None)
        return [stream for stream in self.streams_of(pid) if stream["sink"] == index]

    def move_streams(self, pid, streams, device):
        """Moves each stream of process `pid` in `streams` ("sink-inputs" or
        "source-outputs") to the sink or source `device`, as a user does in the desktop's
        sound settings; returns once the server lists all of them there."""
        devices = "sinks" if streams == "sink-inputs" else "sources"
        field = "sink" if streams == "sink-inputs" else "source"
        command = "move-" + streams[:-1]
        index = next(d["index"] for d in self.listing(devices) if d["name"] == device)
        moving = self.streams_of(pid, streams)
        if not moving:
            raise RuntimeError(f"process {pid} has no {streams} to move")
        for stream in moving:
            self.pactl(command, str(stream["index"]), device)
        wait_for(lambda: all(stream[field] == index for stream in self.streams_of(pid, streams)),
                 10, f"the {streams} of {pid} to run on {device}")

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
