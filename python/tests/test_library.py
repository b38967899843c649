"""The library's loading and the declarations of its boundary."""
import ctypes
import ctypes.util
import os
import re
import shutil
import subprocess
import sys

import pytest

import tavo
from tavo import _library

HEADER = os.environ.get("TAVO_HEADER", os.path.join(os.path.dirname(__file__), "..", "..", "include", "tavo.h"))
PACKAGE = os.path.dirname(tavo.__file__)


def header_text():
    with open(HEADER) as file:
        return file.read()


def test_version_is_the_library_version():
    assert tavo.__version__ == re.search(r'#define TAVO_VERSION_STRING "([^"]*)"', header_text()).group(1)


def test_declarations_match_the_boundary_header():
    text = header_text()
    structs = {"SignalSpec": _library.SignalSpec, "RecordHeader": _library.RecordHeader,
               "AnnotationRecord": _library.AnnotationRecord}
    sizes = [s for s in re.findall(r"sizeof\((\w+)\) == (\d+)", text) if s[0] in structs]
    offsets = [o for o in re.findall(r"offsetof\((\w+), (\w+)\) == (\d+)", text) if o[0] in structs]
    assert [int(size) for _, size in sizes] == [324, 12008, 44]
    for name, size in sizes:
        assert ctypes.sizeof(structs[name]) == int(size), name
    assert len(offsets) == 35
    for name, field, offset in offsets:
        assert getattr(structs[name], field).offset == int(offset), f"{name}.{field}"
    assert _library.layout_errors() == []
    assert tavo.ANNOTATION_DTYPE.itemsize == 44
    assert [tavo.ANNOTATION_DTYPE.fields[f][1] for f in tavo.ANNOTATION_DTYPE.names] == \
        [_library.AnnotationRecord.__dict__[f].offset for f in tavo.ANNOTATION_DTYPE.names]


def test_every_export_is_declared():
    exports = set(re.findall(r"TAVO_API[^;(]*TAVO_CALL\s+(TAVO\w+)\s*\(", header_text()))
    assert exports == set(_library._SIGNATURES)


def run_import(env, cwd):
    code = "import tavo; print(tavo.library_path)"
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True, text=True)


def clean_environment():
    return {k: v for k, v in os.environ.items() if k not in ("TAVO_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}


def test_loads_the_library_shipped_beside_the_package(tmp_path):
    shutil.copytree(PACKAGE, tmp_path / "tavo", ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(_library.path, tmp_path / "tavo" / "libtavo.so.1")
    result = run_import(clean_environment(), tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(tmp_path / "tavo" / "libtavo.so.1")


def test_tavo_library_names_the_one_to_load(tmp_path):
    shutil.copytree(PACKAGE, tmp_path / "tavo", ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(_library.path, tmp_path / "tavo" / "libtavo.so.1")
    env = clean_environment()
    env["TAVO_LIBRARY"] = str(tmp_path / "elsewhere.so")
    result = run_import(env, tmp_path)
    assert result.returncode != 0
    assert "TAVO_LIBRARY names" in result.stderr and "elsewhere.so" in result.stderr
    env["TAVO_LIBRARY"] = _library.path
    result = run_import(env, tmp_path)
    assert result.returncode == 0 and result.stdout.strip() == _library.path


@pytest.mark.skipif(os.name == "nt", reason="a POSIX shared object")
def test_a_library_without_the_exports_is_refused(tmp_path):
    env = clean_environment()
    env["TAVO_LIBRARY"] = ctypes.util.find_library("m") or "libm.so.6"
    result = run_import(env, os.path.dirname(PACKAGE))
    assert result.returncode != 0 and "lacks TAVOReadHeader" in result.stderr


@pytest.mark.skipif(os.name == "nt", reason="the dynamic loader's search path")
def test_finds_an_installed_library_by_its_versioned_name(tmp_path):
    # As installed: lib/libtavo.so.1 on the loader's search path, nothing in the package.
    shutil.copytree(PACKAGE, tmp_path / "tavo", ignore=shutil.ignore_patterns("__pycache__", "libtavo*"))
    (tmp_path / "lib").mkdir()
    shutil.copy(_library.path, tmp_path / "lib" / "libtavo.so.1")
    env = clean_environment()
    env["LD_LIBRARY_PATH"] = str(tmp_path / "lib")
    result = run_import(env, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "libtavo.so.1"
