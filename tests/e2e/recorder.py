"""The recorder on a private desktop: its virtual sound devices, its settings store, the
steps a person takes in its two windows, and the main job as one scripted session.

Shared by the end-to-end tests and by scripts/run.sh (through session.py) on a machine
without a display.
"""

import os
import sqlite3
import subprocess

from desktop import Timeout, wait_for

SAMPLE_RATE = 44100
STATUS_TEXTS = ("Stopped", "Recording", "Playing", "Waiting for sound")
# Starting the program loads the audio library and probes every device; generous, since
# the suites run side by side.
START_TIMEOUT = 30.0
# A window that is to show is looked for this long: enough for a loaded 2-core machine.
SHOWS_WITHIN = 10.0
# The Setup window shows during the recorder window's initialisation, before the status line
# reads "Stopped". At 16 first starts the accessibility tree reported it at most 0.011 s
# after "Stopped", half of them with the recorder pinned to two cores that four busy loops
# kept loaded. A Setup window that has not shown half a second after "Stopped" does not show.
SETUP_APPEARS_WITHIN = 0.5
# The window refreshes twice a second; one that has not refreshed within this long hangs.
REFRESH_WITHIN = 10.0


# -- virtual sound devices ---------------------------------------------------------------
def write_signal(tool, path, kind, channels, frames, parameter):
    """A raw 16-bit signal through the pelto_alsa_devices tool: "ramp" from `parameter`, or
    "sines" at `parameter` Hz and its multiples. Returns the path."""
    subprocess.run([tool, "signal", kind, str(channels), str(frames), path, str(parameter)],
                   check=True)
    return path


def write_devices(tool, folder, captures):
    """ALSA virtual devices in `folder`: a capture device per (name, raw file) of `captures`
    ("source" is the default device's capture side) and a sink that keeps what is played.
    Returns the value for ALSA_CONFIG_PATH."""
    os.makedirs(folder, exist_ok=True)
    argv = [tool, "config", folder]
    for name, infile in captures:
        argv += [name, infile]
    return subprocess.run(argv, check=True, capture_output=True, text=True).stdout.strip()


# -- the settings store --------------------------------------------------------------------
DEVICE_KEY = ("SOFTWARE", "Pelto", "Setup", "UserSetup")
LOCAL_MACHINE_ID = 1  # the fixed id of HKEY_LOCAL_MACHINE in the store


def stored_device_values(config_home):
    """The values of the device key in the store under XDG_CONFIG_HOME `config_home`, as
    {name: (registry type, bytes)}; None when the store or the key is missing."""
    path = os.path.join(config_home, "pelto", "registry.db")
    if not os.path.exists(path):
        return None
    with sqlite3.connect(path) as db:
        key = LOCAL_MACHINE_ID
        for name in DEVICE_KEY:
            row = db.execute("SELECT id FROM registry_keys WHERE parent = ? AND name = ?",
                             (key, name)).fetchone()
            if row is None:
                return None
            key = row[0]
        rows = db.execute("SELECT name, type, data FROM registry_values WHERE parent = ?",
                          (key,)).fetchall()
    return {name: (kind, bytes(data)) for name, kind, data in rows}


OPTIONS_KEY = ("SOFTWARE", "Pelto", "Setup", "UserOptions")
REG_SZ = 1


def store_options(config_home, **values):
    """Stores recorder options in the store under XDG_CONFIG_HOME `config_home` as the Options
    window keeps them: one text value each (ShowInputLevel="0", StartOnSound="1", ...). The
    store must exist (a first start made it) and no recorder may run."""
    path = os.path.join(config_home, "pelto", "registry.db")
    with sqlite3.connect(path) as db:
        key = LOCAL_MACHINE_ID
        for name in OPTIONS_KEY:
            row = db.execute("SELECT id FROM registry_keys WHERE parent = ? AND name = ?",
                             (key, name)).fetchone()
            key = row[0] if row else db.execute(
                "INSERT INTO registry_keys (parent, name) VALUES (?, ?)", (key, name)).lastrowid
        for name, value in values.items():
            db.execute("INSERT OR REPLACE INTO registry_values (parent, name, type, data) "
                       "VALUES (?, ?, ?, ?)", (key, name, REG_SZ, str(value).encode() + b"\0"))


