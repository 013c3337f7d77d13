"""The library's flat C interface (lumacord_c.h) as ctypes sees it.

The shared library is loaded once, on first use: the file named by the
``LUMACORD_LIBRARY`` environment variable when it is set, else the library
the CMake install recorded beside this package, else ``liblumacord.so.0``
as the dynamic loader finds it. Everything here is a thin declaration: the
records mirror lumacord/CameraTypes.h and the card records of lumacord_c.h
byte for byte and every function gets
its argument and result types, so that a wrong call fails in ctypes instead
of in the library. The functions are called with the GIL released (CDLL).
"""

from __future__ import annotations

import ctypes
import os
import threading
from ctypes import (
    CFUNCTYPE,
    POINTER,
    Structure,
    c_char,
    c_char_p,
    c_int,
    c_int32,
    c_int64,
    c_size_t,
    c_uint8,
    c_uint16,
    c_uint32,
    c_uint64,
    c_void_p,
    sizeof,
)
from typing import Any, List, Optional

from .errors import LibraryNotFoundError

SONAME = "liblumacord.so.0"

LUMACORD_INFINITE = 0xFFFFFFFF


class ExposureInfo(Structure):
    """STRUCT_EXPOSURE_INFO (26 bytes)."""

    _pack_ = 1
    _fields_ = [
        ("wExposureMode", c_uint16),
        ("wFNumber", c_uint16),
        ("dwIsoValue", c_uint32),
        ("wShutterSpeedNum", c_uint16),
        ("wShutterSpeedDen", c_uint16),
        ("wWhiteBalanceMode", c_uint16),
        ("wBias", c_uint16),
        ("wBatteryLevel", c_uint8),
        ("bExternalDCIN", c_int32),
        ("nRemaining", c_int32),
        ("wRecordingMedia", c_uint8),
    ]


class StorageInfo(Structure):
    """STRUCT_STORAGE_INFO (27 bytes)."""

    _pack_ = 1
    _fields_ = [
        ("wStorageType", c_uint16),
        ("wFilesystemType", c_uint16),
        ("wAccessCapability", c_uint16),
        ("ulMaxCapacity", c_uint64),
        ("ulFreeSpaceInBytes", c_uint64),
        ("dwFreeSpaceInImages", c_uint32),
        ("byStorageDescriptionLength", c_uint8),
    ]


WS_MAX_PAIRED_DEVICES = 5


class WsPair(Structure):
    """STRUCT_WS_PAIR (144 bytes)."""

    _pack_ = 1
    _fields_ = [("byDeviceID", c_uint8 * 16), ("strFriendlyName", c_char * 128)]


class WsProfile(Structure):
    """STRUCT_WS_PROFILE (2578 bytes)."""

    _pack_ = 1
    _fields_ = [
        ("wDatasetVersion", c_uint16),
        ("strProfileName", c_char * 128),
        ("strCreatedDate", c_char * 16),
        ("strModifiedDate", c_char * 16),
        ("bProfileType", c_uint8),
        ("bCurrentMode", c_uint8),
        ("bInterface", c_uint8),
        ("dwIpAddress", c_uint32),
        ("bSubnetMaskLen", c_uint8),
        ("dwGatewayIpAddr", c_uint32),
        ("dwDnsIpAddr", c_uint32),
        ("bTcpIpFlag", c_uint8),
        ("bWvLanMode", c_uint8),
        ("bWvLanChannel", c_uint8),
        ("bWvLanSpec", c_uint8),
        ("strWvSSID", c_char * 128),
        ("bWvLanAuthType", c_uint8),
        ("bWvLanEncryptionMode", c_uint8),
        ("strWvLanEncryptionKey", c_char * 256),
        ("bWvLanKeyIndex", c_uint8),
        ("strFtpServerName", c_char * 256),
        ("strFtpServerPath", c_char * 256),
        ("wFtpPort", c_uint16),
        ("strFtpUserId", c_char * 256),
        ("strFtpPassword", c_char * 256),
        ("bFtpFlag", c_uint8),
        ("strFtpProxyServername", c_char * 256),
        ("wFtpProxyPort", c_uint16),
        ("dwPaireLength", c_uint32),
        ("pPairedDict", WsPair * WS_MAX_PAIRED_DEVICES),
    ]


class WsResponderCfg(Structure):
    """STRUCT_WS_RESPONDER_CFG (158 bytes)."""

    _pack_ = 1
    _fields_ = [
        ("wDatabaseVersion", c_uint16),
        ("dwNumProfiles", c_uint32),
        ("dwMaxNumProfiles", c_uint32),
        ("dwActiveProfileIndex", c_uint32),
        ("byDeviceID", c_uint8 * 16),
        ("strFriendlyName", c_char * 128),
    ]


