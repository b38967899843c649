"""AHA text and EDF conversions."""
import os

import numpy as np
import pytest

import records
import tavo


def snapshot(directory):
    return {name: (directory / name).read_bytes() for name in sorted(os.listdir(directory))}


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
    resp = np.concatenate([block for block in signals[1]["data"]])
    np.testing.assert_array_equal(raw[:, 1], resp)


@pytest.mark.parametrize("convert, name, content, error, message", [
    (tavo.convert_aha, "rec.TXT", "1,2,\"N\"\n", tavo.ConversionFailed, "must end in .txt"),
    (tavo.convert_aha, "rec.txt", "1,2\n", tavo.ConversionFailed, r"TAVOConvertAHA gave 0\): not a valid AHA"),
    (tavo.convert_aha, "rec.txt", None, tavo.RecordNotFound, "rec.txt: no such file"),
    (tavo.convert_edf, "rec.EDF", "0", tavo.ConversionFailed, "must end in .edf"),
    (tavo.convert_edf, "rec.edf", "1" * 300, tavo.ConversionFailed, r"TAVOConvertEDF gave 0\): not a valid EDF"),
    (tavo.convert_edf, ".edf", "0", tavo.ConversionFailed, "record name ''"),
    (tavo.convert_aha, "#rec.txt", "1,2,\"N\"\n", tavo.ConversionFailed, "begin with '#'"),
    (tavo.convert_aha, "a rec.txt", "1,2,\"N\"\n", tavo.ConversionFailed, "record name 'a rec'"),
])
def test_failed_conversions_raise_and_write_nothing(tmp_path, convert, name, content, error, message):
    if content is not None:
        (tmp_path / name).write_text(content)
    before = snapshot(tmp_path)
    with pytest.raises(error, match=message) as caught:
        convert(tmp_path / name, tmp_path)
    assert caught.value.path == str(tmp_path / name)
    assert snapshot(tmp_path) == before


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