# -- the WAV file ----------------------------------------------------------------------------
def wav_data(path):
    """The samples of a WAV file the recorder wrote, as bytes, with (channels, rate, bits);
    fails unless the file is one 44-byte PCM header followed by the data."""
    with open(path, "rb") as wav:
        content = wav.read()
    header, data = content[:44], content[44:]

    def number(offset, size):
        return int.from_bytes(header[offset:offset + size], "little")

    if len(header) < 44 or header[0:4] != b"RIFF" or header[8:16] != b"WAVEfmt " or \
            header[36:40] != b"data":
        raise AssertionError(f"{path} does not start with a 44-byte PCM WAV header")
    if number(4, 4) != len(content) - 8 or number(40, 4) != len(data) or number(20, 2) != 1:
        raise AssertionError(f"{path}: the header's sizes or format do not match the file")
    return data, (number(22, 2), number(24, 4), number(34, 2))


def first_difference(a, b):
    """The index of the first 16-bit sample in which two byte strings differ, or None."""
    for index in range(0, min(len(a), len(b)) - 1, 2):
        if a[index:index + 2] != b[index:index + 2]:
            return index // 2
    return None if len(a) == len(b) else min(len(a), len(b)) // 2


# -- one run of the program ---------------------------------------------------------------------
class Recorder:
    """One run of the recorder, started as a host starts it, with `params` as its arguments."""

    def __init__(self, desktop, binary, params, env=None, cwd=None, log=None):
        self.desktop = desktop
        self.process = desktop.launch([binary, *params], env=env, cwd=cwd, log=log)
        try:
            self.app = desktop.application("pelto", START_TIMEOUT, pid=self.process.pid)
            self.window = desktop.window(self.app, "Pelto", START_TIMEOUT)
            # The status line reads "Stopped" once initialisation is through.
            self.status = desktop.control(self.window, "Stopped", "label", START_TIMEOUT)
        except Exception:
            if self.process.poll() is not None:
                raise RuntimeError(f"the recorder ended with {self.process.returncode} "
                                   f"before its window showed; see {log}")
            raise

    def control(self, name, role=None):
        return self.desktop.control(self.window, name, role)

    def status_text(self):
        return self.desktop.text_of(self.status)

    # -- the Setup window --
    def setup_window(self, timeout=SHOWS_WITHIN):
        """The Setup window once it shows; None when it has not shown within `timeout`."""
        def showing():
            for window in self.desktop.windows(self.app):
                if window is not None and window.name == "Setup" and self.desktop.showing(window):
                    return window
            return None
        try:
            return wait_for(showing, timeout, "the Setup window")
        except Timeout:
            return None

    def no_setup_window(self):
        """Whether the Setup window stays hidden: it is looked for as long as it takes to
        show."""
        return self.setup_window(SETUP_APPEARS_WITHIN) is None

    def device_lists(self):
        """The Setup window's two lists, input first."""
        setup = self.desktop.window(self.app, "Setup")
        lists = wait_for(lambda: self.desktop.find_all(setup, role="combo box"),
                         what="the lists of the Setup window")
        if len(lists) != 2:
            raise AssertionError(f"the Setup window has {len(lists)} lists, not 2")
        return lists

    def pick_device(self, device_list, name):
        """Opens the list with its arrow and clicks the item `name`, as a person does."""
        desktop = self.desktop
        extents = device_list.queryComponent().getExtents(desktop.atspi.DESKTOP_COORDS)
        desktop.click_at(extents.x + extents.width - 6, extents.y + extents.height // 2)
        item = wait_for(lambda: next(
            (i for i in desktop.find_all(device_list, name, "list item") if desktop.showing(i)),
            None), what=f"the item {name!r} in the open list")
        desktop.click(item)
        field = desktop.control(device_list, role="text")
        wait_for(lambda: desktop.text_of(field) == name, what=f"{name!r} chosen in the list")

    def press_setup_ok(self):
        setup = self.desktop.window(self.app, "Setup")
        self.desktop.click(self.desktop.control(setup, "OK", "push button"))
        wait_for(lambda: not self.desktop.showing(setup), what="the Setup window to hide")

    def choose_devices(self, input_name, output_name):
        """Picks the devices in the Setup window (None leaves a list alone) and presses OK."""
        for device_list, name in zip(self.device_lists(), (input_name, output_name)):
            if name is not None:
                self.pick_device(device_list, name)
        self.press_setup_ok()

    # -- message boxes --
    def showing_message(self):
        """The message box showing now, as (its window, its text); None when none shows."""
        for window in self.desktop.windows(self.app):
            if window is None or window.name in ("Pelto", "Setup") or \
                    not self.desktop.showing(window):
                continue
            texts = [self.desktop.text_of(label)
                     for label in self.desktop.find_all(window, role="label")]
            text = next((text for text in texts if text), None)
            if text:
                return window, text
        return None

    def message(self, timeout=10.0):
        """The message box once it shows, as (its window, its text)."""
        return wait_for(self.showing_message, timeout, "a message box")

    def answer_message(self, box):
        """Clicks the box's OK button and waits for the box to go."""
        self.desktop.click(self.desktop.control(box, "OK", "push button"))
        wait_for(lambda: not self.desktop.showing(box), what="the message box to close")

    # -- the recorder window --
    def set_max_seconds(self, seconds):
        """Clicks into Max Seconds and types the number over what it holds.

        Typed as a refresh writes it back, so that the text waited for stays: a refresh
        would turn a typed "08" into "8", and a wait for "08" could miss it."""
        text = str(seconds)
        if text != str(int(text)):
            raise ValueError(f"{text!r} is not as a refresh writes it back; see wait_for_refresh")
        box = self.control("Max Seconds", "text")
        self.desktop.click(box)
        self.desktop.key("ctrl+a")
        self.desktop.type(text)
        wait_for(lambda: self.desktop.text_of(box) == text, what=f"Max Seconds to read {text}")

    def choose_channels(self, caption):
        """Clicks "Mono" or "Stereo"."""
        button = self.control(caption)
        self.desktop.click(button)
        wait_for(lambda: self.desktop.checked(button), what=f"{caption} to be checked")

    def press(self, caption):
        self.desktop.click(self.control(caption, "push button"))

    def wait_for_refresh(self, timeout=REFRESH_WITHIN):
        """Waits until the window has refreshed since this call.

        Every refresh reads Max Seconds and writes it back, which turns a typed "04" into
        "4". So the number one above the box's is typed with a leading zero: the box cannot
        read it without the zero before the typing, and once it does, a refresh has come
        after the typing. No later refresh changes it back, so the wait cannot miss it.
        """
        box = self.control("Max Seconds", "text")
        number = str(int(self.desktop.text_of(box)) + 1)
        self.desktop.click(box)
        self.desktop.key("ctrl+a")
        self.desktop.type("0" + number)
        wait_for(lambda: self.desktop.text_of(box) == number, timeout,
                 f'a refresh of the window to turn a typed "0{number}" into "{number}"')

    def wait_for_take_to_end(self, timeout=30.0):
        """After Record: waits until the status line says that the take has ended.

        The virtual devices deliver a take faster than real time, so "Recording" may never
        show, and "Stopped" alone would not tell whether a refresh has looked since Record.
        Once a refresh has come after Record, "Stopped" means that the take has ended.
        """
        self.wait_for_refresh()
        wait_for(lambda: self.status_text() == "Stopped", timeout,
                 "the status line to read \"Stopped\"")

    def wait_for_exit(self, timeout=15.0):
        return wait_for(lambda: self.process.poll() is not None, timeout,
                        "the recorder to end") and self.process.returncode

    def save_and_go(self):
        """Presses "Save & Go"; returns the exit status once the process has ended."""
        self.press("Save & Go")
        return self.wait_for_exit()

    def cancel(self):
        self.press("Cancel")
        return self.wait_for_exit()


def record_and_save(recorder, seconds, channels, screenshot=None):
    """The main job as a person does it: types the seconds into Max Seconds, picks "Mono"
    or "Stereo", presses Record, waits for the take to fill up and "Save & Go". Keeps a
    screenshot of the window with its take, before "Save & Go", at `screenshot`. Returns the
    exit status."""
    recorder.set_max_seconds(seconds)
    recorder.choose_channels(channels)
    recorder.press("Record")
    recorder.wait_for_take_to_end()
    if screenshot:
        recorder.desktop.screenshot(screenshot, recorder.window)
    return recorder.save_and_go()
