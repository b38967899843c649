"""AHA text and EDF conversions."""
import os
import re

import numpy as np
import pytest

import records
import tavo


def snapshot(directory):
    return {name: (directory / name).read_bytes() if (directory / name).is_file() else None
            for name in sorted(os.listdir(directory))}


@pytest.mark.filterwarnings("error")
def test_aha_conversion(tmp_path):
    pairs = records.ecg_like(700, 2)
    source = tmp_path / "ahafile01.txt"
    source.write_text(records.aha_text(pairs, "NV"))
    out = tmp_path / "out"
    out.mkdir()
    header = tavo.convert_aha(source, out)
    assert header == os.path.join(out, "ahafile01.hea")
    with tavo.Record(header) as record:
        assert (record.frequency, record.frames, record.signals[0].gain) == (250, 700, 400)
        np.testing.assert_array_equal(record.read(raw=True), pairs)
    assert sorted(os.listdir(out)) == ["ahafile01.dat", "ahafile01.hea"]


def edf_signals(data_records):
    rng = np.random.default_rng(5)
    return [
        {"label": "ECG lead II", "dimension": "mV", "physical_min": -5, "physical_max": 5, "digital_min": -32768,
         "digital_max": 32767, "samples": 250, "data": rng.integers(-32768, 32768, (data_records, 250))},
        {"label": "Resp", "dimension": "uV", "physical_min": 0, "physical_max": 10, "digital_min": 0,
         "digital_max": 1000, "samples": 25, "data": rng.integers(0, 1001, (data_records, 25))},
    ]


@pytest.mark.filterwarnings("error")
def test_edf_conversion(tmp_path):
    signals = edf_signals(4)
    source = tmp_path / "night.edf"
    source.write_bytes(records.edf_bytes(signals, 4))
    header = tavo.convert_edf(source, tmp_path)
    with tavo.Record(header) as record:
        assert (record.frequency, len(record.signals)) == (25, 2)
        assert [(s.units, s.description, s.samples_per_frame) for s in record.signals] == \
            [("mV", "ECG lead II", 10), ("uV", "Resp", 1)]
        raw = record.read(raw=True)
        ecg, resp = record.read_signals(start=0, raw=True)
        physical = record.read_signals(start=0)
        gains = [s.gain for s in record.signals]
        baselines = [s.baseline for s in record.signals]
    # Each signal at its own rate: 250 and 25 samples a second, every one
    # as the EDF file holds it; raw frames hold them signal after signal.
    np.testing.assert_array_equal(ecg, signals[0]["data"].ravel())
    np.testing.assert_array_equal(resp, signals[1]["data"].ravel())
    assert raw.shape == (100, 11)
    np.testing.assert_array_equal(raw[:, :10].ravel(), ecg)
    np.testing.assert_array_equal(raw[:, 10], resp)
    for values, adc, gain, baseline in zip(physical, (ecg, resp), gains, baselines):
        np.testing.assert_allclose(values, (adc - baseline) / gain, rtol=1e-15)


DIRECTORY = "(a directory)"
EDF = records.edf_bytes(edf_signals(4), 4)


@pytest.mark.parametrize("convert, name, content, error, message", [
    (tavo.convert_aha, "rec.TXT", "1,2,\"N\"\n", tavo.ConversionFailed, "must end in .txt"),
    (tavo.convert_aha, "rec.txt", "1,2\n", tavo.ConversionFailed, "line 1 is not two integers and a quoted label"),
    (tavo.convert_aha, "rec.txt", None, tavo.RecordNotFound, "rec.txt: no such file"),
    (tavo.convert_aha, "rec.txt", DIRECTORY, tavo.ConversionFailed, "rec.txt: is a directory, not an AHA text file"),
    (tavo.convert_aha, "rec.txt", "", tavo.ConversionFailed, "the file is empty, so there is no record to write"),
    (tavo.convert_edf, "rec.edf", EDF[:-100], tavo.ConversionFailed,
     "holds 3 data records and part of one more, fewer than the 4 its header declares; no record is written"),
    (tavo.convert_edf, "rec.edf", records.edf_bytes(edf_signals(2), 2, declared=60), tavo.ConversionFailed,
     "holds 2 data records, fewer than the 60 its header declares"),
    (tavo.convert_edf, "rec.edf", records.edf_bytes(edf_signals(2), 2, declared=-1), tavo.ConversionFailed,
     r"gives the number of data records as -1 \(not known\).*\(the file holds 2 data records\)"),
    (tavo.convert_edf, "rec.edf", records.edf_bytes(edf_signals(0), 0), tavo.ConversionFailed,
     "holds no data records, so there is no record to write"),
    (tavo.convert_edf, "rec.EDF", "0", tavo.ConversionFailed, "must end in .edf"),
    (tavo.convert_edf, "rec.edf", "1" * 300, tavo.ConversionFailed, "is not an EDF file: its version field is not"),
    (tavo.convert_edf, ".edf", "0", tavo.ConversionFailed, "record name ''"),
    (tavo.convert_aha, "#rec.txt", "1,2,\"N\"\n", tavo.ConversionFailed, "begin with '#'"),
    (tavo.convert_aha, "a rec.txt", "1,2,\"N\"\n", tavo.ConversionFailed, "record name 'a rec'"),
], ids=lambda value: f"{len(value)}-bytes" if isinstance(value, bytes) else None)
def test_failed_conversions_raise_and_write_nothing(tmp_path, convert, name, content, error, message):
    if content == DIRECTORY:
        (tmp_path / name).mkdir()
    elif isinstance(content, bytes):
        (tmp_path / name).write_bytes(content)
    elif content is not None:
        (tmp_path / name).write_text(content)
    before = snapshot(tmp_path)
    with pytest.raises(error, match=message) as caught:
        convert(tmp_path / name, tmp_path)
    assert caught.value.path == str(tmp_path / name)
    assert snapshot(tmp_path) == before


