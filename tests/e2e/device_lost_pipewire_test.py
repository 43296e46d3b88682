"""The cases of device_lost_test.py on PipeWire: a private PipeWire server with WirePlumber
and PipeWire's pulse server (sound_server.py), whatever server the machine would choose. The
recorder reaches it both ways a desktop gives: the ALSA pulse plugin over the pulse server
("default"), and PipeWire's own ALSA plugin ("pipewire").

The server is the machine's PipeWire, or the unpacked one PELTO_PIPEWIRE_PREFIX names (see
sound_server.py). Without either the cases are skipped."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import device_lost_test  # noqa: E402
import e2e_case  # noqa: E402
import sound_server  # noqa: E402

# name, the recorder's ALSA plugin: each case of each test runs with each
PLUGINS = [("pulse_plugin", "pulse"), ("pipewire_plugin", "pipewire")]


class DeviceLostPipeWireTest(device_lost_test.DeviceLostTest):
    """Each case of each test once per plugin, all on one desktop: the accessibility bindings
    stay with the session bus of the first desktop of the process."""

    kind = "pipewire"

    def setUp(self):
        super().setUp()
        missing = sound_server.missing_programs("pipewire")
        if missing:
            self.skipTest(f"no PipeWire: {', '.join(missing)} neither installed nor under "
                          "the unpacked PipeWire PELTO_PIPEWIRE_PREFIX names")
        if sound_server.pipewire_alsa_plugin() is None:
            self.skipTest("no PipeWire ALSA plugin (pipewire-alsa); PELTO_PIPEWIRE_PREFIX "
                          "may name an unpacked one")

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
