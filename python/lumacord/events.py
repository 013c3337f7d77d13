"""What the cameras report, as events, and the streams that deliver them."""

from __future__ import annotations

import queue
import time
from dataclasses import dataclass
from typing import Callable, Iterator, Optional


@dataclass(frozen=True)
class Event:
    """Something a camera reported; ``camera_id`` names the camera."""

    camera_id: str


@dataclass(frozen=True)
class CameraConnected(Event):
    """A camera connected (at the start, or after it was plugged in)."""


@dataclass(frozen=True)
class CameraDisconnected(Event):
    """A camera went away or was disconnected."""


@dataclass(frozen=True)
class PictureAdded(Event):
    """The camera has a new picture. ``path`` is the file it was downloaded
    to when automatic download is on (the camera's latest download), else
    None."""

    path: Optional[str]


@dataclass(frozen=True)
class PropertyChanged(Event):
    """A setting changed on the camera (a dial turned, a value the host set
    was taken): ``code`` is the device property's code, ``name`` its name in
    the property table (the code in hex when the table does not know it)."""

    code: int
    name: str


class EventStream(Iterator[Event]):
    """The events from the moment the stream was made, in the order they came.

    Iterating waits up to ``timeout`` seconds (None: without limit) for each
    next event and ends when none came in that time, or when the stream or
    the manager was closed. Close a stream that is no longer read (or use it
    as a context manager): an open one keeps every event."""

    _CLOSED = object()

    def __init__(self, unsubscribe: Callable[["EventStream"], None], timeout: Optional[float]) -> None:
        self._queue: "queue.Queue[object]" = queue.Queue()
        self._unsubscribe = unsubscribe
        self._timeout = timeout
        self._closed = False

    def put(self, event: Event) -> None:
        """Delivers an event (the manager's host thread calls it)."""
        self._queue.put(event)

    def end(self) -> None:
        """Ends the stream once the events already delivered are read."""
        self._queue.put(self._CLOSED)

    def get(self, timeout: Optional[float] = None) -> Optional[Event]:
        """The next event, waiting up to timeout seconds; None when none came
        in time or the stream ended."""
        if self._closed:
            return None
        try:
            item = self._queue.get(timeout=timeout)
        except queue.Empty:
            return None
        if item is self._CLOSED:
            self.close()
            return None
        assert isinstance(item, Event)
        return item

    def wait_for(
        self, predicate: Callable[[Event], bool], timeout: Optional[float] = None
    ) -> Optional[Event]:
        """The first event for which predicate is true (the events before it are
        dropped), or None when none came within timeout seconds in all."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            left = None if deadline is None else max(0.0, deadline - time.monotonic())
            event = self.get(left)
            if event is None or predicate(event):
                return event

    def __iter__(self) -> "EventStream":
        return self

    def __next__(self) -> Event:
        event = self.get(self._timeout)
        if event is None:
            self.close()
            raise StopIteration
        return event

    @property
    def closed(self) -> bool:
        """True once the stream was closed or reached its end."""
        return self._closed

    def close(self) -> None:
        """Stops collecting events. Idempotent."""
        if not self._closed:
            self._closed = True
            self._unsubscribe(self)

    def __enter__(self) -> "EventStream":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()
