"""A capture source paced in real time: raw frames fed into a FIFO at 44100 frames a second,
for an ALSA virtual capture device whose `infile` is the FIFO (the device has no clock of
its own and would deliver a file as fast as it is read).

The device takes a read that comes up short as a whole period and leaves stale samples in
the rest, so every read must find a whole period waiting: the FIFO is fed one period of
stereo at a time, 1024 frames (4096 bytes, which a pipe takes in one piece), the period
the recorder asks for."""

import os
import threading
import time

CHUNK_BYTES = 4096


class PacedSource:
    def __init__(self, fifo, data, channels, rate=44100):
        self.fifo = fifo
        self._data = data
        self._frame_bytes = 2 * channels
        self._rate = rate
        self._stop = threading.Event()
        os.mkfifo(fifo)
        # Opened for reading too, so that opening it for reading never waits and a reader
        # that comes and goes (the library probing its devices) never breaks the pipe.
        self._fd = os.open(fifo, os.O_RDWR)
        self._thread = threading.Thread(target=self._feed, daemon=True)
        self._thread.start()

    def _feed(self):
        chunk = CHUNK_BYTES
        start, sent = time.monotonic(), 0
        while sent < len(self._data) and not self._stop.is_set():
            due = start + sent / self._frame_bytes / self._rate
            now = time.monotonic()
            if due > now:
                time.sleep(due - now)
            elif now - due > 0.05:
                # The pipe was full while nobody read it: go on at the pace from here, not
                # in a burst that catches up.
                start = now - sent / self._frame_bytes / self._rate
            os.write(self._fd, self._data[sent:sent + chunk])
            sent += chunk

    def close(self):
        self._stop.set()
        # Room in the pipe lets a write that waits for it through.
        os.set_blocking(self._fd, False)
        try:
            os.read(self._fd, 1 << 16)
        except BlockingIOError:
            pass
        self._thread.join(5)
        os.close(self._fd)
