"""MNE-Python. Record.to_mne holds what the record reads directly. And a
real peer: an EDF file that EDFlib wrote, converted by tavo and read with
tavo.read, holds signal by signal the values that MNE-Python reads from
the same file, within one ADC step (the converted baseline sits one step
above EDF's own offset)."""
import os
import subprocess

import numpy as np
import pytest

import records

import tavo

# MNE gives volts; the record keeps the EDF file's own units.
VOLTS_PER_UNIT = {"V": 1.0, "mV": 1e-3, "uV": 1e-6}


def required(condition, reason):
    """Skips a local run without the peer; CI has it and must run the test."""
    if not condition:
        if os.environ.get("CI"):
            pytest.fail(reason + " (CI installs it)")
        pytest.skip(reason)


def test_converted_edf_reads_as_mne_reads_it(tmp_path):
    writer = os.environ.get("TAVO_EDFLIB_WRITER")
    required(writer and os.path.isfile(writer), "the EDFlib writer is not built (libedf-dev)")
    try:
        import mne
    except ImportError:
        mne = None
    required(mne is not None, "MNE-Python is not installed (python3-mne)")
    source = tmp_path / "peer.edf"
    subprocess.run([writer, str(source)], check=True)
    raw = mne.io.read_raw_edf(source, preload=True, verbose="error")
    peer = raw.get_data()
    header = tavo.convert_edf(source, tmp_path)
    values = tavo.read(header)
    with tavo.Record(header) as record:
        signals = record.signals
        assert record.frequency == raw.info["sfreq"] == 256
    assert [s.description for s in signals] == raw.ch_names == ["ECG I", "ECG II", "Pleth"]
    assert values.shape == (peer.shape[1], 3) == (2560, 3)
    for i, signal in enumerate(signals):
        step = 1 / abs(signal.gain)
        difference = np.abs(values[:, i] - peer[i] / VOLTS_PER_UNIT[signal.units])
        assert difference.max() <= step * (1 + 1e-6), f"{signal.description}: {difference.max()} > {step}"
        assert np.ptp(values[:, i]) > 100 * step  # the waveform spans the range, not a constant


def test_record_to_mne_holds_the_record(tmp_path):
    try:
        import mne
    except ImportError:
        mne = None
    required(mne is not None, "MNE-Python is not installed (python3-mne)")
    samples = records.ecg_like(2000, 4, frequency=250)
    path = records.write_record(tmp_path, "rec", samples, frequency=250, gains=[200, 1000, 2.5, 10],
                                baselines=[5, -3, 0, 7], units=["mV", "uV", "degC", ""],
                                descriptions=["Lead II", "Lead II", "temperature", ""])
    written = [(40, 1), (290, 5, 0, 1), (1999, 28)]
    records.write_annotations(tmp_path / "rec.atr", written)
    with tavo.Record(path) as record:
        record.seek(123)
        raw = record.to_mne()
        assert record.tell() == 123
        direct = tavo.read(path)
    assert raw.ch_names == ["Lead II", "Lead II (2)", "temperature", "signal 3"]
    assert raw.get_channel_types() == ["ecg", "ecg", "misc", "ecg"]  # no units: mV
    assert raw.info["sfreq"] == 250 and raw.n_times == 2000
    data = raw.get_data()
    for i, volts in enumerate([1e-3, 1e-6, 1.0, 1e-3]):
        np.testing.assert_allclose(data[i], direct[:, i] * volts, rtol=1e-12, atol=0)
    assert list(raw.annotations.description) == ["1", "5", "28"]
    np.testing.assert_allclose(raw.annotations.onset, [40 / 250, 290 / 250, 1999 / 250])
    assert (raw.annotations.duration == 0).all()
