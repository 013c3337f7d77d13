"""Live view as a context manager that yields JPEG frames."""

from __future__ import annotations

import ctypes
import time
from ctypes import c_uint8, c_uint32
from typing import TYPE_CHECKING, Any, Iterator, Optional

from .errors import CameraTimeout

if TYPE_CHECKING:
    from .camera import Camera

# The largest frame read; a bigger one is taken for no frame.
MAX_FRAME_BYTES = 4 << 20


class LiveView(Iterator[bytes]):
    """Runs live view on a camera while the ``with`` block lasts.

    The camera's thread keeps the newest frame; iterating reads it every
    ``poll_interval`` seconds and yields each frame that differs from the one
    before (JPEG bytes). A frame that does not come within ``frame_timeout``
    seconds raises :class:`CameraTimeout`."""

    def __init__(self, camera: "Camera", poll_interval: float, frame_timeout: float = 10.0) -> None:
        self._camera = camera
        self._poll_interval = poll_interval
        self.frame_timeout = frame_timeout
        self._buffer = (c_uint8 * MAX_FRAME_BYTES)()
        self._last: Optional[bytes] = None
        self._running = False

    def __enter__(self) -> "LiveView":
        self.start()
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()

    def start(self) -> None:
        """Starts live view on the camera (LiveView(id, true))."""
        self._camera._run("starting live view", lambda lib, m, id: lib.lumacord_live_view(m, id, 1))
        self._running = True

    def stop(self) -> None:
        """Stops live view on the camera. Idempotent."""
        if self._running:
            self._running = False
            self._camera._run("stopping live view", lambda lib, m, id: lib.lumacord_live_view(m, id, 0))

    def latest(self) -> Optional[bytes]:
        """The newest frame the camera delivered, or None when there is none yet."""
        buffer = self._buffer
        size = c_uint32(0)

        def read(lib: Any, m: Any, id: bytes) -> Optional[bytes]:
            if not lib.lumacord_get_live_view_image_data(m, id, buffer, MAX_FRAME_BYTES, ctypes.byref(size)):
                return None
            return ctypes.string_at(buffer, size.value)

        return self._camera._manager._call(read, self._camera.id)

    def next_frame(self, timeout: Optional[float] = None) -> bytes:
        """The next new frame, waiting up to timeout seconds (``frame_timeout`` when None)."""
        limit = self.frame_timeout if timeout is None else timeout
        deadline = time.monotonic() + limit
        while True:
            frame = self.latest()
            if frame is not None and frame != self._last:
                self._last = frame
                return frame
            if time.monotonic() >= deadline:
                raise CameraTimeout(f"{self._camera.id}: no live-view frame within {limit} s", self._camera.id)
            time.sleep(self._poll_interval)

    def __iter__(self) -> "LiveView":
        return self

    def __next__(self) -> bytes:
        if not self._running:
            raise StopIteration
        return self.next_frame()
