"""Lumacord for Python: drive PTP cameras from a Python program.

A session::

    import lumacord

    with lumacord.Manager() as m:
        cam = m.camera()
        print(cam.model, cam.exposure.f_number_text, cam.battery.level)
        print(cam.capture(download_to="shots"))
        with cam.files() as objects:
            for obj in objects:
                if not obj.is_folder:
                    print(cam.download(obj, "shots"))

The package wraps the library's C interface (lumacord_c.h) with ctypes. It
loads the library on first use: the file named by ``LUMACORD_LIBRARY`` when
that is set, else the one installed with the package, else
``liblumacord.so.0`` as the dynamic loader finds it.
"""

from ._native import library_path
from .camera import Camera, CameraMode, FileNames
from .cards import FOLDER_FORMAT, ROOT, CardObject, ObjectListing
from .errors import (
    CameraError,
    CameraTimeout,
    ClosedError,
    ConnectError,
    Failure,
    LibraryNotFoundError,
    LumacordError,
    NoCameraError,
)
from .events import CameraConnected, CameraDisconnected, Event, EventStream, PictureAdded, PropertyChanged
from .liveview import LiveView
from .manager import Manager
from .settings import (
    Form,
    PropertyDescription,
    PropertyInfo,
    format_value,
    property_code,
    property_info,
    property_name,
    property_table,
)
from .status import Battery, Exposure, RecordingMedium, Storage
from .transports import add_ptpip_camera, plug_simulated_camera, remove_ptpip_camera, unplug_simulated_camera
from .wireless import PairedDevice, ResponderConfig, WirelessProfile

__version__ = "0.1.0"

__all__ = [
    "add_ptpip_camera",
    "plug_simulated_camera",
    "remove_ptpip_camera",
    "unplug_simulated_camera",
    "Battery",
    "Camera",
    "CardObject",
    "CameraConnected",
    "CameraDisconnected",
    "CameraError",
    "CameraMode",
    "CameraTimeout",
    "ClosedError",
    "ConnectError",
    "Event",
    "EventStream",
    "Exposure",
    "FOLDER_FORMAT",
    "Failure",
    "FileNames",
    "Form",
    "LibraryNotFoundError",
    "LiveView",
    "LumacordError",
    "Manager",
    "NoCameraError",
    "ObjectListing",
    "PairedDevice",
    "PictureAdded",
    "PropertyChanged",
    "PropertyDescription",
    "PropertyInfo",
    "ROOT",
    "RecordingMedium",
    "ResponderConfig",
    "Storage",
    "WirelessProfile",
    "format_value",
    "library_path",
    "property_code",
    "property_info",
    "property_name",
    "property_table",
]
