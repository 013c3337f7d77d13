"""Cameras added at run time: network cameras by address, simulated cameras.

A manager finds these the next time it looks for cameras (``Manager.connect``,
and by itself when an added camera starts to answer). They need no manager
and may be called from any thread.
"""

from __future__ import annotations

from . import _native


def add_ptpip_camera(address: str) -> str:
    """Adds a network camera's address (``"host"`` or ``"host:port"``, port
    15740 by default) to those the PTP/IP transport looks for; returns its
    device ID (``"ptpip:host:port"``). Raises ValueError for an address that
    cannot be read."""
    camera_id = _native.read_text(_native.library().lumacord_add_ptpip_camera, _native.encode(address))
    if camera_id is None:
        raise ValueError(f"cannot read the PTP/IP address {address!r}; give HOST or HOST:PORT")
    return camera_id


def remove_ptpip_camera(address_or_id: str) -> bool:
    """Removes a network camera by its address or device ID; False when it was
    not configured. Its open connection reports the camera's removal."""
    return bool(_native.library().lumacord_remove_ptpip_camera(_native.encode(address_or_id)))


def plug_simulated_camera(model: str) -> str:
    """Plugs a simulated camera reporting ``model`` (``"VARKO P5313"``) into
    the simulated bus; returns its device ID (``"sim:portN"``). Raises
    ValueError when it cannot be plugged in (an empty model, no free port)."""
    camera_id = _native.read_text(_native.library().lumacord_plug_simulated_camera, _native.encode(model))
    if camera_id is None:
        raise ValueError(f"cannot plug in a simulated {model!r}")
    return camera_id


def unplug_simulated_camera(camera_id: str) -> bool:
    """Unplugs a simulated camera as if its cable were pulled; False when no
    simulated camera has that ID."""
    return bool(_native.library().lumacord_unplug_simulated_camera(_native.encode(camera_id)))
