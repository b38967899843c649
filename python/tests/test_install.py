"""pip installs the package offline, with the library shipped inside it."""
import os
import shutil
import subprocess
import sys

import pytest

import records
import tutorial
from tavo import _library

SOURCE = os.path.join(os.path.dirname(__file__), "..")


def venv_with_package(tmp_path, source):
    """A fresh virtual environment with the package pip-installed offline, as
    python/README.md says; returns (its python, the environment to run it in)."""
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    env = {k: v for k, v in os.environ.items() if k not in ("TAVO_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PIP_NO_INDEX"] = "1"  # offline: nothing may be fetched
    result = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", str(source)], env=env,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return venv, env


def copy_package(target):
    shutil.copytree(SOURCE, target, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests",
                                                                  "libtavo.so*", "tavo.dll"))


def run_tutorial_piece(venv, env, tmp_path):
    record = records.write_record(tmp_path, "rec", records.ecg_like(500, 2))
    code = ("import sys, tavo, tavo.batch; print(tavo.library_path); print(tavo.read(sys.argv[1]).shape); "
            "print(tavo.batch.__file__)")
    result = subprocess.run([str(venv / "bin" / "python"), "-c", code, record], env=env, cwd=tmp_path,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    location, shape, batch = result.stdout.split("\n")[:3]
    assert shape == "(500, 2)"
    assert batch.startswith(str(venv))
    return location


@pytest.mark.skipif(os.name == "nt", reason="the venv layout below is POSIX's")
@pytest.mark.parametrize("where", ["placed in tavo/", "built in build/"])
def test_pip_installs_offline_with_the_library_inside(tmp_path, where):
    # The source tree's layout: python/ beside build/, where make puts the
    # library; or the library copied into tavo/ by hand.
    source = tmp_path / "repo" / "python"
    copy_package(source)
    if where == "built in build/":
        (tmp_path / "repo" / "build").mkdir()
        shutil.copy(_library.path, tmp_path / "repo" / "build" / "libtavo.so.1")
    else:
        shutil.copy(_library.path, source / "tavo" / "libtavo.so.1")
    venv, env = venv_with_package(tmp_path, source)
    location = run_tutorial_piece(venv, env, tmp_path)
    assert location.startswith(str(venv)) and location.endswith(os.path.join("tavo", "libtavo.so.1"))
    assert not os.path.islink(location)


@pytest.mark.skipif(os.name == "nt", reason="the venv layout below is POSIX's")
def test_package_finds_the_library_installed_under_its_prefix(tmp_path):
    # No library in the source: the package is only Python; make install's
    # library under the environment's prefix is found by its path, with no
    # loader cache entry and no environment variable.
    source = tmp_path / "plain" / "python"
    copy_package(source)
    venv, env = venv_with_package(tmp_path, source)
    build = os.path.dirname(_library.path)
    if not os.path.isfile(os.path.join(build, "cmake_install.cmake")):
        pytest.skip(f"{_library.path} is not in a build tree")
    subprocess.run(["cmake", "--install", build, "--prefix", str(venv)], check=True, capture_output=True)
    location = run_tutorial_piece(venv, env, tmp_path)
    assert location == str(venv / "lib" / "libtavo.so.1")


TUTORIAL = """
import re, sys
with open(sys.argv[1]) as file:
    blocks = re.findall(r"```python\\n(.*?)```", file.read(), re.S)
namespace = {}
for block in blocks:
    exec(compile(block, sys.argv[1], "exec"), namespace)
import tavo
print(len(blocks), tavo.library_path)
"""


@pytest.mark.skipif(os.name == "nt", reason="the venv layout below is POSIX's")
def test_readme_install_then_tutorial_with_no_environment_variable(tmp_path):
    """python/README.md followed as written: pip install, then every code block of the tutorial,
    in a fresh virtual environment, with no TAVO_LIBRARY, LD_LIBRARY_PATH or PYTHONPATH."""
    cli = tutorial.demo_writer()
    source = tmp_path / "repo" / "python"
    copy_package(source)
    (tmp_path / "repo" / "build").mkdir()
    shutil.copy(_library.path, tmp_path / "repo" / "build" / "libtavo.so.1")
    venv, env = venv_with_package(tmp_path, source)
    work = tmp_path / "work"
    work.mkdir()
    subprocess.run([cli, "demo", str(work / "tavo-demo")], check=True, capture_output=True)
    result = subprocess.run([str(venv / "bin" / "python"), "-c", TUTORIAL, os.path.join(SOURCE, "README.md")],
                            env=env, cwd=work, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    blocks, location = result.stdout.split()[-2:]
    assert int(blocks) >= 5 and location.startswith(str(venv))
    assert os.path.getsize(work / "tutorial" / "clean.png") > 10000
