"""Fixtures of the package's tests.

The tests run against the library LUMACORD_LIBRARY names (ctest sets it to
the build tree's) and the cameras of their environment: simulated ones
(LUMACORD_SIM_CAMERAS) or lumacord-camsim over PTP/IP (LUMACORD_CAMSIM)."""

from __future__ import annotations

import os
import re
import subprocess
from typing import Iterator, List

import pytest

import lumacord


def jpeg_size(data: bytes) -> "tuple[int, int]":
    """(width, height) from a JPEG's start-of-frame marker."""
    assert data[:2] == b"\xff\xd8"
    at = 2
    while at + 9 <= len(data):
        assert data[at] == 0xFF, f"no marker at {at}"
        marker, length = data[at + 1], int.from_bytes(data[at + 2 : at + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(data[at + 7 : at + 9], "big"), int.from_bytes(data[at + 5 : at + 7], "big")
        at += 2 + length
    raise AssertionError("no start-of-frame marker")


@pytest.fixture
def manager() -> Iterator[lumacord.Manager]:
    with lumacord.Manager() as m:
        yield m


@pytest.fixture
def camera(manager: lumacord.Manager) -> lumacord.Camera:
    return manager.camera()


class Camsim:
    """lumacord-camsim serving one camera on a free port of 127.0.0.1."""

    def __init__(self, args: List[str]) -> None:
        program = os.environ["LUMACORD_CAMSIM"]
        self.process = subprocess.Popen(
            [program, "--listen", "127.0.0.1:0", *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        assert self.process.stdout is not None
        line = self.process.stdout.readline()
        match = re.search(r"serving .* on 127\.0\.0\.1:(\d+)", line)
        if match is None:
            self.stop()
            raise RuntimeError(f"lumacord-camsim did not start: {line!r}")
        self.address = f"127.0.0.1:{match.group(1)}"

    def stop(self) -> int:
        if self.process.poll() is None:
            self.process.terminate()
        status = self.process.wait(timeout=30)
        for stream in (self.process.stdin, self.process.stdout):
            if stream is not None:
                stream.close()
        return status


@pytest.fixture
def camsim_factory() -> Iterator["object"]:
    """Starts camsim with the given arguments; the library is given its address."""
    started: List[Camsim] = []

    def start(*args: str) -> Camsim:
        server = Camsim(list(args))
        started.append(server)
        lumacord.add_ptpip_camera(server.address)
        return server

    yield start
    for server in started:
        lumacord.remove_ptpip_camera(server.address)
        server.stop()
