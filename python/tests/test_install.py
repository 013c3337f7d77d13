"""The package as a user installs it: with pip from the source folder, and by
the CMake install of the build (LUMACORD_BUILD_DIR) into a scratch prefix.
Each installed copy runs a session in a fresh interpreter, away from the
source tree, against a simulated camera (LUMACORD_SIM_CAMERAS)."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Dict

SESSION = """
import lumacord, sys
with lumacord.Manager() as m:
    cam = m.camera()
    print(lumacord.library_path())
    print(lumacord.__file__)
    print(cam.model, cam.battery.level)
"""


def scratch(name: str) -> Path:
    folder = Path(os.environ["LUMACORD_PYTHON_SCRATCH"]) / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def run_session(pythonpath: Path, with_library: bool) -> str:
    env: Dict[str, str] = dict(os.environ, PYTHONPATH=str(pythonpath), PYTHONDONTWRITEBYTECODE="1")
    if not with_library:
        del env["LUMACORD_LIBRARY"]
    done = subprocess.run(
        [sys.executable, "-c", SESSION], cwd=pythonpath, env=env, capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_pip_installs_the_package_with_its_type_marker() -> None:
    # A copy of the source folder: pip builds in the folder it is given.
    work = scratch("pip")
    source = shutil.copytree(
        os.environ["LUMACORD_PYTHON_SOURCE"], work / "source", ignore=shutil.ignore_patterns("tests", "__pycache__")
    )
    target = work / "site"
    done = subprocess.run(
        [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--no-index", "--target",
         str(target), str(source)],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    assert (target / "lumacord" / "py.typed").is_file()
    assert not (target / "lumacord" / "_installed.py").exists()
    out = run_session(target, with_library=True).splitlines()
    assert out[1] == str(target / "lumacord" / "__init__.py")
    assert out[2].startswith("P5313 ")


def test_the_cmake_install_finds_its_library_without_help() -> None:
    prefix = scratch("cmake") / "prefix"
    done = subprocess.run(
        ["cmake", "--install", os.environ["LUMACORD_BUILD_DIR"], "--prefix", str(prefix)],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    (package,) = prefix.glob("lib/python3*/*-packages/lumacord")
    assert (package / "py.typed").is_file()
    # No LUMACORD_LIBRARY: the library installed with the package is loaded.
    out = run_session(package.parent, with_library=False).splitlines()
    assert out[0] == str(prefix / "lib" / "liblumacord.so.0")
    assert out[2].startswith("P5313 ")


def test_the_library_override_is_obeyed() -> None:
    env = dict(os.environ, LUMACORD_LIBRARY="/nonexistent/liblumacord.so.0")
    done = subprocess.run(
        [sys.executable, "-c", "import lumacord; lumacord.Manager().open()"],
        env=env,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert done.returncode != 0
    assert "LibraryNotFoundError" in done.stderr and "/nonexistent/liblumacord.so.0" in done.stderr

