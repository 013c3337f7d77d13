"""One connected camera, as a Manager hands it out."""

from __future__ import annotations

import ctypes
import enum
import os
from ctypes import c_int, c_size_t, c_uint8, c_uint16
from pathlib import Path
from typing import TYPE_CHECKING, Any, Callable, List, Optional, Union

from . import _native
from .cards import CardObject, ObjectListing, ObjectRef, handle_of
from .errors import CameraTimeout
from .events import Event, PictureAdded
from .liveview import LiveView
from .settings import (
    PropertyDescription,
    PropertyName,
    describe,
    format_value,
    property_code,
    property_name,
)
from .status import Battery, Exposure, RecordingMedium, Storage
from .wireless import ResponderConfig, WirelessProfile

if TYPE_CHECKING:
    from .manager import Manager

PathLike = Union[str, "os.PathLike[str]"]


class FileNames(enum.Enum):
    """How downloads are named: after the camera's file name, or by UTC date and time."""

    CAMERA = "camera"
    TIME = "time"


class CameraMode(enum.IntEnum):
    """Who controls the camera (SetCameraMode)."""

    CAMERA = 0
    HOST = 1


class Camera:
    """A camera of a :class:`Manager`: its status, capture, downloads, live
    view, settings, wireless profiles and what is on its cards.

    Every method runs on the manager's host thread and may be called from
    any thread; a failed command raises :class:`CameraError` with the
    device's error code and the camera's response code."""

    def __init__(self, manager: "Manager", camera_id: str, name: str) -> None:
        self._manager = manager
        self.id = camera_id
        """The device ID, the camera's key in the manager."""
        self.name = name
        """The device's name as the platform lists it."""
        self._model: Optional[str] = None

    def __repr__(self) -> str:
        return f"<lumacord.Camera {self.id!r} model={self.model!r}>"

    # ---- plumbing -----------------------------------------------------------

    def _run(self, step: str, call: Callable[[Any, Any, bytes], int]) -> None:
        """Runs call(lib, manager, id) on the host thread; raises CameraError
        with the camera's error detail when it returns 0."""
        self._manager._command(self.id, step, call)

    def _value(self, step: str, call: Callable[[Any, Any, bytes], Any]) -> Any:
        """Like _run for a call that returns a value, None meaning failure."""
        return self._manager._query(self.id, step, call)

    # ---- who the camera is --------------------------------------------------

    @property
    def model(self) -> str:
        """The model's name (GetModelName)."""
        if self._model is None:
            self._model = self._value(
                "reading the model name", lambda lib, m, id: _native.read_text(lib.lumacord_get_model_name, m, id)
            )
        return self._model

    @property
    def image_comment(self) -> str:
        """The comment the camera writes into its pictures (GetImageComment)."""
        return self._value(
            "reading the image comment", lambda lib, m, id: _native.read_text(lib.lumacord_get_image_comment, m, id)
        )

    # ---- status ------------------------------------------------------------

    @property
    def exposure(self) -> Exposure:
        """The exposure settings with power and media state (GetExposureInfo)."""
        record = _native.ExposureInfo()
        self._run(
            "reading the exposure information",
            lambda lib, m, id: lib.lumacord_get_exposure_info(m, id, ctypes.byref(record)),
        )
        return Exposure.from_record(record)

    @property
    def battery(self) -> Battery:
        """The battery level and external power (GetBatteryStatus)."""
        level, external = c_uint8(), c_uint8()
        self._run(
            "reading the battery status",
            lambda lib, m, id: lib.lumacord_get_battery_status(m, id, ctypes.byref(level), ctypes.byref(external)),
        )
        return Battery(level.value, external.value != 0)

    @property
    def storage(self) -> List[Storage]:
        """The cards in the camera, up to two (GetStorageInfo); empty without a card."""
        first, second = _native.StorageInfo(), _native.StorageInfo()
        self._run(
            "reading the card information",
            lambda lib, m, id: lib.lumacord_get_storage_info(m, id, ctypes.byref(first), ctypes.byref(second)),
        )
        # The library zeroes both records first: a card has a storage type.
        return [Storage.from_record(r) for r in (first, second) if r.wStorageType != 0]

    @property
    def shots_remaining(self) -> int:
        """How many more pictures fit (GetExposuresRemaining)."""
        remaining = c_int()
        self._run(
            "reading the shots remaining",
            lambda lib, m, id: lib.lumacord_get_exposures_remaining(m, id, ctypes.byref(remaining)),
        )
        return remaining.value

    def set_camera_mode(self, mode: CameraMode) -> None:
        """Gives control to the camera or to the host (SetCameraMode)."""
        self._run("setting the camera mode", lambda lib, m, id: lib.lumacord_set_camera_mode(m, id, int(mode)))

    def set_recording_medium(self, medium: RecordingMedium) -> None:
        """Records new pictures on the card or in the camera's memory (SetRecordingMedia)."""
        self._run(
            "setting the recording medium", lambda lib, m, id: lib.lumacord_set_recording_media(m, id, int(medium))
        )

    # ---- pictures ----------------------------------------------------------

    def auto_download(
        self, folder: Optional[PathLike], *, delete_after: bool = False, names: FileNames = FileNames.CAMERA
    ) -> None:
        """Downloads every new picture into folder (made if missing), deleting it
        on the camera when delete_after; None turns automatic download off.
        Each download is announced as a :class:`PictureAdded` event with its
        path (``Manager.events()``, ``Manager.add_listener``)."""
        if folder is None:
            self._run(
                "turning automatic download off", lambda lib, m, id: lib.lumacord_change_auto_download_mode(m, id, 0)
            )
            return
        path = os.path.abspath(os.fspath(folder))
        os.makedirs(path, exist_ok=True)
        encoded = _native.encode(path)
        self._run(
            "choosing the file names",
            lambda lib, m, id: lib.lumacord_set_download_file_type(m, id, int(names is FileNames.TIME)),
        )
        self._run(
            "turning automatic download on",
            lambda lib, m, id: lib.lumacord_set_auto_download(m, id, encoded, int(delete_after)),
        )

    def capture(
        self,
        download_to: Optional[PathLike] = None,
        *,
        timeout: float = 30.0,
        delete_after: bool = False,
        names: FileNames = FileNames.CAMERA,
    ) -> List[str]:
        """Takes a picture (TakePicture; the library releases the shutter of
        every connected camera and waits for this one).

        With download_to, the picture is downloaded into that folder and the
        paths of the files that came with it (two for RAW + JPEG) are
        returned once its download was announced (within timeout seconds,
        else :class:`CameraTimeout`); automatic download stays on for that
        folder. A picture whose file name the folder holds already stays
        under its download's .tmp name (nothing is replaced). Without
        download_to nothing is waited for and the result is empty; with
        automatic download on, the :class:`PictureAdded` event tells the
        picture's path."""
        folder = None
        if download_to is not None:
            self.auto_download(download_to, delete_after=delete_after, names=names)
            folder = os.path.abspath(os.fspath(download_to))
        with self._manager.events() as events:
            before = _files(folder) if folder is not None else set()
            self._run("taking a picture", lambda lib, m, id: lib.lumacord_take_picture(m, id))
            if folder is None:
                return []

            # A report of an earlier picture may still come: it names a file
            # that was there before the shutter.
            def ours(event: Event) -> bool:
                return (
                    isinstance(event, PictureAdded)
                    and event.camera_id == self.id
                    and event.path is not None
                    and os.path.basename(event.path) not in before
                )

            if events.wait_for(ours, timeout) is None:
                raise CameraTimeout(f"{self.id}: no new picture was downloaded within {timeout} s", self.id)
        return sorted(os.path.join(folder, name) for name in _files(folder) - before)

    def cancel(self) -> None:
        """Ends, as soon as it can, the command the camera runs (a download
        stops between two chunks and removes its file). Any thread; it never
        waits for the camera."""
        self._manager._cancel(self.id)

    def liveview(self, *, poll_interval: float = 0.02) -> LiveView:
        """Live view as a context manager: entering starts it, leaving stops it,
        and iterating yields each new frame as JPEG bytes::

            with cam.liveview() as frames:
                for frame in frames: ...
        """
        return LiveView(self, poll_interval)

    # ---- settings ----------------------------------------------------------

    @property
    def supported_properties(self) -> List[int]:
        """The codes of the properties the camera supports, in its order."""
        def read(lib: Any, m: Any, id: bytes) -> Optional[List[int]]:
            count = c_size_t(0)
            if not lib.lumacord_get_device_properties_supported(m, id, None, 0, ctypes.byref(count)):
                return None
            codes = (c_uint16 * max(count.value, 1))()
            if not lib.lumacord_get_device_properties_supported(m, id, codes, count.value, ctypes.byref(count)):
                return None
            return list(codes[: count.value])

        return self._value("listing the properties", read)

    @property
    def settings(self) -> List[PropertyDescription]:
        """Every supported property's description, in the camera's order."""
        return [self.describe(code) for code in self.supported_properties]

    def describe(self, name: PropertyName) -> PropertyDescription:
        """A property's description as the camera gives it now (GetDevicePropDesc)."""
        code = property_code(name)

        def read(lib: Any, m: Any, id: bytes) -> Optional[PropertyDescription]:
            desc = ctypes.c_void_p()
            if not lib.lumacord_get_device_prop_desc(m, id, code, ctypes.byref(desc)):
                return None
            try:
                return describe(desc)
            finally:
                lib.lumacord_prop_desc_free(desc)

        return self._value(f"describing {property_name(code)}", read)

    def get_raw(self, name: PropertyName) -> "tuple[int, bytes]":
        """A property's value as the camera encodes it: (data type, bytes)."""
        code = property_code(name)

        def read(lib: Any, m: Any, id: bytes) -> Optional["tuple[int, bytes]"]:
            data_type = c_uint16()
            data = _native.read_bytes(
                lambda *rest: lib.lumacord_get_device_prop_value(m, id, code, ctypes.byref(data_type), *rest)
            )
            return None if data is None else (data_type.value, data)

        return self._value(f"reading {property_name(code)}", read)

    def get(self, name: PropertyName) -> str:
        """A property's value as photographers write it ("1/250", "f/8", "ISO 800")."""
        code = property_code(name)
        data_type, data = self.get_raw(code)
        return format_value(code, data_type, data)

    def set(self, name: PropertyName, value: str) -> None:
        """Sets a property from text read against the camera's description
        ("1/250", "f/8", "800", "+0.7 EV", "daylight", or raw: "0x0320").
        Nothing is sent when the property cannot be set now
        (:attr:`Failure.READ_ONLY`) or the description does not allow the
        value (:attr:`Failure.VALUE_REFUSED`)."""
        code = property_code(name)
        text = _native.encode(value)
        self._run(
            f"setting {property_name(code)} to {value!r}",
            lambda lib, m, id: lib.lumacord_set_device_prop_text(m, id, code, text),
        )

    def set_raw(self, name: PropertyName, data_type: int, value: bytes) -> None:
        """Sets a property to bytes of its data type, checked like :meth:`set`."""
        code = property_code(name)
        data = _native.byte_buffer(value)
        self._run(
            f"setting {property_name(code)}",
            lambda lib, m, id: lib.lumacord_set_device_prop_value(m, id, code, data_type, data, len(value)),
        )

    # ---- wireless ----------------------------------------------------------

    def wireless_authenticate(self, password: str) -> None:
        """Authenticates to the camera's wireless function (WsAuthenticate)."""
        secret = _native.encode(password)
        self._run("authenticating", lambda lib, m, id: lib.lumacord_ws_authenticate(m, id, secret))

    def wireless_config(self) -> ResponderConfig:
        """The responder configuration (WsGetResponderCfg)."""
        record = _native.WsResponderCfg()
        self._run(
            "reading the responder configuration",
            lambda lib, m, id: lib.lumacord_ws_get_responder_cfg(m, id, ctypes.byref(record)),
        )
        return ResponderConfig.from_record(record)

    def wireless_profile(self, index: int) -> WirelessProfile:
        """The profile at index (WsGetProfile)."""
        record = _native.WsProfile()
        self._run(
            f"reading wireless profile {index}",
            lambda lib, m, id: lib.lumacord_ws_get_profile(m, id, index, ctypes.byref(record)),
        )
        return WirelessProfile.from_record(record)

    def set_wireless_profile(self, index: int, profile: WirelessProfile, *, insert: bool = False) -> None:
        """Writes a profile at index, replacing it or inserted before it (WsSetProfile)."""
        record = profile.to_record()
        self._run(
            f"writing wireless profile {index}",
            lambda lib, m, id: lib.lumacord_ws_set_profile(m, id, index, int(insert), ctypes.byref(record)),
        )

    def delete_wireless_profile(self, index: int) -> None:
        """Deletes the profile at index (WsDeleteProfile)."""
        self._run(
            f"deleting wireless profile {index}", lambda lib, m, id: lib.lumacord_ws_delete_profile(m, id, index)
        )

    def set_wireless_profile_mode(self, mode: int) -> None:
        """WsSetProfileMode."""
        self._run("setting the profile mode", lambda lib, m, id: lib.lumacord_ws_set_profile_mode(m, id, mode))

    def reset_wireless_password(self) -> None:
        """WsResetPassword."""
        self._run("resetting the wireless password", lambda lib, m, id: lib.lumacord_ws_reset_password(m, id))

    def srf_enabled(self) -> bool:
        """InquireSRFEnable: True when the camera says yes; a failed inquiry raises."""
        return self._manager._inquire(
            self.id, "asking whether SRF is enabled", lambda lib, m, id: lib.lumacord_inquire_srf_enable(m, id)
        )

    # ---- the cards' contents -----------------------------------------------

    def storages(self) -> List[Storage]:
        """Every storage the camera lists (its cards, its memory), in its order,
        each with its ID for :meth:`files`."""
        def read(lib: Any, m: Any, id: bytes) -> Optional[List[Storage]]:
            count = c_size_t(0)
            if not lib.lumacord_get_storages(m, id, None, 0, ctypes.byref(count)):
                return None
            # A card inserted between the two calls: count again with room.
            while True:
                records = (_native.StorageRecord * max(count.value, 1))()
                capacity = count.value
                if not lib.lumacord_get_storages(m, id, records, capacity, ctypes.byref(count)):
                    return None
                if count.value <= capacity:
                    return [Storage.from_storage_record(records[i]) for i in range(count.value)]

        return self._value("listing the storages", read)

    def files(
        self,
        storage: Union[Storage, int, None] = None,
        folder: Optional[ObjectRef] = None,
        *,
        page_size: int = 100,
    ) -> ObjectListing:
        """The objects on the camera's cards, files and folders, as an iterator
        that reads them ``page_size`` at a time: on one storage (a
        :class:`Storage` or its ID; None for all) and in one folder (a
        folder's :class:`CardObject` or handle, :data:`ROOT` or 0 for the
        root; None for every folder). Use it as a context manager (or exhaust or
        :meth:`~ObjectListing.close` it) to free the listing at once::

            with cam.files() as objects:
                for obj in objects: ...
        """
        if page_size < 1:
            raise ValueError("page_size must be at least 1")
        storage_id = _native.STORAGE_ALL if storage is None else storage.id if isinstance(storage, Storage) else storage
        # A parent of 0 is the root (CardObject.parent): the library's 0 is
        # every folder, which is None here.
        parent = _native.PARENT_ALL if folder is None else handle_of(folder) or _native.PARENT_ROOT

        def open_listing(lib: Any, m: Any, id: bytes) -> Optional["tuple[ctypes.c_void_p, int]"]:
            handle = ctypes.c_void_p()
            if not lib.lumacord_open_object_listing(m, id, storage_id, _native.FORMAT_ALL, parent, ctypes.byref(handle)):
                return None
            return handle, lib.lumacord_object_listing_count(handle)

        handle, count = self._value("listing the card's objects", open_listing)
        return ObjectListing(self, handle, count, page_size)

    def object_info(self, obj: ObjectRef) -> CardObject:
        """An object's information as the camera gives it now; one it no
        longer has raises with response code 0x2009."""
        handle = handle_of(obj)
        record = _native.ObjectInfo()
        self._run(
            f"reading object 0x{handle:08X}",
            lambda lib, m, id: lib.lumacord_get_object_info(m, id, handle, ctypes.byref(record)),
        )
        return CardObject.from_record(record)

    def download(self, obj: ObjectRef, folder: PathLike, delete: bool = False) -> Path:
        """Downloads an object into folder (made if missing) and returns the
        file's path: under the camera's name made safe, at the next free name
        when that is taken (never replacing a file), nothing left half-written
        on failure; with delete, deleted on the camera once the file is
        durable. :meth:`cancel` ends it from another thread."""
        handle = handle_of(obj)
        path = os.path.abspath(os.fspath(folder))
        os.makedirs(path, exist_ok=True)
        encoded = _native.encode(path)
        # The library's name is one component of at most about a hundred bytes.
        capacity = len(encoded) + 1024
        saved = ctypes.create_string_buffer(capacity)
        length = c_size_t(0)
        self._run(
            f"downloading object 0x{handle:08X}",
            lambda lib, m, id: lib.lumacord_download_object(
                m, id, encoded, handle, int(delete), saved, capacity, ctypes.byref(length)
            ),
        )
        return Path(os.fsdecode(saved.raw[: min(length.value, capacity - 1)]))

    def thumbnail(self, obj: ObjectRef) -> bytes:
        """The object's thumbnail as the camera gives it (JPEG bytes, mostly);
        a camera that has none refuses with response code 0x2010."""
        handle = handle_of(obj)

        def read(lib: Any, m: Any, id: bytes) -> Optional[bytes]:
            buffer = (c_uint8 * _native.THUMBNAIL_MAX_BYTES)()
            length = c_size_t(0)
            if not lib.lumacord_get_object_thumb(
                m, id, handle, buffer, _native.THUMBNAIL_MAX_BYTES, ctypes.byref(length), None, None
            ):
                return None
            return ctypes.string_at(buffer, length.value)

        return self._value(f"reading the thumbnail of object 0x{handle:08X}", read)

    def delete(self, obj: ObjectRef) -> None:
        """Deletes the object on the camera; a protected one raises with
        response code 0x200D."""
        handle = handle_of(obj)
        self._run(f"deleting object 0x{handle:08X}", lambda lib, m, id: lib.lumacord_delete_object(m, id, handle))

    def protect(self, obj: ObjectRef, protected: bool = True) -> None:
        """Makes the object read-only on the camera (or, False, writable again)."""
        handle = handle_of(obj)
        self._run(
            f"{'protecting' if protected else 'unprotecting'} object 0x{handle:08X}",
            lambda lib, m, id: lib.lumacord_set_object_protection(m, id, handle, int(protected)),
        )

    def transfer_progress(self) -> "tuple[int, int]":
        """(bytes received, object size) of the download running now, (0, 0)
        when none runs; the bytes of the chunk in flight count as they arrive.
        Any thread; it never waits for the download."""
        return self._manager._transfer_progress(self.id)

    def disconnect(self) -> None:
        """Ends this camera's session (DisConnect) and announces it as a
        :class:`CameraDisconnected` event; :meth:`Manager.connect` connects it again."""
        self._manager._disconnect(self.id)


def _files(folder: str) -> "set[str]":
    """The names in a folder. Once a download is announced its files are
    complete, under their .tmp names too: the library keeps a picture whose
    name was taken in the folder under its .tmp name rather than replace a
    file."""
    try:
        return set(os.listdir(folder))
    except FileNotFoundError:
        return set()