# The card records (lumacord_c.h's card section).
OBJECT_TEXT_BYTES = 256
STORAGE_ALL = 0xFFFFFFFF
FORMAT_ALL = 0
PARENT_ALL = 0
PARENT_ROOT = 0xFFFFFFFF
FORMAT_ASSOCIATION = 0x3001
THUMBNAIL_MAX_BYTES = 1024 * 1024


class StorageRecord(Structure):
    """lumacord_storage (542 bytes)."""

    _pack_ = 1
    _fields_ = [
        ("storageId", c_uint32),
        ("storageType", c_uint16),
        ("filesystemType", c_uint16),
        ("accessCapability", c_uint16),
        ("maxCapacity", c_uint64),
        ("freeSpaceInBytes", c_uint64),
        ("freeSpaceInImages", c_uint32),
        ("description", c_char * OBJECT_TEXT_BYTES),
        ("volumeLabel", c_char * OBJECT_TEXT_BYTES),
    ]


class ObjectInfo(Structure):
    """lumacord_object_info (350 bytes); the times are SYSTEMTIME's eight fields."""

    _pack_ = 1
    _fields_ = [
        ("handle", c_uint32),
        ("storageId", c_uint32),
        ("parent", c_uint32),
        ("format", c_uint16),
        ("protectionStatus", c_uint16),
        ("size", c_uint64),
        ("thumbFormat", c_uint16),
        ("associationType", c_uint16),
        ("thumbSize", c_uint32),
        ("thumbWidth", c_uint32),
        ("thumbHeight", c_uint32),
        ("imageWidth", c_uint32),
        ("imageHeight", c_uint32),
        ("imageBitDepth", c_uint32),
        ("associationDesc", c_uint32),
        ("sequenceNumber", c_uint32),
        ("hasCaptureTime", c_uint8),
        ("hasModificationTime", c_uint8),
        ("captureTime", c_uint16 * 8),
        ("modificationTime", c_uint16 * 8),
        ("name", c_char * OBJECT_TEXT_BYTES),
    ]


for _record, _size in (
    (ExposureInfo, 26),
    (StorageInfo, 27),
    (WsPair, 144),
    (WsProfile, 2578),
    (WsResponderCfg, 158),
    (StorageRecord, 542),
    (ObjectInfo, 350),
):
    assert sizeof(_record) == _size, f"{_record.__name__} is {sizeof(_record)} bytes, not {_size}"

# The callback types of lumacord_c.h.
ADD_ITEM_CALLBACK = CFUNCTYPE(None, c_char_p, c_char_p)
DEVICE_CALLBACK = CFUNCTYPE(None, c_char_p)
PROP_CHANGED_CALLBACK = CFUNCTYPE(None, c_char_p, c_uint16)
DEVICE_VISITOR = CFUNCTYPE(None, c_void_p, c_char_p, c_char_p)

_manager = c_void_p
_desc = c_void_p
_listing = c_void_p
_bytes = POINTER(c_uint8)
_size_out = POINTER(c_size_t)

