"""The cards' contents against a simulated camera in the process
(LUMACORD_SIM_CAMERAS="VARKO W 8": one card, DCIM/100VARKO with two JPEGs).
The camera lives as long as the process: a test that deletes a picture
takes it from the tests after it."""

from __future__ import annotations

import gc
from pathlib import Path
from typing import Any, Callable, Dict, List

import pytest

import lumacord
from conftest import jpeg_size
from lumacord import CardObject, Failure, _native


def by_name(objects: List[CardObject]) -> Dict[str, CardObject]:
    return {o.name: o for o in objects}


def pictures(camera: lumacord.Camera) -> List[CardObject]:
    return [o for o in camera.files() if not o.is_folder]


def test_storages_and_the_folders_and_pictures_on_them(camera: lumacord.Camera) -> None:
    (card,) = camera.storages()
    # The same card as the status record gives it: a field read at a wrong
    # offset shows.
    (status,) = camera.storage
    assert (card.storage_type, card.capacity, card.free_bytes, card.free_images) == (
        status.storage_type,
        status.capacity,
        status.free_bytes,
        status.free_images,
    )
    assert card.id != 0 and (card.description, card.label, card.read_only) == ("SD CARD", "VARKO", False)

    objects = list(camera.files())
    named = by_name(objects)
    dcim, folder = named["DCIM"], named["100VARKO"]
    assert dcim.is_folder and folder.is_folder and dcim.parent == 0 and folder.parent == dcim.handle
    shots = [o for o in objects if not o.is_folder]
    assert len(shots) == 2 and len(objects) == 4
    for shot in shots:
        assert shot.parent == folder.handle and shot.storage == card.id
        assert shot.name.endswith(".JPG") and shot.size > 0 and shot.width > 0 and shot.height > 0
        assert shot.format == 0x3801 and not shot.protected
        assert camera.object_info(shot) == shot

    # The filters: a storage, a folder, the root.
    assert list(camera.files(storage=card)) == objects == list(camera.files(storage=card.id))
    assert list(camera.files(folder=folder)) == shots
    assert [o.name for o in camera.files(folder=lumacord.ROOT)] == ["DCIM"]
    assert list(camera.files(folder=dcim.parent)) == [dcim]  # a parent of 0 is the root
    with pytest.raises(lumacord.CameraError) as raised:
        camera.files(storage=card.id + 1)
    assert (raised.value.response_code, raised.value.error_code) == (0x2008, 0x11006)  # InvalidStorageID


def test_a_download_is_the_cameras_object_and_replaces_nothing(camera: lumacord.Camera, tmp_path: Path) -> None:
    shot = pictures(camera)[0]
    first = camera.download(shot, tmp_path / "new")  # made when missing
    second = camera.download(shot.handle, tmp_path / "new")
    assert first == tmp_path / "new" / shot.name and first.parent == second.parent and second != first
    data = first.read_bytes()
    assert len(data) == shot.size and second.read_bytes() == data
    assert jpeg_size(data) == (shot.width, shot.height)

    # Deleted on the camera once downloaded.
    third = camera.download(shot, tmp_path, delete=True)
    assert third.read_bytes() == data
    assert shot.handle not in [o.handle for o in camera.files()]


def test_the_thumbnail_is_a_jpeg(camera: lumacord.Camera) -> None:
    shot = pictures(camera)[0]
    thumbnail = camera.thumbnail(shot)
    assert len(thumbnail) == shot.thumbnail_size
    assert jpeg_size(thumbnail) == (160, 120)


def test_a_protected_object_refuses_deletion_until_unprotected(camera: lumacord.Camera) -> None:
    shot = pictures(camera)[0]
    camera.protect(shot)
    assert camera.object_info(shot).protected
    with pytest.raises(lumacord.CameraError) as raised:
        camera.delete(shot)
    assert (raised.value.failure, raised.value.response_code, raised.value.error_code) == (
        Failure.RESPONSE,
        0x200D,
        0x1100A,
    )
    assert shot.handle in [o.handle for o in camera.files()]

    camera.protect(shot, False)
    assert not camera.object_info(shot).protected
    camera.delete(shot)
    assert shot.handle not in [o.handle for o in camera.files()]
    with pytest.raises(lumacord.CameraError) as raised:
        camera.object_info(shot)
    assert raised.value.response_code == 0x2009


# Each ends a listing and returns what the caller still holds of it: only a
# dropped listing is left to the collector.
def _exhaust(listing: lumacord.ObjectListing) -> Any:
    list(listing)
    return listing


def _close_early(listing: lumacord.ObjectListing) -> Any:
    next(listing)
    listing.close()
    assert list(listing) == []
    return listing


def _leave_the_block(listing: lumacord.ObjectListing) -> Any:
    with listing:
        next(listing)
    return listing


def _drop(listing: lumacord.ObjectListing) -> Any:
    next(listing)
    return None


@pytest.mark.parametrize("end", [_exhaust, _close_early, _leave_the_block, _drop])
def test_a_listing_is_freed_once_however_it_ends(
    camera: lumacord.Camera, monkeypatch: pytest.MonkeyPatch, end: Callable[[lumacord.ObjectListing], Any]
) -> None:
    listed = list(camera.files())
    lib = _native.library()
    real_free = lib.lumacord_object_listing_free
    freed: List[Any] = []

    def free(handle: Any) -> None:
        freed.append(handle)
        real_free(handle)

    monkeypatch.setattr(lib, "lumacord_object_listing_free", free)
    held = end(camera.files(page_size=1))
    gc.collect()
    assert len(freed) == 1
    del held
    gc.collect()
    assert len(freed) == 1  # not twice
    # The next listing reads as before.
    assert list(camera.files()) == listed
    gc.collect()
    assert len(freed) == 2
