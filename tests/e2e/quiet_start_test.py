"""A start writes none of the audio libraries' device probing to its output: on the machine's
own ALSA configuration, with a device of a card that is not there added so that ALSA has a
miss to tell on any machine, and a JACK server name that no server answers, the recorder's
output holds no line of ALSA's or JACK's, and it never starts a JACK server. With
PELTO_AUDIO_DEBUG=1 the same start writes both libraries' lines, which proves that the
probing ran and its lines were there to drop."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_case  # noqa: E402
from recorder import Recorder  # noqa: E402

MISSING_CARD = "PeltoNoSuchCard"
ALSA_LINE = re.compile(r"^ALSA lib ", re.MULTILINE)
ALSA_MISSING_CARD_LINE = re.compile(r"^ALSA lib .*" + MISSING_CARD, re.MULTILINE)
# What JACK's client library writes when no server answers.
JACK_LINE = re.compile(r"^(Cannot connect to server|jack server is not running|JackShm)",
                       re.MULTILINE)

# name, the debug variable's value, whether the libraries' lines are written
CASES = [
    ("no_debug_variable", "", False),
    ("debug_variable_set", "1", True),
]


class QuietStartTest(e2e_case.DesktopTestCase):
    def start_and_cancel(self, name, debug):
        """Starts the recorder until its window is through initialisation and cancels it;
        returns what it wrote and whether a JACK server was started."""
        home = self.path(name, "home", "")
        alsa_config = self.path(name, "asound.conf")
        with open(alsa_config, "w") as config:
            config.write(f'pcm.unplugged {{ type hw card "{MISSING_CARD}" }}\n')
        # JACK starts the server that ~/.jackdrc names; this one only leaves a mark.
        server_started = self.path(name, "jack-server-started")
        fake_server = self.path(name, "fake-jackd")
        with open(fake_server, "w") as script:
            script.write(f'#!/bin/sh\necho "$@" > "{server_started}"\n')
        os.chmod(fake_server, 0o755)
        with open(os.path.join(home, ".jackdrc"), "w") as jackdrc:
            jackdrc.write(fake_server + "\n")
        env = {"ALSA_CONFIG_PATH": "/usr/share/alsa/alsa.conf:" + alsa_config,
               "JACK_DEFAULT_SERVER": f"pelto-test-{os.getpid()}", "HOME": home,
               "PELTO_AUDIO_DEBUG": debug, "XDG_CONFIG_HOME": self.path(name, "config", "")}
        log = self.path(name, "recorder.log")
        recorder = Recorder(self.desktop, e2e_case.options.recorder,
                            ["a", "b", self.path(name, "take.wav"), "d"], env, log=log)
        self.assertEqual(recorder.cancel(), 0)
        with open(log, errors="replace") as output:
            return output.read(), os.path.exists(server_started)

    def test_the_libraries_probing_stays_out_of_the_output_unless_asked_for(self):
        for name, debug, libraries_told in CASES:
            with self.subTest(name):
                output, server_started = self.start_and_cancel(name, debug)
                print(f"{name}: {len(output.splitlines())} lines of output, "
                      f"{len(ALSA_LINE.findall(output))} of ALSA's, "
                      f"{len(JACK_LINE.findall(output))} of JACK's")
                self.assertFalse(server_started, "the start started a JACK server")
                if libraries_told:
                    self.assertRegex(output, ALSA_MISSING_CARD_LINE)
                    self.assertRegex(output, JACK_LINE)
                else:
                    self.assertNotRegex(output, ALSA_LINE)
                    self.assertNotRegex(output, JACK_LINE)


if __name__ == "__main__":
    e2e_case.main()
