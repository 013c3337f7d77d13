"""The package against a simulated camera in the process (LUMACORD_SIM_CAMERAS="VARKO W 8")."""

from __future__ import annotations

import gc
import logging
import os
import threading
import weakref
from fractions import Fraction
from pathlib import Path
from typing import List

import pytest

import lumacord
from lumacord import Failure


def is_jpeg(path: str) -> bool:
    with open(path, "rb") as file:
        return file.read(2) == b"\xff\xd8"


def test_the_camera_is_listed_with_its_id_and_model(manager: lumacord.Manager) -> None:
    cameras = manager.cameras()
    assert [(c.name, c.model) for c in cameras] == [("VARKO W 8", "W8")]
    assert cameras[0].id.startswith("sim:")
    assert manager.camera(cameras[0].id) is cameras[0]
    with pytest.raises(lumacord.NoCameraError):
        manager.camera("sim:nowhere")


def test_status_reads_the_records_field_by_field(camera: lumacord.Camera) -> None:
    # The record's fields against the same properties read one by one: a
    # field read at a wrong offset shows.
    camera.set("iso", "ISO 800")
    camera.set("bias", "+0.7 EV")
    exposure = camera.exposure
    assert exposure.iso == 800
    assert exposure.f_number_text == camera.get("fnumber")
    assert exposure.f_number == float(exposure.f_number_text[2:])
    assert exposure.bias_text == camera.get("bias") == "+0.7 EV"
    assert exposure.bias == pytest.approx(0.667, abs=0.001)
    assert exposure.program_text == camera.get("program")
    assert exposure.white_balance_text == camera.get("wb")
    assert exposure.shutter_speed == Fraction(1, 125) and camera.get("shutter") == "1/125"
    assert exposure.recording_medium is lumacord.RecordingMedium.CARD
    battery = camera.battery
    assert battery.level == exposure.battery_level == int(camera.get("BatteryLevel").rstrip("%"))
    assert battery.external_power is exposure.external_power
    (card,) = camera.storage
    assert 0 < card.free_bytes <= card.capacity
    assert card.free_images == camera.shots_remaining == exposure.shots_remaining > 0


def test_capture_downloads_and_returns_only_the_new_files(camera: lumacord.Camera, tmp_path: Path) -> None:
    first = camera.capture(download_to=tmp_path)
    assert len(first) == 1
    assert os.path.dirname(first[0]) == str(tmp_path) and is_jpeg(first[0])
    second = camera.capture(download_to=tmp_path)
    assert len(second) == 1 and second[0] not in first
    assert sorted(os.listdir(tmp_path)) == sorted(os.path.basename(p) for p in first + second)


def test_automatic_download_is_announced_as_events(
    manager: lumacord.Manager, camera: lumacord.Camera, tmp_path: Path
) -> None:
    camera.auto_download(tmp_path / "incoming", names=lumacord.FileNames.TIME)
    seen: List[lumacord.Event] = []
    manager.add_listener(seen.append)
    with manager.events(timeout=30) as events:
        camera.capture()
        event = events.wait_for(lambda e: isinstance(e, lumacord.PictureAdded), timeout=30)
    assert isinstance(event, lumacord.PictureAdded) and event.camera_id == camera.id
    assert event.path is not None and os.path.dirname(event.path) == str(tmp_path / "incoming")
    assert is_jpeg(event.path)
    assert event in seen


def test_a_listeners_exception_is_logged_and_the_pump_goes_on(
    manager: lumacord.Manager, camera: lumacord.Camera, tmp_path: Path, caplog: pytest.LogCaptureFixture
) -> None:
    class Boom(Exception):
        pass

    def explode(event: lumacord.Event) -> None:
        raise Boom(f"listener failed on {event}")

    later: List[lumacord.Event] = []
    manager.add_listener(explode)
    manager.add_listener(later.append)
    with caplog.at_level(logging.ERROR, logger="lumacord"):
        camera.capture(download_to=tmp_path)
        # The host thread still serves calls, and the events after the
        # failure still come.
        camera.capture(download_to=tmp_path)
    failures = [r for r in caplog.records if r.exc_info and r.exc_info[0] is Boom]
    assert len(failures) >= 2
    assert sum(isinstance(e, lumacord.PictureAdded) for e in later) >= 2


def test_a_listener_may_call_the_camera(manager: lumacord.Manager, camera: lumacord.Camera, tmp_path: Path) -> None:
    # Listeners run on the host thread: their calls run at once instead of
    # waiting for the thread they are on.
    answers: List[str] = []
    done = threading.Event()

    def ask(event: lumacord.Event) -> None:
        if isinstance(event, lumacord.PictureAdded):
            answers.append(camera.get("iso"))
            done.set()

    manager.add_listener(ask)
    camera.capture(download_to=tmp_path)
    assert done.wait(30)
    assert answers[0].startswith("ISO ")


def test_calls_from_many_threads_are_served_one_at_a_time(camera: lumacord.Camera) -> None:
    results: List[int] = []
    errors: List[BaseException] = []

    def work() -> None:
        try:
            for _ in range(10):
                results.append(camera.battery.level)
        except BaseException as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert len(results) == 40 and len(set(results)) == 1


def test_liveview_yields_new_jpeg_frames_until_it_is_left(camera: lumacord.Camera) -> None:
    with camera.liveview() as frames:
        taken = [frame for _, frame in zip(range(3), frames)]
        assert all(frame[:2] == b"\xff\xd8" for frame in taken)
        assert taken[0] != taken[1] != taken[2]
    assert frames.latest() is None  # live view ended on the camera


