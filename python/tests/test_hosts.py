"""Both hosts against the library: one table of edge records, each read
through the library's own exports, through the command-line host and
through the package, with the answers required equal."""
import json
import os
import re
import subprocess
import warnings

import numpy as np
import pytest

import records
import tavo
from tavo._library import lib

CLI = os.environ.get("TAVO_CLI")


def cli(*args):
    if not CLI or not os.path.isfile(CLI):
        pytest.skip("the command-line host is not built (TAVO_CLI)")
    result = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result


def library_samples(path, frames):
    """Every sample of the first frames, as TAVOReadSamples gives them."""
    header = lib.TAVOReadHeader(os.fsencode(path))
    try:
        assert lib.TAVOLoadSignal(os.fsencode(os.path.dirname(path)), header)
        width = sum(header.contents.signals[i].samplesPerFrame for i in range(header.contents.signalCount))
        values = np.empty((frames, width), np.int32)
        assert lib.TAVOReadSamples(header, values.ctypes.data, frames) == frames
        return values
    finally:
        lib.TAVOFreeHeader(header)


def two_samples_a_frame(directory):
    samples = np.array([[-3, 0, 10], [5, 6, -1], [-7, 8, 2], [2047, -2048, 0]])
    return records.write_record(directory, "two", samples, samples_per_frame=[2, 1], descriptions=["A", "B"])


def long_description(directory):
    return records.write_record(directory, "long", records.ecg_like(20, 1), descriptions=["d" * 299 + "e"],
                                units=["uV"])


def too_many_declared(directory):
    path = os.path.join(directory, "many.hea")
    with open(path, "w") as file:
        file.write("many 3 250 4\nmany.dat 16 100/mV 16 0 0 0 0 first\nmany.edf 16 100/mV\n")
    with open(os.path.join(directory, "many.dat"), "wb") as file:
        file.write(np.arange(4, dtype="<i2").tobytes())
    return path


def cli_header(path):
    return json.loads(cli("header", path, "--json").stdout)


def test_two_samples_a_frame_in_adc_units(tmp_path):
    path = two_samples_a_frame(tmp_path)
    library = library_samples(path, 4)
    frames = json.loads(cli("samples", path, "--raw", "--json").stdout)["frames"]
    np.testing.assert_array_equal(np.array([f[2:] for f in frames]), library)
    np.testing.assert_array_equal(tavo.read(path, raw=True), library)
    with tavo.Record(path) as record:
        a, b = record.read_signals(raw=True)
    np.testing.assert_array_equal(a, library[:, :2].ravel())
    np.testing.assert_array_equal(b, library[:, 2])


def test_a_300_character_description(tmp_path):
    path = long_description(tmp_path)
    text = "d" * 299 + "e"
    with tavo.Record(path) as record:
        assert record.signals[0].description == text
        assert record._header.contents.signals[0].description == text[:15].encode()
    signal = cli_header(path)["signals"][0]
    assert (signal["description"], signal["units"]) == (text, "uV")


def test_a_header_declaring_more_signals_than_lines(tmp_path):
    path = too_many_declared(tmp_path)
    said = f"{path}: declares 3 signals but has 1 signal line (1 line without .dat in the file name passed over); reading 1"
    result = cli("header", path, "--json")
    assert said in result.stderr
    with pytest.warns(tavo.TavoWarning, match=re.escape(said)):
        with tavo.Record(path) as record:
            count = record._header.contents.signalCount
            assert len(record.signals) == count == len(json.loads(result.stdout)["signals"]) == 1


def test_units_where_the_header_gives_none(tmp_path):
    path = records.write_record(tmp_path, "plain", records.ecg_like(10, 2))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with tavo.Record(path) as record:
            units = [s.units for s in record.signals]
    assert units == [s["units"] for s in cli_header(path)["signals"]] == ["mV", "mV"]
