"""A camera's exposure, power and storage status, as read from it."""

from __future__ import annotations

import enum
from dataclasses import dataclass
from fractions import Fraction
from typing import Optional

from . import _native
from .settings import format_value

# The device properties the exposure record copies (ISO 15740 codes) and
# their data types, for the table's texts.
_EXPOSURE_PROGRAM = (0x500E, 0x0004)
_F_NUMBER = (0x5007, 0x0004)
_WHITE_BALANCE = (0x5005, 0x0004)
_BIAS = (0x5010, 0x0003)


class RecordingMedium(enum.IntEnum):
    """Where the camera records new pictures."""

    CARD = 0
    MEMORY = 1


def _text(prop: "tuple[int, int]", value: int) -> str:
    code, data_type = prop
    return format_value(code, data_type, (value & 0xFFFF).to_bytes(2, "little"))


@dataclass(frozen=True)
class Exposure:
    """The exposure settings with the power and media state (GetExposureInfo).

    ``f_number`` is the aperture (5.6 for f/5.6), ``shutter_speed`` the
    exposure time in seconds (None when the camera gives no time, as in
    bulb), ``bias`` the exposure compensation in EV, ``recording_medium``
    a :class:`RecordingMedium` (or the camera's own number when it is
    neither)."""

    program: int
    program_text: str
    f_number: float
    f_number_text: str
    shutter_speed: Optional[Fraction]
    iso: int
    white_balance: int
    white_balance_text: str
    bias: float
    bias_text: str
    battery_level: int
    external_power: bool
    shots_remaining: int
    recording_medium: int

    @classmethod
    def from_record(cls, record: _native.ExposureInfo) -> "Exposure":
        bias = record.wBias - 0x10000 if record.wBias & 0x8000 else record.wBias
        shutter = (
            Fraction(record.wShutterSpeedNum, record.wShutterSpeedDen)
            if record.wShutterSpeedNum and record.wShutterSpeedDen
            else None
        )
        medium = record.wRecordingMedia
        return cls(
            program=record.wExposureMode,
            program_text=_text(_EXPOSURE_PROGRAM, record.wExposureMode),
            f_number=record.wFNumber / 100,
            f_number_text=_text(_F_NUMBER, record.wFNumber),
            shutter_speed=shutter,
            iso=record.dwIsoValue,
            white_balance=record.wWhiteBalanceMode,
            white_balance_text=_text(_WHITE_BALANCE, record.wWhiteBalanceMode),
            bias=bias / 1000,
            bias_text=_text(_BIAS, record.wBias),
            battery_level=record.wBatteryLevel,
            external_power=record.bExternalDCIN != 0,
            shots_remaining=record.nRemaining,
            recording_medium=RecordingMedium(medium) if medium in (0, 1) else medium,
        )


@dataclass(frozen=True)
class Battery:
    """The battery's level (percent) and whether external power is connected."""

    level: int
    external_power: bool


@dataclass(frozen=True)
class Storage:
    """A card in the camera, or its internal memory (its StorageInfo dataset).

    ``capacity`` and ``free_bytes`` are bytes; ``access_capability`` is 0
    read-write, 1 read-only, 2 read-only with deletion. ``id``,
    ``description`` and ``label`` (the volume label) come with
    :meth:`Camera.storages`; :attr:`Camera.storage` gives them as 0 and ""."""

    storage_type: int
    filesystem_type: int
    access_capability: int
    capacity: int
    free_bytes: int
    free_images: int
    id: int = 0
    description: str = ""
    label: str = ""

    @property
    def read_only(self) -> bool:
        """True when the camera lets no file be written on it."""
        return self.access_capability != 0

    @classmethod
    def from_record(cls, record: _native.StorageInfo) -> "Storage":
        return cls(
            storage_type=record.wStorageType,
            filesystem_type=record.wFilesystemType,
            access_capability=record.wAccessCapability,
            capacity=record.ulMaxCapacity,
            free_bytes=record.ulFreeSpaceInBytes,
            free_images=record.dwFreeSpaceInImages,
        )

    @classmethod
    def from_storage_record(cls, record: _native.StorageRecord) -> "Storage":
        return cls(
            storage_type=record.storageType,
            filesystem_type=record.filesystemType,
            access_capability=record.accessCapability,
            capacity=record.maxCapacity,
            free_bytes=record.freeSpaceInBytes,
            free_images=record.freeSpaceInImages,
            id=record.storageId,
            description=_native.decode(record.description),
            label=_native.decode(record.volumeLabel),
        )
