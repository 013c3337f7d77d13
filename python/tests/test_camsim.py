"""The package against lumacord-camsim over PTP/IP (LUMACORD_CAMSIM names the program)."""

from __future__ import annotations

import os
import signal
import threading
import time
from pathlib import Path
from typing import Any, List

import pytest

import lumacord
from conftest import jpeg_size
from lumacord import Failure, _native


def test_a_session_over_ptpip(camsim_factory, tmp_path: Path) -> None:
    server = camsim_factory("--model", "VARKO W 8", "--set", "iso=800", "--refuse-set", "shutter=0x2019")
    with lumacord.Manager() as manager:
        (camera,) = manager.cameras()
        assert camera.model == "W8"
        assert camera.exposure.f_number_text == camera.get("fnumber")
        assert camera.get("iso") == "ISO 800"

        (path,) = camera.capture(download_to=tmp_path)
        assert os.path.dirname(path) == str(tmp_path)
        with open(path, "rb") as file:
            assert file.read(2) == b"\xff\xd8"

        # The camera's own refusal comes back with its response code.
        with pytest.raises(lumacord.CameraError) as raised:
            camera.set("shutter", "1/250")
        assert (raised.value.failure, raised.value.response_code, raised.value.error_code) == (
            Failure.RESPONSE,
            0x2019,
            0x11015,
        )
        assert "0x2019" in str(raised.value)
        assert camera.get("shutter") == "1/125"

        # A dial turned at the camera is announced.
        before = camera.get("shutter")
        with manager.events(timeout=30) as events:
            server.process.send_signal(signal.SIGUSR1)
            changed = events.wait_for(lambda e: isinstance(e, lumacord.PropertyChanged) and e.name == "ShutterSpeed", 30)
        assert changed is not None and changed.camera_id == camera.id
        assert camera.get("shutter") != before

        with camera.liveview() as frames:
            assert next(frames)[:2] == b"\xff\xd8"
    assert server.stop() == 0


def test_capture_returns_every_file_of_the_shot(camsim_factory, tmp_path: Path) -> None:
    camsim_factory("--model", "VARKO W 8", "--capture-kind", "raw+jpeg")
    with lumacord.Manager() as manager:
        camera = manager.camera()
        paths = camera.capture(download_to=tmp_path)
        assert len(paths) == 2 and len({os.path.splitext(p)[0] for p in paths}) == 1  # one name, two kinds
        again = camera.capture(download_to=tmp_path)
        assert len(again) == 2 and not set(again) & set(paths)


def test_cancel_ends_a_command_from_another_thread(camsim_factory) -> None:
    # Starting live view waits while the camera is busy (here for a minute).
    camsim_factory("--model", "VARKO W 8", "--busy-after-liveview", "100000,60000")
    with lumacord.Manager() as manager:
        camera = manager.camera()
        done = threading.Event()

        def keep_cancelling() -> None:
            # A cancel with nothing running changes nothing: repeat it until
            # it met the wait.
            while not done.wait(0.05):
                camera.cancel()

        canceller = threading.Thread(target=keep_cancelling)
        canceller.start()
        try:
            with pytest.raises(lumacord.CameraError) as raised:
                camera.liveview().start()
        finally:
            done.set()
            canceller.join()
        assert raised.value.failure is Failure.CANCELLED
        assert raised.value.error_code == 0x10002
        assert camera.battery.level > 0  # the next command runs normally


def test_a_card_of_many_pictures_is_read_page_by_page(camsim_factory, monkeypatch: pytest.MonkeyPatch) -> None:
    camsim_factory("--model", "VARKO W 8", "--objects", "1000,protected=3")
    lib = _native.library()
    real_read = lib.lumacord_read_object_listing
    reads: List[int] = []

    def read(*args: Any) -> int:
        reads.append(args[4])  # the page's capacity
        return real_read(*args)

    monkeypatch.setattr(lib, "lumacord_read_object_listing", read)
    with lumacord.Manager() as manager:
        camera = manager.camera()
        with camera.files(page_size=100) as listing:
            first = next(listing)
            assert reads == [100]  # one page, not the card
            objects = [first, *listing]
        assert len(objects) == listing.count > 1000 and len(reads) == listing.count // 100 + 2  # the last reads none
        pictures = [o for o in objects if not o.is_folder]
        protected = [o for o in pictures if o.protected]
        assert len(protected) == 3
        assert jpeg_size(camera.thumbnail(pictures[-1])) == (160, 120)
        with pytest.raises(lumacord.CameraError) as raised:
            camera.delete(protected[0])
        assert (raised.value.failure, raised.value.response_code) == (Failure.RESPONSE, 0x200D)


def test_objects_gone_before_they_are_read_are_passed_over(camsim_factory) -> None:
    camsim_factory("--model", "VARKO W 8", "--objects", "10", "--vanish-after-listing", "3")
    with lumacord.Manager() as manager:
        camera = manager.camera()
        with camera.files(page_size=4) as listing:
            objects = list(listing)
            assert listing.gone == 3 and len(objects) == listing.count - 3
        assert [o.handle for o in camera.files()] == [o.handle for o in objects]  # the camera agrees


def test_a_refused_thumbnail_raises_the_cameras_answer(camsim_factory) -> None:
    camsim_factory("--model", "VARKO W 8", "--force-response", "0x100A=0x2010")
    with lumacord.Manager() as manager:
        camera = manager.camera()
        picture = next(o for o in camera.files() if not o.is_folder)
        with pytest.raises(lumacord.CameraError) as raised:
            camera.thumbnail(picture)
        assert (raised.value.failure, raised.value.response_code, raised.value.error_code) == (
            Failure.RESPONSE,
            0x2010,
            0x11009,
        )
        assert camera.thumbnail(picture)[:2] == b"\xff\xd8"  # refused once only


def test_a_downloads_progress_is_seen_and_it_is_cancelled_from_another_thread(
    camsim_factory, tmp_path: Path
) -> None:
    camsim_factory("--model", "VARKO W 8", "--object", "kind=mov,name=LONG.MOV,size=1G")
    with lumacord.Manager() as manager:
        camera = manager.camera()
        movie = next(o for o in camera.files() if o.name == "LONG.MOV")
        assert camera.transfer_progress() == (0, 0)
        failed: List[BaseException] = []

        def download() -> None:
            try:
                camera.download(movie, tmp_path)
            except BaseException as error:
                failed.append(error)

        downloader = threading.Thread(target=download)
        downloader.start()
        try:
            # The progress is read while the host thread is inside the download.
            received, total = 0, 0
            while received == 0 and downloader.is_alive():
                received, total = camera.transfer_progress()
                time.sleep(0.001)
            camera.cancel()
        finally:
            downloader.join()
        assert 0 < received <= total == movie.size
        (error,) = failed
        assert isinstance(error, lumacord.CameraError) and error.failure is Failure.CANCELLED
        assert list(tmp_path.iterdir()) == []  # nothing half-written is left
        assert camera.transfer_progress() == (0, 0)
        assert movie.handle in [o.handle for o in camera.files()]  # the camera keeps it
