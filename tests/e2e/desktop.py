"""A private desktop for end-to-end tests: an X server, a session bus with the
accessibility bus, and helpers to drive a program as a person would.

Controls are found and read through the accessibility tree (AT-SPI), the same tree a
screen reader uses; keys and clicks are real X input events (xdotool), so modality and
focus behave as they do for a user. Runs with Debian's /usr/bin/python3 (python3-pyatspi).
"""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
# The variables that point a sound client or server at a server, a configuration or plugins:
# the caller's, of the user's own session, which a test must neither reach nor disturb (as
# tests/support/private-session.sh drops them for the suites ctest runs).
SOUND_SESSION_PREFIXES = ("PULSE_", "PIPEWIRE_", "WIREPLUMBER_", "SPA_", "JACK_")


class Timeout(AssertionError):
    pass


def wait_for(predicate, timeout=10.0, what="condition", interval=0.05):
    """Polls until predicate() returns something truthy; returns it."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except Exception:  # the tree changes under us while windows come and go
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def without_sound_session(environ):
    """A copy of `environ` without the variables of SOUND_SESSION_PREFIXES."""
    return {name: value for name, value in environ.items()
            if not name.startswith(SOUND_SESSION_PREFIXES)}


def _children():
    """The processes whose parent is this one."""
    me, found = os.getpid(), []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                # The command name in parentheses may hold blanks; the parent follows it.
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == me:
            found.append(int(entry))
    return found


class Desktop:
    """`config`: the folder for XDG_CONFIG_HOME (the recorder's settings store); by default
    one inside the run folder. XDG_STATE_HOME (the recorder's take journals) is one inside
    the run folder too."""

    def __init__(self, run_dir=None, width=1024, height=768, config=None):
        self.run_dir = run_dir or tempfile.mkdtemp(prefix="pelto-e2e-")
        self.config = config or os.path.join(self.run_dir, "config")
        self.width, self.height = width, height
        self._processes = []
        self._bus_pid = None
        self.env = None
        self.display = None

    # -- lifetime -------------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        # The buses fork away from their starter; as their subreaper this process gets them
        # back as children, so that stop() can end them by their ids and wait for them.
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        runtime = os.path.join(self.run_dir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.makedirs(self.config, exist_ok=True)
        env = without_sound_session(os.environ)
        env.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=self.config,
                   XDG_STATE_HOME=os.path.join(self.run_dir, "state"), NO_AT_BRIDGE="0",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)

        read_fd, write_fd = os.pipe()
        # Without -noreset the server starts over each time its last client leaves (xdotool,
        # the accessibility bus's launcher), and a program connecting meanwhile is refused:
        # "could not connect to display".
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{self.width}x{self.height}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self._processes.append(xvfb)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        env["DISPLAY"] = self.display

        bus = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            env=env, capture_output=True, text=True, check=True).stdout.split()
        env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self._bus_pid = int(bus[1])
        self.env = env
        # The accessibility bus must be up before the program asks for it.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                       env=env, capture_output=True, check=True)
        os.environ.update(DISPLAY=env["DISPLAY"],
                          DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])
        import pyatspi  # after the bus address is known
        self.atspi = pyatspi

    def stop(self):
        """Ends every process of this desktop and waits for them; a second call does nothing."""
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._processes.clear()
        if self._bus_pid is not None:
            try:
                os.kill(self._bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self._bus_pid = None
            # The session bus and what it started (the accessibility bus launcher, its bus
            # and registry) end with it; whatever is still there after a while is ended.
            self._reap(signal.SIGTERM, 5.0)
            self._reap(signal.SIGKILL, 5.0)

    def _reap(self, last_resort, timeout):
        deadline = time.monotonic() + timeout
        while True:
            children = [pid for pid in _children() if not self._reaped(pid)]
            if not children:
                return
            if time.monotonic() > deadline:
                for pid in children:
                    try:
                        os.kill(pid, last_resort)
                    except ProcessLookupError:
                        pass
                return
            time.sleep(0.05)

    @staticmethod
    def _reaped(pid):
        try:
            return os.waitpid(pid, os.WNOHANG)[0] == pid
        except ChildProcessError:
            return True

    def launch(self, argv, env=None, cwd=None, log=None):
        """Starts a program on this desktop; returns its Popen. Its output goes to the file
        `log` when given (a pipe nobody reads fills up and stops a talkative program),
        otherwise to a pipe."""
        process_env = dict(self.env)
        process_env.update(env or {})
        output = open(log, "wb") if log else subprocess.PIPE
        try:
            process = subprocess.Popen(argv, env=process_env, cwd=cwd,
                                       stdout=output, stderr=subprocess.STDOUT)
        finally:
            if log:
                output.close()
        self._processes.append(process)
        return process

    # -- the accessibility tree ------------------------------------------------------
    def application(self, name, timeout=10.0, pid=None):
        """The application of that name; with `pid`, the one of that process, so that one
        that has just ended does not stand in for its successor."""
        def find():
            desktop = self.atspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                if app is not None and app.name == name and \
                        (pid is None or app.get_process_id() == pid):
                    return app
            return None
        return wait_for(find, timeout, f"application {name!r}")

    def windows(self, app):
        return [app.getChildAtIndex(i) for i in range(app.childCount)]

    def window(self, app, title, timeout=10.0):
        def find():
            for window in self.windows(app):
                if window is not None and window.name == title and self.showing(window):
                    return window
            return None
        return wait_for(find, timeout, f"window {title!r}")

    def showing(self, accessible):
        return accessible.getState().contains(self.atspi.STATE_SHOWING)

    def find(self, root, name=None, role=None):
        """The first descendant with that name and/or role name (breadth first)."""
        found = self.find_all(root, name, role)
        return found[0] if found else None

    def find_all(self, root, name=None, role=None):
        """Every descendant with that name and/or role name, breadth first, so that the
        controls of a window come in their order."""
        found, queue = [], [root]
        while queue:
            node = queue.pop(0)
            if node is None:
                continue
            if node is not root and (name is None or node.name == name) and \
                    (role is None or node.getRoleName() == role):
                found.append(node)
            queue.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        return found

    def control(self, root, name=None, role=None, timeout=5.0):
        return wait_for(lambda: self.find(root, name, role), timeout,
                        f"control name={name!r} role={role!r}")

    def text_of(self, accessible):
        """A label's caption or an edit box's contents, as the program shows them now."""
        try:
            text = accessible.queryText()
            return text.getText(0, text.characterCount)
        except NotImplementedError:
            # A label has no text interface; its caption is its name, which the client
            # library may have kept from an earlier look.
            accessible.clear_cache()
            return accessible.name

    def description_of(self, accessible):
        """An accessible description as the program gives it now, not as the client library
        kept it from an earlier look."""
        accessible.clear_cache()
        return accessible.description

    def checked(self, accessible):
        return accessible.getState().contains(self.atspi.STATE_CHECKED)

    # -- real input --------------------------------------------------------------------
    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True)

    def click(self, accessible):
        """A real pointer click in the middle of the control."""
        extents = accessible.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        self.click_at(extents.x + extents.width // 2, extents.y + extents.height // 2)

    def click_at(self, x, y):
        self.move_pointer(x, y)
        self.xdotool("click", "1")

    def move_pointer(self, x, y):
        """Moves the pointer and waits until it is there. xdotool's own wait takes some 15 s
        when the pointer is there already, as it is when a control comes back at the place
        where the last one was clicked."""
        where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env,
                               check=True, capture_output=True, text=True).stdout.split()
        if f"X={x}" not in where or f"Y={y}" not in where:
            self.xdotool("mousemove", "--sync", str(x), str(y))

    def key(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "30", text)

    def screenshot(self, path, accessible=None):
        """The screen, or the part that shows `accessible`, as a PNG."""
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                             capture_output=True, check=True).stdout
        crop = []
        if accessible is not None:
            e = accessible.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
            crop = ["-crop", f"{e.width}x{e.height}+{e.x}+{e.y}", "+repage"]
        subprocess.run(["convert", "xwd:-", *crop, path], input=xwd, check=True)
        return path

    def cleanup(self):
        """Removes the run folder, after stopping the desktop so that no bus writes into it
        again; safe inside or after the `with` block."""
        self.stop()
        shutil.rmtree(self.run_dir, ignore_errors=True)
