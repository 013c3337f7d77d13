"""Cameras added at run time, and the ways adding one fails."""

from __future__ import annotations

import pytest

import lumacord


def test_a_simulated_camera_plugged_in_is_found_and_unplugged() -> None:
    camera_id = lumacord.plug_simulated_camera("VARKO P5313")
    try:
        assert camera_id.startswith("sim:")
        with lumacord.Manager() as m:
            assert camera_id in [c.id for c in m.cameras()]
    finally:
        assert lumacord.unplug_simulated_camera(camera_id)
    assert not lumacord.unplug_simulated_camera(camera_id)
    with pytest.raises(ValueError):
        lumacord.plug_simulated_camera("")


def test_a_network_address_is_added_and_removed() -> None:
    assert lumacord.add_ptpip_camera("127.0.0.1:1") == "ptpip:127.0.0.1:1"
    assert lumacord.remove_ptpip_camera("ptpip:127.0.0.1:1")
    assert not lumacord.remove_ptpip_camera("127.0.0.1:1")
    with pytest.raises(ValueError):
        lumacord.add_ptpip_camera("not an address:x")