# name: (result type, argument types)
_FUNCTIONS = {
    "lumacord_manager_create": (_manager, []),
    "lumacord_manager_destroy": (None, [_manager]),
    "lumacord_initialize": (c_int, [_manager, c_void_p]),
    "lumacord_terminate": (None, [_manager]),
    "lumacord_connect": (c_int, [_manager, c_uint32]),
    "lumacord_disconnect": (c_int, [_manager, c_char_p]),
    "lumacord_set_add_item_callback": (None, [_manager, ADD_ITEM_CALLBACK]),
    "lumacord_set_connected_callback": (None, [_manager, DEVICE_CALLBACK]),
    "lumacord_set_disconnected_callback": (None, [_manager, DEVICE_CALLBACK]),
    "lumacord_set_prop_changed_callback": (None, [_manager, PROP_CHANGED_CALLBACK]),
    "lumacord_get_device_names": (c_int, [_manager, DEVICE_VISITOR, c_void_p]),
    "lumacord_get_model_name": (c_int, [_manager, c_char_p, c_char_p, c_size_t, _size_out]),
    "lumacord_get_image_comment": (c_int, [_manager, c_char_p, c_char_p, c_size_t, _size_out]),
    "lumacord_live_view": (c_int, [_manager, c_char_p, c_int]),
    "lumacord_get_live_view_image_data": (c_int, [_manager, c_char_p, _bytes, c_uint32, POINTER(c_uint32)]),
    "lumacord_take_picture": (c_int, [_manager, c_char_p]),
    "lumacord_set_camera_mode": (c_int, [_manager, c_char_p, c_int]),
    "lumacord_set_recording_media": (c_int, [_manager, c_char_p, c_int]),
    "lumacord_set_auto_download": (c_int, [_manager, c_char_p, c_char_p, c_int]),
    "lumacord_change_auto_download_mode": (c_int, [_manager, c_char_p, c_int]),
    "lumacord_set_download_file_type": (c_int, [_manager, c_char_p, c_int]),
    "lumacord_get_exposure_info": (c_int, [_manager, c_char_p, POINTER(ExposureInfo)]),
    "lumacord_get_battery_status": (c_int, [_manager, c_char_p, POINTER(c_uint8), POINTER(c_uint8)]),
    "lumacord_get_storage_info": (c_int, [_manager, c_char_p, POINTER(StorageInfo), POINTER(StorageInfo)]),
    "lumacord_get_exposures_remaining": (c_int, [_manager, c_char_p, POINTER(c_int)]),
    "lumacord_ws_authenticate": (c_int, [_manager, c_char_p, c_char_p]),
    "lumacord_ws_get_responder_cfg": (c_int, [_manager, c_char_p, POINTER(WsResponderCfg)]),
    "lumacord_ws_get_profile": (c_int, [_manager, c_char_p, c_uint32, POINTER(WsProfile)]),
    "lumacord_ws_set_profile": (c_int, [_manager, c_char_p, c_uint32, c_uint32, POINTER(WsProfile)]),
    "lumacord_ws_delete_profile": (c_int, [_manager, c_char_p, c_uint32]),
    "lumacord_ws_set_profile_mode": (c_int, [_manager, c_char_p, c_uint32]),
    "lumacord_ws_reset_password": (c_int, [_manager, c_char_p]),
    "lumacord_inquire_srf_enable": (c_int, [_manager, c_char_p]),
    "lumacord_get_last_error_detail": (
        c_int,
        [_manager, c_char_p, POINTER(c_uint32), POINTER(c_uint16), POINTER(c_int), POINTER(c_int)],
    ),
    "lumacord_cancel_transaction": (c_int, [_manager, c_char_p]),
    "lumacord_get_device_properties_supported": (c_int, [_manager, c_char_p, POINTER(c_uint16), c_size_t, _size_out]),
    "lumacord_get_device_prop_desc": (c_int, [_manager, c_char_p, c_uint16, POINTER(_desc)]),
    "lumacord_prop_desc_free": (None, [_desc]),
    "lumacord_prop_desc_code": (c_uint16, [_desc]),
    "lumacord_prop_desc_data_type": (c_uint16, [_desc]),
    "lumacord_prop_desc_read_only": (c_int, [_desc]),
    "lumacord_prop_desc_form": (c_int, [_desc]),
    "lumacord_prop_desc_count": (c_size_t, [_desc]),
    "lumacord_prop_desc_value": (c_int, [_desc, c_int, c_size_t, _bytes, c_size_t, _size_out]),
    "lumacord_prop_desc_text": (c_int, [_desc, c_int, c_size_t, c_char_p, c_size_t, _size_out]),
    "lumacord_get_device_prop_value": (
        c_int,
        [_manager, c_char_p, c_uint16, POINTER(c_uint16), _bytes, c_size_t, _size_out],
    ),
    "lumacord_set_device_prop_value": (c_int, [_manager, c_char_p, c_uint16, c_uint16, _bytes, c_size_t]),
    "lumacord_set_device_prop_text": (c_int, [_manager, c_char_p, c_uint16, c_char_p]),
    "lumacord_prop_info_count": (c_size_t, []),
    "lumacord_prop_info_at": (
        c_int,
        [c_size_t, POINTER(c_uint16), POINTER(c_char_p), POINTER(c_char_p), POINTER(c_uint16)],
    ),
    "lumacord_prop_info": (c_int, [c_uint16, POINTER(c_char_p), POINTER(c_char_p), POINTER(c_uint16)]),
    "lumacord_find_prop_code": (c_int, [c_char_p, POINTER(c_uint16)]),
    "lumacord_format_prop_value": (c_int, [c_uint16, c_uint16, _bytes, c_size_t, c_char_p, c_size_t, _size_out]),
    "lumacord_prop_value_to_integer": (c_int, [c_uint16, _bytes, c_size_t, POINTER(c_int64)]),
    "lumacord_get_storages": (c_int, [_manager, c_char_p, POINTER(StorageRecord), c_size_t, _size_out]),
    "lumacord_open_object_listing": (c_int, [_manager, c_char_p, c_uint32, c_uint16, c_uint32, POINTER(_listing)]),
    "lumacord_object_listing_free": (None, [_listing]),
    "lumacord_object_listing_count": (c_size_t, [_listing]),
    "lumacord_object_listing_position": (c_size_t, [_listing]),
    "lumacord_object_listing_gone": (c_size_t, [_listing]),
    "lumacord_read_object_listing": (c_int, [_manager, c_char_p, _listing, POINTER(ObjectInfo), c_size_t, _size_out]),
    "lumacord_get_object_info": (c_int, [_manager, c_char_p, c_uint32, POINTER(ObjectInfo)]),
    "lumacord_add_ptpip_camera": (c_int, [c_char_p, c_char_p, c_size_t, _size_out]),
    "lumacord_remove_ptpip_camera": (c_int, [c_char_p]),
    "lumacord_plug_simulated_camera": (c_int, [c_char_p, c_char_p, c_size_t, _size_out]),
    "lumacord_unplug_simulated_camera": (c_int, [c_char_p]),
    "lumacord_download_object": (
        c_int,
        [_manager, c_char_p, c_char_p, c_uint32, c_int, c_char_p, c_size_t, _size_out],
    ),
    "lumacord_get_object_thumb": (
        c_int,
        [_manager, c_char_p, c_uint32, _bytes, c_size_t, _size_out, POINTER(c_uint32), POINTER(c_uint32)],
    ),
    "lumacord_delete_object": (c_int, [_manager, c_char_p, c_uint32]),
    "lumacord_set_object_protection": (c_int, [_manager, c_char_p, c_uint32, c_int]),
    "lumacord_get_transfer_progress": (c_int, [_manager, c_char_p, POINTER(c_uint64), POINTER(c_uint64)]),
    "lumacord_get_transfer_progress_ex": (
        c_int,
        [_manager, c_char_p, POINTER(c_uint64), POINTER(c_uint64), POINTER(c_uint64)],
    ),
    "lumacord_dispatch_messages": (c_int, []),
    "lumacord_get_queue_fd": (c_int, []),
}

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_library_path: Optional[str] = None


