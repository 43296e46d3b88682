"""A capture source paced in real time: raw frames fed into a FIFO at 44100 frames a second,
for an ALSA virtual capture device whose `infile` is the FIFO (the device has no clock of
its own and would deliver a file as fast as it is read).

The device takes a read that comes up short as a whole period and leaves stale samples in
the rest, so every read must find a whole period waiting: the FIFO is fed one period of
stereo at a time, 1024 frames (4096 bytes, which a pipe takes in one piece), the period
the recorder asks for, and kept LEAD_SECONDS ahead of the pace. The device reads by its own
clock, as much as that says is due, which need not be a whole number of the feed's pieces:
without the lead, a feed that a busy machine holds back a moment leaves it short.

A test can hold the feed (`hold_after`): the device's reads then wait, and a take stays as
long as it is, still recording, until `resume`.

With `lead_in`, the feed is silence, at the same pace and without end, until `release`; the
data follows. A reader before the one the test means (the recorder's input monitoring) then
takes silence alone, and the data starts only once the test knows who reads it."""

import os
import threading
import time

CHUNK_BYTES = 4096
LEAD_SECONDS = 0.3


class PacedSource:
    def __init__(self, fifo, data, channels, rate=44100, lead_in=False):
        self.fifo = fifo
        self._data = data
        self._frame_bytes = 2 * channels
        self._rate = rate
        self._stop = threading.Event()
        self._held = threading.Condition()
        self._sent = 0
        self._hold_at = None
        self._leading = lead_in
        os.mkfifo(fifo)
        # Opened for reading too, so that opening it for reading never waits and a reader
        # that comes and goes (the library probing its devices) never breaks the pipe.
        self._fd = os.open(fifo, os.O_RDWR)
        self._thread = threading.Thread(target=self._feed, daemon=True)
        self._thread.start()

    def _feed(self):
        chunk = CHUNK_BYTES
        start = time.monotonic()
        written = 0  # bytes into the FIFO, the lead-in's silence included: the pace's count
        while not self._stop.is_set():
            with self._held:
                self._held.wait_for(lambda: self._hold_at is None or
                                    self._sent < self._hold_at or self._stop.is_set())
                leading = self._leading
                sent = self._sent
            if self._stop.is_set() or (not leading and sent >= len(self._data)):
                break
            due = start + written / self._frame_bytes / self._rate - LEAD_SECONDS
            now = time.monotonic()
            if due > now:
                time.sleep(due - now)
            elif now - due > 0.05:
                # The pipe was full while nobody read it: go on at the pace from here, not
                # in a burst that catches up.
                start = now - written / self._frame_bytes / self._rate + LEAD_SECONDS
            os.write(self._fd, bytes(chunk) if leading else self._data[sent:sent + chunk])
            written += chunk
            if not leading:
                with self._held:
                    self._sent = sent + chunk

    def hold_after(self, seconds):
        """Stops the feed once `seconds` more of the signal have gone into the FIFO (to the
        chunk), until resume(). What the FIFO held before comes through too."""
        with self._held:
            self._hold_at = self._sent + int(seconds * self._rate) * self._frame_bytes

    def release(self):
        """Ends the lead-in: the data follows the silence fed so far."""
        with self._held:
            self._leading = False

    def resume(self):
        with self._held:
            self._hold_at = None
            self._held.notify_all()

    def close(self):
        self._stop.set()
        with self._held:
            self._held.notify_all()
        # Room in the pipe lets a write that waits for it through.
        os.set_blocking(self._fd, False)
        try:
            os.read(self._fd, 1 << 16)
        except BlockingIOError:
            pass
        self._thread.join(5)
        os.close(self._fd)
