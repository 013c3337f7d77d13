"""What is on a camera's cards: its objects (files and folders) and the
listing that reads them page by page."""

from __future__ import annotations

import ctypes
import datetime
from ctypes import c_size_t, c_void_p
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Iterator, List, Optional, Sequence, Union

from . import _native
from .errors import ClosedError

if TYPE_CHECKING:
    from .camera import Camera

ROOT = _native.PARENT_ROOT
"""``Camera.files(folder=ROOT)``: the objects at a storage's root only."""

FOLDER_FORMAT = _native.FORMAT_ASSOCIATION
"""The object format of a folder (Association)."""


def _time(present: int, fields: Sequence[int]) -> Optional[datetime.datetime]:
    # SYSTEMTIME: year, month, day of week, day, hour, minute, second, ms.
    if not present:
        return None
    year, month, _, day, hour, minute, second, ms = fields
    try:
        return datetime.datetime(year, month, day, hour, minute, second, ms * 1000)
    except ValueError:
        return None


@dataclass(frozen=True)
class CardObject:
    """A file or folder on a card (its ObjectInfo dataset).

    ``handle`` names it to the camera while the session lasts; ``parent``
    is its folder's handle (0 at the root). ``size`` is in bytes, 0xFFFFFFFF
    standing for 4 GiB or more. ``captured`` and ``modified`` are the
    camera's clock times (naive datetimes), None when it gave none.
    ``width`` and ``height`` are the image's pixels, 0 where not given.
    ``name`` is the camera's file name: outside input, never to be used as
    a path unchanged (:meth:`Camera.download` makes it safe)."""

    handle: int
    name: str
    size: int
    format: int
    captured: Optional[datetime.datetime]
    modified: Optional[datetime.datetime]
    parent: int
    storage: int
    protected: bool
    width: int
    height: int
    thumbnail_size: int = 0

    @property
    def is_folder(self) -> bool:
        """True for a folder: list what it holds with ``Camera.files(folder=obj)``."""
        return self.format == FOLDER_FORMAT

    @classmethod
    def from_record(cls, record: _native.ObjectInfo) -> "CardObject":
        return cls(
            handle=record.handle,
            name=_native.decode(record.name),
            size=record.size,
            format=record.format,
            captured=_time(record.hasCaptureTime, record.captureTime),
            modified=_time(record.hasModificationTime, record.modificationTime),
            parent=record.parent,
            storage=record.storageId,
            protected=record.protectionStatus != 0,
            width=record.imageWidth,
            height=record.imageHeight,
            thumbnail_size=record.thumbSize,
        )


ObjectRef = Union[CardObject, int]


def handle_of(obj: ObjectRef) -> int:
    """The object handle of a CardObject, or the handle itself."""
    return obj.handle if isinstance(obj, CardObject) else int(obj)


class ObjectListing(Iterator[CardObject]):
    """A card's objects read ``page_size`` at a time as iteration asks for
    them, so that the first comes at once on a card of thousands.

    It holds the library's listing handle (the camera's handle list, no
    camera resource); the handle is freed when the listing is exhausted,
    closed (:meth:`close`), left as a context manager or collected.
    Objects the camera deleted meanwhile are passed over (:attr:`gone`
    counts them); a failed read raises :class:`CameraError` and the listing
    stays where it was."""

    def __init__(self, camera: "Camera", handle: c_void_p, count: int, page_size: int) -> None:
        # Made by Camera.files, which opened the handle (on the host thread)
        # and hands it over.
        self._camera = camera
        self._handle: Optional[c_void_p] = handle
        self._entries = (_native.ObjectInfo * page_size)()
        self._page: List[CardObject] = []
        self._count = count
        self._gone = 0

    @property
    def count(self) -> int:
        """How many objects the camera listed (folders included)."""
        return self._count

    @property
    def gone(self) -> int:
        """Objects listed that the camera no longer had when they were read
        (so far; kept once the listing is freed)."""
        lib = _native.library()

        def read() -> int:
            if self._handle is not None:
                self._gone = lib.lumacord_object_listing_gone(self._handle)
            return self._gone

        return self._gone if self._handle is None else self._camera._manager._on_host(read)

    def __iter__(self) -> "ObjectListing":
        return self

    def __next__(self) -> CardObject:
        if not self._page:
            if self._handle is None:
                raise StopIteration
            self._page = self._read_page()
            if not self._page:
                self.close()
                raise StopIteration
        return self._page.pop(0)

    def _read_page(self) -> List[CardObject]:
        entries = self._entries

        def read(lib: Any, m: Any, id: bytes) -> Optional[List[CardObject]]:
            if self._handle is None:  # closed by another thread meanwhile
                return []
            count = c_size_t(0)
            if not lib.lumacord_read_object_listing(m, id, self._handle, entries, len(entries), ctypes.byref(count)):
                return None
            return [CardObject.from_record(entries[i]) for i in range(count.value)]

        return self._camera._value("reading the card's objects", read)

    def close(self) -> None:
        """Frees the listing. Idempotent; iterating afterwards ends at once.
        The free runs on the host thread, after a page another thread is
        reading."""
        self._page = []
        if self._handle is None:
            return
        try:
            self._camera._manager._on_host(self._free)
        except ClosedError:
            # The host thread has ended (the manager closed): no call of
            # the library's can use the listing any more.
            self._free()

    def _free(self) -> None:
        handle, self._handle = self._handle, None
        if handle is not None:
            lib = _native.library()
            self._gone = lib.lumacord_object_listing_gone(handle)
            lib.lumacord_object_listing_free(handle)

    def __enter__(self) -> "ObjectListing":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        # Whatever thread the collector runs on, and without the host
        # thread: a host call in flight holds the listing (its function
        # refers to it), so none can be using the handle now, and a
        # finaliser must not wait for the host thread (it may run where
        # that thread's lock is held). Freeing takes no camera resource.
        if getattr(self, "_handle", None) is not None:
            self._free()