def test_wireless_profile_round_trip(camera: lumacord.Camera) -> None:
    profile = lumacord.WirelessProfile(
        name="BOOTH",
        created="20240102T030405",
        modified="20240102T030405",
        ip_address="10.1.2.3",
        gateway="10.1.2.254",
        ssid="BOOTH-NET",
        encryption_key="very secret",
        ftp_server="ftp.example.invalid",
        ftp_port=2121,
        ftp_password="also secret",
        paired_devices=[lumacord.PairedDevice(bytes(range(16)), "phone")],
    )
    camera.set_wireless_profile(1, profile)
    back = camera.wireless_profile(1)
    assert back == profile
    assert "secret" not in repr(back)
    assert camera.wireless_config().profile_count == 2
    camera.delete_wireless_profile(1)
    assert camera.wireless_config().profile_count == 1
    with pytest.raises(ValueError):
        lumacord.WirelessProfile(ssid="x" * 128).to_record()


def test_settings_are_described_read_set_and_announced(manager: lumacord.Manager, camera: lumacord.Camera) -> None:
    settings = {d.name: d for d in camera.settings}
    iso = settings["ExposureIndex"]
    assert iso.form is lumacord.Form.ENUMERATION and "ISO 800" in iso.choices
    assert iso.current == camera.get("iso")
    with manager.events(timeout=30) as events:
        camera.set("iso", "1600")
        changed = events.wait_for(lambda e: isinstance(e, lumacord.PropertyChanged) and e.code == 0x500F, 30)
    assert changed == lumacord.PropertyChanged(camera.id, 0x500F, "ExposureIndex")
    assert camera.get("ExposureIndex") == "ISO 1600"
    assert camera.describe("iso").current == "ISO 1600"


@pytest.mark.parametrize(
    "call, step, error_code, failure, response_code",
    [
        # The exposure program makes the shutter speed the camera's choice.
        (lambda c: c.set("shutter", "1/250"), "setting ShutterSpeed", 0x11015, Failure.READ_ONLY, 0),
        (lambda c: c.set("iso", "ISO 123"), "setting ExposureIndex", 0x11015, Failure.VALUE_REFUSED, 0),
        # FunctionalMode is no property of this camera: it answers DevicePropNotSupported.
        (lambda c: c.describe(0x5002), "describing FunctionalMode", 0x11013, Failure.RESPONSE, 0x200A),
    ],
)
def test_a_failed_command_raises_the_cameras_error_detail(
    camera: lumacord.Camera, call, step: str, error_code: int, failure: Failure, response_code: int
) -> None:
    camera.set("program", "aperture priority")
    with pytest.raises(lumacord.CameraError) as raised:
        call(camera)
    error = raised.value
    assert (error.camera_id, error.error_code, error.failure, error.response_code) == (
        camera.id,
        error_code,
        failure,
        response_code,
    )
    assert step in str(error) and f"0x{error_code:X}" in str(error)
    camera.set("program", "manual")


def test_a_disconnected_camera_is_announced_and_gone(manager: lumacord.Manager, camera: lumacord.Camera) -> None:
    with manager.events(timeout=30) as events:
        camera.disconnect()
        gone = events.wait_for(lambda e: isinstance(e, lumacord.CameraDisconnected), 30)
    assert gone == lumacord.CameraDisconnected(camera.id)
    assert manager.cameras() == []
    with pytest.raises(lumacord.NoCameraError):
        camera.battery
    manager.connect()
    assert [c.id for c in manager.cameras()] == [camera.id]


def test_a_closed_manager_ends_its_streams_and_refuses_calls() -> None:
    manager = lumacord.Manager().open()
    camera = manager.camera()
    stream = manager.events()
    manager.close()
    while stream.get(timeout=10) is not None:
        pass
    assert stream.closed  # it ended, rather than running out of time
    with pytest.raises(lumacord.ClosedError):
        camera.battery
    manager.close()  # again: nothing happens


def test_a_listener_may_close_the_manager(tmp_path: Path) -> None:
    manager = lumacord.Manager().open()
    camera = manager.camera()
    camera.auto_download(tmp_path)
    manager.add_listener(lambda event: manager.close() if isinstance(event, lumacord.PictureAdded) else None)
    with manager.events(timeout=30) as events:
        camera.capture()
        seen = []
        while (event := events.get(timeout=30)) is not None:
            seen.append(event)
        assert events.closed  # ended by the close, not by the time limit
    assert any(isinstance(e, lumacord.PictureAdded) for e in seen)
    with pytest.raises(lumacord.ClosedError):
        camera.battery
    manager.close()


def test_a_picture_whose_name_is_taken_keeps_its_download_name(camera: lumacord.Camera, tmp_path: Path) -> None:
    (first,) = camera.capture(download_to=tmp_path)
    # The simulated camera numbers its pictures: the next one's name is taken.
    stem, number = os.path.splitext(os.path.basename(first))[0].rsplit("_", 1)
    taken = tmp_path / f"{stem}_{int(number) + 1:0{len(number)}d}.JPG"
    taken.write_bytes(b"mine")
    (second,) = camera.capture(download_to=tmp_path)
    assert second.endswith(".tmp") and os.path.basename(second).startswith(taken.stem)
    assert is_jpeg(second)
    assert taken.read_bytes() == b"mine"


def test_the_host_thread_keeps_nothing_of_a_call_that_ran(camera: lumacord.Camera) -> None:
    # What a call captured (a listing to free when dropped, say) must go
    # when its caller drops it, not wait for the host thread's next call.
    class Captured:
        pass

    captured = Captured()
    assert camera._value("reading", lambda lib, m, id, held=captured: held is not None) is True
    gone = weakref.ref(captured)
    del captured
    gc.collect()
    assert gone() is None
