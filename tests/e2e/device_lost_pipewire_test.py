"""The cases of device_lost_test.py on PipeWire: a PipeWire server of the test's own with
WirePlumber and PipeWire's pulse server, in a private runtime folder. The recorder reaches it
both ways a desktop gives: the ALSA pulse plugin over the pulse server ("default"), and
PipeWire's own ALSA plugin ("pipewire").

The server is the machine's PipeWire, or an unpacked one: PELTO_PIPEWIRE_PREFIX names the
folder that `dpkg -x` of Debian's pipewire, pipewire-bin, pipewire-pulse, pipewire-alsa,
wireplumber and their libraries (libpipewire-0.3-0, libpipewire-0.3-modules,
libspa-0.2-modules, libwireplumber-0.4-0, liblua5.3-0) made, run from there without being
installed. Without either the cases are skipped."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import device_lost_test  # noqa: E402
import e2e_case  # noqa: E402
from desktop import wait_for  # noqa: E402

# name, the recorder's ALSA plugin: each case of each test runs with each
PLUGINS = [("pulse_plugin", "pulse"), ("pipewire_plugin", "pipewire")]


def pipewire_files():
    """(the environment that finds PipeWire's programs, libraries and configuration, the
    folder of its binaries, its ALSA plugin's folder), or None when there is no PipeWire."""
    prefix = os.environ.get("PELTO_PIPEWIRE_PREFIX")
    if not prefix:
        plugins = glob.glob("/usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so")
        if not (shutil.which("pipewire") and shutil.which("wireplumber") and plugins):
            return None
        return {}, os.path.dirname(shutil.which("pipewire")), os.path.dirname(plugins[0])
    libraries = glob.glob(os.path.join(prefix, "usr/lib/*/libpipewire-0.3.so.0"))
    if not libraries:
        return None
    lib = os.path.dirname(libraries[0])
    share = os.path.join(prefix, "usr/share")
    env = {"LD_LIBRARY_PATH": lib, "SPA_PLUGIN_DIR": os.path.join(lib, "spa-0.2"),
           "PIPEWIRE_MODULE_DIR": os.path.join(lib, "pipewire-0.3"),
           "PIPEWIRE_CONFIG_DIR": os.path.join(share, "pipewire"),
           "WIREPLUMBER_MODULE_DIR": os.path.join(lib, "wireplumber-0.4"),
           "WIREPLUMBER_CONFIG_DIR": os.path.join(share, "wireplumber"),
           "WIREPLUMBER_DATA_DIR": os.path.join(share, "wireplumber")}
    return env, os.path.join(prefix, "usr/bin"), os.path.join(lib, "alsa-lib")


class PipeWireServer(device_lost_test.PulseServer):
    """PipeWire, WirePlumber and the pulse server in `folder` (a short path: the sockets are
    in it), each writing to a log beside `log`; a null sink of each name in `sinks`, and for
    the PipeWire plugin a source over each sink's monitor ("NAME.input"), which that plugin
    records from."""

    def __init__(self, desktop, folder, sinks, log, plugin, files):
        env, binaries, self.plugins = files
        self.folder = folder
        self.plugin = plugin
        self.device = "default" if plugin == "pulse" else "pipewire"
        self.library_env = dict(env, PIPEWIRE_RUNTIME_DIR=folder)
        client_config = os.path.join(folder, "client.conf")
        with open(client_config, "w") as config:
            config.write("autospawn = no\n")
        self.client_env = dict(self.library_env,
                               PULSE_SERVER="unix:" + os.path.join(folder, "pulse", "native"),
                               PULSE_CLIENTCONFIG=client_config)
        server_env = dict(self.library_env, XDG_RUNTIME_DIR=folder, HOME=folder,
                          XDG_CONFIG_HOME=os.path.join(folder, "config"),
                          XDG_STATE_HOME=os.path.join(folder, "state"))
        pipewire = os.path.join(binaries, "pipewire")
        self.processes = []
        for argv, name in (([pipewire], "pipewire"),
                           ([os.path.join(binaries, "wireplumber")], "wireplumber"),
                           ([pipewire, "-c", "pipewire-pulse.conf"], "pipewire-pulse")):
            self.processes.append(desktop.launch(argv, env=server_env,
                                                 log=f"{os.path.splitext(log)[0]}-{name}.log"))
            if name == "pipewire":
                wait_for(lambda: os.path.exists(os.path.join(folder, "pipewire-0")), 15,
                         "PipeWire's socket")
        wait_for(lambda: self.pactl("info"), 15, "PipeWire's pulse server")
        for sink in sinks:
            self.pactl("load-module", "module-null-sink", "sink_name=" + sink)
            if plugin == "pipewire":
                self.pactl("load-module", "module-remap-source", f"master={sink}.monitor",
                           f"source_name={sink}.input")
        wait_for(lambda: all(self.sink_module(sink) for sink in sinks), 15,
                 "the null sinks")

    def alsa_config(self, sink):
        if self.plugin == "pulse":
            return super().alsa_config(sink)
        plugin = os.path.join(self.plugins, "libasound_module_pcm_pipewire.so")
        return (f'pcm_type.pipewire {{ lib "{plugin}" }}\n'
                f'pcm.!pipewire {{ type pipewire capture_node "{sink}.input" '
                f'playback_node "{sink}" }}\n')

    def recorder_env(self, sink):
        if self.plugin == "pulse":
            return super().recorder_env(sink)
        return self.client_env

    def unload(self, sink):
        for line in self.pactl("list", "short", "modules").splitlines():
            fields = line.split("\t")
            if len(fields) > 2 and fields[1] == "module-remap-source" and \
                    f"source_name={sink}.input" in fields[2].split():
                self.pactl("unload-module", fields[0])
        super().unload(sink)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class DeviceLostPipeWireTest(device_lost_test.DeviceLostTest):
    """Each case of each test once per plugin, all on one desktop: the accessibility bindings
    stay with the session bus of the first desktop of the process."""

    def setUp(self):
        super().setUp()
        self.files = pipewire_files()
        if self.files is None:
            self.skipTest("no PipeWire: neither installed nor PELTO_PIPEWIRE_PREFIX")

    def server(self, name, sinks):
        folder = tempfile.mkdtemp(prefix="pw-", dir=self.desktop.run_dir)
        return PipeWireServer(self.desktop, folder, sinks, self.path(name, "pipewire.log"),
                              self.plugin, self.files)

    def each_plugin(self, test_name):
        test = getattr(device_lost_test.DeviceLostTest, test_name)
        for plugin_name, self.plugin in PLUGINS:
            self.label = plugin_name + "-"
            with self.subTest(plugin_name):
                test(self)

    def test_a_take_whose_input_goes_away_ends_there_is_told_and_saved_as_far_as_it_got(self):
        self.each_plugin("test_a_take_whose_input_goes_away_"
                         "ends_there_is_told_and_saved_as_far_as_it_got")

    def test_a_play_whose_output_goes_away_ends_there_and_is_told(self):
        self.each_plugin("test_a_play_whose_output_goes_away_ends_there_and_is_told")


if __name__ == "__main__":
    e2e_case.main()