def test_what_the_format_drops_is_warned_about(tmp_path, monkeypatch):
    out = tmp_path / "out"
    out.mkdir()
    (tmp_path / "lastline.txt").write_text('12,-7,"N"\n3,4,"V"')
    (tmp_path / "onlyline.txt").write_text('3,4,"V"')
    dropped = "the last line has no line end; the AHA text format drops such a line"
    with pytest.warns(UserWarning, match=f"lastline.txt: {dropped}"):
        header = tavo.convert_aha(tmp_path / "lastline.txt", out)
    assert tavo.Record(header).frames == 1
    with pytest.warns(UserWarning, match=dropped), \
            pytest.raises(tavo.ConversionFailed, match="holds no sample that the format keeps"):
        tavo.convert_aha(tmp_path / "onlyline.txt", out)
    # One data record and part of another beyond the 4 declared: the library takes the whole ones.
    (tmp_path / "long.edf").write_bytes(records.edf_bytes(edf_signals(6), 5, declared=4) + b"\0" * 10)
    with pytest.warns(UserWarning, match="long.edf: holds 5 data records and part of one more, more than the 4 its "
                                         "header declares; the record takes the 5 whole data records"):
        header = tavo.convert_edf(tmp_path / "long.edf", out)
    assert tavo.Record(header).frames == 5 * 25
    assert sorted(os.listdir(out)) == ["lastline.dat", "lastline.hea", "long.dat", "long.hea"]

    # A signal file written shorter than its header declares is reported too.
    convert = tavo._convert.lib.TAVOConvertEDF

    def cut_short(source, target):
        done = convert(source, target)
        with open(os.path.join(os.fsdecode(target), "cut.dat"), "r+b") as file:
            file.truncate(10)
        return done

    cut_short.__name__ = convert.__name__
    monkeypatch.setattr(tavo._convert.lib, "TAVOConvertEDF", cut_short)
    (tmp_path / "cut.edf").write_bytes(EDF)
    with pytest.warns(UserWarning, match=re.escape(f"{out / 'cut.hea'}: declares 100 frames, but the converted "
                                                   "signal file holds 0")):
        tavo.convert_edf(tmp_path / "cut.edf", out)


def test_output_directory_must_exist(tmp_path):
    (tmp_path / "rec.txt").write_text("1,2,\"N\"\n")
    with pytest.raises(tavo.ConversionFailed, match="missing: no such directory"):
        tavo.convert_aha(tmp_path / "rec.txt", tmp_path / "missing")


def test_conversion_never_replaces_its_input(tmp_path):
    source = tmp_path / "rec.edf"
    source.write_bytes(records.edf_bytes(edf_signals(1), 1))
    out = tmp_path / "out"
    out.mkdir()
    os.symlink(source, out / "rec.dat")
    before = source.read_bytes()
    with pytest.raises(tavo.ConversionFailed, match="rec.dat: is an input"):
        tavo.convert_edf(source, out)
    assert source.read_bytes() == before


def test_interrupted_conversion_leaves_nothing(tmp_path, monkeypatch):
    (tmp_path / "rec.txt").write_text("1,2,\"N\"\n")
    before = snapshot(tmp_path)

    def interrupt(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr("tavo._convert.commit", interrupt)
    with pytest.raises(KeyboardInterrupt):
        tavo.convert_aha(tmp_path / "rec.txt", tmp_path)
    assert snapshot(tmp_path) == before
