"""The exceptions of the package, and why a camera's command failed."""

from __future__ import annotations

import enum
from typing import Optional


class Failure(enum.IntEnum):
    """What made a camera's last command fail, beside its error code
    (the LUMACORD_FAILURE_ codes of the C interface)."""

    NONE = 0
    """No exchange or file step failed: the command failed on its own terms."""
    RESPONSE = 1
    """The camera answered a transaction with a response code (``response_code``)."""
    NO_RESPONSE = 2
    """A transaction ended without the camera's answer (link lost, camera removed)."""
    FILE = 3
    """A step on the download file failed with a system error (``system_error``)."""
    CANCELLED = 4
    """:meth:`Camera.cancel` ended it."""
    READ_ONLY = 5
    """The property cannot be set now; nothing was sent."""
    VALUE_REFUSED = 6
    """The camera's description does not allow the value; nothing was sent."""


class LumacordError(Exception):
    """Every error the package raises derives from this one."""


class LibraryNotFoundError(LumacordError, OSError):
    """The native library could not be loaded."""


class ConnectError(LumacordError):
    """Finding or connecting the cameras failed; ``result`` is the library's
    code (-1 device list unreadable, -5 a camera did not connect in time,
    -6 a camera failed to connect)."""

    def __init__(self, result: int) -> None:
        reasons = {
            -1: "the device list could not be read",
            -5: "a camera did not connect in time",
            -6: "a camera failed to connect",
        }
        super().__init__(f"connecting the cameras failed ({result}): {reasons.get(result, 'unknown result')}")
        self.result = result


class NoCameraError(LumacordError, LookupError):
    """No connected camera has the ID asked for (or there is none at all)."""


class ClosedError(LumacordError):
    """The manager was closed (or not opened yet)."""


class CameraError(LumacordError):
    """A camera's command failed.

    ``error_code`` is the device's error code (0x10000 + command - 1),
    ``failure`` says what failed, ``response_code`` is the camera's answer
    to the failing transaction (for :attr:`Failure.RESPONSE`, else 0) and
    ``system_error`` the errno of a failing file step (for
    :attr:`Failure.FILE`, else 0)."""

    def __init__(
        self,
        camera_id: str,
        step: str,
        error_code: int = 0,
        failure: Failure = Failure.NONE,
        response_code: int = 0,
        system_error: int = 0,
    ) -> None:
        self.camera_id = camera_id
        self.step = step
        self.error_code = error_code
        self.failure = failure
        self.response_code = response_code
        self.system_error = system_error
        super().__init__(self._message())

    def _message(self) -> str:
        cause = {
            Failure.NONE: "",
            Failure.RESPONSE: f": the camera answered 0x{self.response_code:04X}",
            Failure.NO_RESPONSE: ": the camera gave no answer",
            Failure.FILE: f": a file step failed (errno {self.system_error})",
            Failure.CANCELLED: ": cancelled",
            Failure.READ_ONLY: ": the property cannot be set now",
            Failure.VALUE_REFUSED: ": the camera does not allow that value",
        }[self.failure]
        return f"{self.camera_id}: {self.step} failed (error code 0x{self.error_code:X}){cause}"


class CameraTimeout(LumacordError, TimeoutError):
    """What a camera was to deliver did not come in time."""

    def __init__(self, message: str, camera_id: Optional[str] = None) -> None:
        super().__init__(message)
        self.camera_id = camera_id
