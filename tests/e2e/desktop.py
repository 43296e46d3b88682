"""A private desktop for end-to-end tests: an X server, a session bus with the
accessibility bus, and helpers to drive a program as a person would.

Controls are found and read through the accessibility tree (AT-SPI), the same tree a
screen reader uses; keys and clicks are real X input events (xdotool), so modality and
focus behave as they do for a user. Runs with Debian's /usr/bin/python3 (python3-pyatspi).
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time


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


class Desktop:
    def __init__(self, run_dir=None, width=1024, height=768):
        self.run_dir = run_dir or tempfile.mkdtemp(prefix="pelto-e2e-")
        self.width, self.height = width, height
        self._processes = []
        self.env = None
        self.display = None

    # -- lifetime -------------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        runtime = os.path.join(self.run_dir, "runtime")
        config = os.path.join(self.run_dir, "config")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.makedirs(config, exist_ok=True)
        env = dict(os.environ)
        env.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=config, NO_AT_BRIDGE="0",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)

        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{self.width}x{self.height}x24", "-nolisten", "tcp"],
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
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        if getattr(self, "_bus_pid", None):
            try:
                os.kill(self._bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        # The accessibility bus launcher outlives the session bus otherwise.
        subprocess.run(["pkill", "-f", f"at-spi.*{self.run_dir}"], capture_output=True)

    def launch(self, argv, env=None, cwd=None):
        """Starts a program on this desktop; returns its Popen."""
        process_env = dict(self.env)
        process_env.update(env or {})
        process = subprocess.Popen(argv, env=process_env, cwd=cwd,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._processes.append(process)
        return process

    # -- the accessibility tree ------------------------------------------------------
    def application(self, name, timeout=10.0):
        def find():
            desktop = self.atspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                if app is not None and app.name == name:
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
        """The first descendant with that name and/or role name (depth first)."""
        stack = [root]
        while stack:
            node = stack.pop(0)
            if node is None:
                continue
            if (name is None or node.name == name) and \
                    (role is None or node.getRoleName() == role):
                if node is not root:
                    return node
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        return None

    def control(self, root, name=None, role=None, timeout=5.0):
        return wait_for(lambda: self.find(root, name, role), timeout,
                        f"control name={name!r} role={role!r}")

    def text_of(self, accessible):
        """A label's caption or an edit box's contents."""
        try:
            text = accessible.queryText()
            return text.getText(0, text.characterCount)
        except NotImplementedError:
            return accessible.name

    # -- real input --------------------------------------------------------------------
    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True)

    def click(self, accessible):
        """A real pointer click in the middle of the control."""
        extents = accessible.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        x = extents.x + extents.width // 2
        y = extents.y + extents.height // 2
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", "1")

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
        shutil.rmtree(self.run_dir, ignore_errors=True)