def _candidates() -> List[str]:
    override = os.environ.get("LUMACORD_LIBRARY")
    if override:
        return [override]
    found: List[str] = []
    try:
        from . import _installed  # written by the CMake install

        found.append(_installed.LIBRARY)
    except ImportError:
        pass
    found.append(SONAME)
    # The loader's cache may not know a library installed under /usr/local
    # until ldconfig runs.
    found.append(os.path.join("/usr/local/lib", SONAME))
    return found


def library() -> Any:
    """The loaded library with its functions declared (loaded on the first call)."""
    global _library, _library_path
    with _lock:
        if _library is None:
            errors = []
            for candidate in _candidates():
                try:
                    loaded = ctypes.CDLL(candidate)
                except OSError as error:
                    errors.append(f"{candidate}: {error}")
                    continue
                for name, (restype, argtypes) in _FUNCTIONS.items():
                    function = getattr(loaded, name)
                    function.restype = restype
                    function.argtypes = argtypes
                _library, _library_path = loaded, candidate
                break
            else:
                raise LibraryNotFoundError(
                    "the Lumacord library could not be loaded (set LUMACORD_LIBRARY to its file): "
                    + "; ".join(errors)
                )
        return _library


def library_path() -> str:
    """The file the library was loaded from (loading it if need be)."""
    library()
    assert _library_path is not None
    return _library_path


def encode(text: str) -> bytes:
    """Text for the library: UTF-8, without NUL characters."""
    if "\0" in text:
        raise ValueError("text for the library must not contain NUL characters")
    return text.encode("utf-8")


def decode(raw: Optional[bytes]) -> str:
    """Text from the library (a camera's text may be any bytes: undecodable ones are replaced)."""
    return raw.decode("utf-8", errors="replace") if raw else ""


def read_text(call: Any, *args: Any) -> Optional[str]:
    """Runs a text getter of the lumacord_get_model_name form, growing the buffer
    until the whole text fits; None when the call fails."""
    capacity = 256
    while True:
        buffer = ctypes.create_string_buffer(capacity)
        length = c_size_t(0)
        if not call(*args, buffer, capacity, ctypes.byref(length)):
            return None
        if length.value < capacity:
            return decode(buffer.raw[: length.value])
        capacity = length.value + 1


def read_bytes(call: Any, *args: Any) -> Optional[bytes]:
    """Runs a byte getter of the lumacord_prop_desc_value form, asking again with
    a buffer of the reported size when the first one was too small; None when
    the call fails."""
    capacity = 64
    while True:
        buffer = (c_uint8 * capacity)()
        length = c_size_t(0)
        if not call(*args, buffer, capacity, ctypes.byref(length)):
            return None
        if length.value <= capacity:
            return bytes(buffer[: length.value])
        capacity = length.value


def byte_buffer(data: bytes) -> Any:
    """A ctypes copy of data to pass as const uint8_t*."""
    return (c_uint8 * max(len(data), 1)).from_buffer_copy(data or b"\0")

