"""pip installs the package offline, with the library shipped inside it."""
import os
import shutil
import subprocess
import sys

import pytest

import records
from tavo import _library

SOURCE = os.path.join(os.path.dirname(__file__), "..")


@pytest.mark.skipif(os.name == "nt", reason="the venv layout below is POSIX's")
def test_pip_installs_offline_with_the_library_inside(tmp_path):
    source = tmp_path / "src"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests"))
    shutil.copy(_library.path, source / "tavo" / "libtavo.so.1")
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    env = {k: v for k, v in os.environ.items() if k not in ("TAVO_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PIP_NO_INDEX"] = "1"  # offline: nothing may be fetched
    result = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", str(source)], env=env,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    record = records.write_record(tmp_path, "rec", records.ecg_like(500, 2))
    code = ("import sys, tavo, tavo.batch; print(tavo.library_path); print(tavo.read(sys.argv[1]).shape); "
            "print(tavo.batch.__file__); print(tavo._library.walk_path)")
    result = subprocess.run([str(venv / "bin" / "python"), "-c", code, record], env=env, cwd=tmp_path,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    location, shape, batch, walk = result.stdout.split("\n")[:4]
    assert location.startswith(str(venv)) and location.endswith(os.path.join("tavo", "libtavo.so.1"))
    assert shape == "(500, 2)"
    assert batch.startswith(str(venv))
    # The install compiled the native annotation walk into the package.
    assert walk.startswith(str(venv)) and os.path.basename(walk).startswith("_walk."), walk
