"""Both hosts against the library: one table of edge records, each read
through the library's own exports, through the command-line host and
through the package, with the answers required equal."""
import ctypes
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


def library_measure(path):
    """TAVOMeasureAmplitudesEx's report of the record at path."""
    from tavo._reports import AmplitudeReport

    report = AmplitudeReport()
    assert lib.TAVOMeasureAmplitudesEx(os.fsencode(path), ctypes.addressof(report))
    signals = report.signals[:report.signalCount]
    return {"method": {1: "peak-to-peak", 2: "rms"}[report.method], "measurements": signals[0].measured,
            "passedOver": signals[0].passedOver, "amplitudes": [s.amplitude for s in signals]}


def beats_at(directory, name, times, frames=120 * 360):
    path = records.write_record(directory, name, records.ecg_like(frames, 2), 360)
    records.write_annotations(os.path.join(directory, name + ".atr"), [(t, 1) for t in times])
    return path


# Edge records of the amplitude measurement: (name, writer, what the library must report).
MEASURED = [
    # A half window is 0.05 s: a beat at frame 5 reaches before frame 0.
    ("first beat within the half window of frame 0",
     lambda d: beats_at(d, "early", [5, *range(120, 120 * 360, 360)]), {"method": "peak-to-peak", "passedOver": 1}),
    ("beats past the declared length",
     lambda d: beats_at(d, "past", [*range(120, 130 * 360, 360)]), {"method": "peak-to-peak", "passedOver": 10}),
    ("a record shorter than 300 windows",
     lambda d: records.write_record(d, "short", records.noise_like(100 * 360 + 200, 2)),
     {"method": "rms", "measurements": 100, "passedOver": 0}),
]


@pytest.mark.parametrize("make, expected", [row[1:] for row in MEASURED], ids=[row[0] for row in MEASURED])
def test_measurements_agree_with_the_library(tmp_path, make, expected):
    path = make(str(tmp_path))
    library = library_measure(path)
    assert {key: library[key] for key in expected} == expected
    said = json.loads(cli("amplitude", path, "--json").stdout)
    assert {key: said[key] for key in ("method", "measurements", "passedOver")} == \
        {key: library[key] for key in ("method", "measurements", "passedOver")}
    assert [s["adu"] for s in said["signals"]] == library["amplitudes"]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        values = tavo.amplitudes(path)
    assert list(values) == library["amplitudes"]
    counts = [int(m.group(1)) for w in caught if issubclass(w.category, tavo.TavoWarning)
              for m in [re.search(r"comes from (\d+) ", str(w.message))] if m]
    assert counts == ([library["measurements"]] if library["measurements"] < 300 else [])


def samples_212(path):
    """Every sample of a format-212 file, decoded here."""
    data = np.frombuffer(open(path, "rb").read(), np.uint8).reshape(-1, 3).astype(np.int32)
    a = data[:, 0] | ((data[:, 1] & 0x0F) << 8)
    b = data[:, 2] | ((data[:, 1] & 0xF0) << 4)
    values = np.stack([a, b], axis=1).ravel()
    return np.where(values >= 2048, values - 4096, values)


def test_clipping_at_0_db_is_the_samples_at_the_limits(tmp_path):
    frequency, frames = 360, 420 * 360
    clean = records.write_record(str(tmp_path), "loud", records.ecg_like(frames, 2, amplitude=1600), frequency, fmt=212)
    records.write_annotations(str(tmp_path / "loud.atr"), [(t, 1) for t in range(frequency // 3, frames, frequency)])
    noise = records.write_record(str(tmp_path), "hiss", records.noise_like(frames, 2, scale=400), frequency)
    (tmp_path / "cli").mkdir()
    (tmp_path / "py").mkdir()
    said = json.loads(cli("nst", "--clean", clean, "--noise", f"{noise}@0", "--out", tmp_path / "cli" / "st",
                          "--json").stdout)
    with pytest.warns(tavo.TavoWarning, match=r"output samples were clipped at the 12-bit limit"):
        result = tavo.noise_stress_test(clean, [(noise, 0)], tmp_path / "py" / "st")
    counted = [int(np.count_nonzero(np.abs(samples_212(tmp_path / side / "st.dat")[:2 * frames]) == 2047))
               for side in ("cli", "py")]
    assert said["format"] == result.format == 212
    assert counted[0] > 0
    assert said["clipped"] == sum(result.clipped) == counted[0] == counted[1]


def test_the_stress_tests_warnings_are_the_command_lines(tmp_path):
    # A 130 s clean record (130 beats), noise of 100 s at 250 Hz: it starts again once and is at another frequency.
    clean = beats_at(str(tmp_path), "clean", range(120, 130 * 360, 360), frames=130 * 360)
    noise = records.write_record(str(tmp_path), "noise", records.noise_like(100 * 250, 2), 250)
    result = cli("nst", "--clean", clean, "--noise", f"{noise}@6", "--out", tmp_path / "a")
    said = [line.split("warning: ", 1)[1] for line in result.stderr.splitlines() if "warning: " in line]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = tavo.noise_stress_test(clean, [(noise, 6)], tmp_path / "b")
    assert [str(w.message) for w in caught if issubclass(w.category, tavo.TavoWarning)] == said
    assert len(said) == 4
    assert "the clean record: the amplitude comes from 130 measured beats" in said[0]
    assert "(1 time here)" in said[2] and "is at 250 Hz" in said[3]
    assert (out.restarts, out.frames, out.format) == ([1], 130 * 360, 16)
