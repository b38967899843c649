"""Amplitudes and the noise stress test."""
import ctypes
import os

import numpy as np
import pytest

import records
import tavo
from tavo._library import lib

FREQUENCY = 250


@pytest.fixture
def inputs(tmp_path):
    """A 10-minute clean record with annotated beats, and a 2-minute noise record."""
    frames = 600 * FREQUENCY
    clean = records.write_record(tmp_path, "clean", records.ecg_like(frames, 2, FREQUENCY), FREQUENCY, fmt=212,
                                 baselines=[10, -20], descriptions=["I", "II"])
    beats = [(t, 1) for t in range(FREQUENCY // 3, frames, FREQUENCY)]
    records.write_annotations(tmp_path / "clean.atr", beats)
    noise = records.write_record(tmp_path, "noise", records.noise_like(120 * FREQUENCY, 2), FREQUENCY, fmt=212)
    return tmp_path, clean, noise


def library_amplitudes(path):
    count = ctypes.c_int32()
    values = lib.TAVOSignalAmplitudeEx(os.fsencode(path), ctypes.byref(count))
    try:
        return np.ctypeslib.as_array(values, (count.value,)).copy()
    finally:
        lib.TAVOMemFree(values)


def test_amplitudes_as_the_library_measures_them(inputs):
    _, clean, noise = inputs
    beats = tavo.amplitudes(clean)
    np.testing.assert_array_equal(beats, library_amplitudes(clean))
    assert beats.shape == (2,) and (beats > 0).all()
    np.testing.assert_array_equal(tavo.amplitudes(noise), library_amplitudes(noise))
    with tavo.Record(clean) as record:
        record.seek(frame=12345)
        np.testing.assert_array_equal(record.amplitudes(), beats)
        assert record.tell() == 12345


def written(tmp_path, name):
    return [(tmp_path / (name + extension)).read_bytes() for extension in (".hea", ".dat")]


def test_stress_test_at_three_ratios(inputs):
    tmp_path, clean, noise = inputs
    clean_values = tavo.read(clean, raw=True)
    baselines = [10, -20]
    powers = []
    for snr in (12, 6, 0):
        out = tavo.noise_stress_test(clean, [(noise, snr)], tmp_path / f"st{snr:02d}")
        assert out == os.path.join(tmp_path, f"st{snr:02d}.hea")
        with tavo.Record(out) as record:
            assert (record.frames, record.frequency, len(record.signals)) == (600 * FREQUENCY, FREQUENCY, 2)
            mixed = record.read(raw=True)
        # Quiet for 300 s: the clean values less their baselines.
        quiet = 300 * FREQUENCY
        np.testing.assert_array_equal(mixed[:quiet], clean_values[:quiet] - baselines)
        noisy = mixed[quiet:420 * FREQUENCY] - (clean_values[quiet:420 * FREQUENCY] - baselines)
        powers.append(np.mean(noisy.astype(float) ** 2))
    assert powers[0] < powers[1] < powers[2]
    # The step-by-step exports the package uses give what the one-call export does.
    assert lib.TAVONoiseTest(os.fsencode(clean), os.fsencode(noise), os.fsencode(tmp_path / "one06"), 6) == 0
    assert written(tmp_path, "one06")[1] == written(tmp_path, "st06")[1]
    assert [p for p in os.listdir(tmp_path) if p.startswith(".tavo-staging")] == []


def test_stress_test_with_two_noises(inputs):
    tmp_path, clean, noise = inputs
    other = records.write_record(tmp_path, "other", records.noise_like(50 * FREQUENCY, 1, seed=9), FREQUENCY)
    out = tavo.noise_stress_test(clean, [(noise, 6.5), (other, 3)], tmp_path / "mix")
    with tavo.Record(out) as record:
        assert record.frames == 600 * FREQUENCY


def snapshot(directory):
    return {name: (directory / name).read_bytes() for name in sorted(os.listdir(directory))}


@pytest.mark.parametrize("noises, output, error, message", [
    ([], "out", ValueError, "at least one noise"),
    (["noise"], "out", TypeError, "pair"),
    ([("noise", 6, 1)], "out", TypeError, "pair"),
    ([("noise", "6")], "out", TypeError, "decibels"),
    ([("noise", True)], "out", TypeError, "decibels"),
    ([("noise", float("inf"))], "out", ValueError, "finite"),
    ([("noise", 6)], "out.rec", ValueError, "no dot"),
    ([("noise", 6)], "a_name_too_long_for_it", ValueError, "1 to 15"),
    ([("noise", 6)], "sub/", ValueError, "1 to 15"),
    ([("noise", 6)], "#out", ValueError, "leading '#'"),
    ([("noise", 6)], "an out", ValueError, "no blank"),
    ([("missing", 6)], "out", tavo.RecordNotFound, "missing.hea: no such header file"),
    ([("noise", 6)], "no_dir/out", tavo.StressTestFailed, "no_dir: no such directory"),
    ([("noise", 6)], "clean", tavo.StressTestFailed, "clean.dat: is an input"),
    ([("noise", 6)], "noise", tavo.StressTestFailed, "noise.dat: is an input"),
])
def test_stress_test_refusals_write_nothing(inputs, noises, output, error, message):
    tmp_path, clean, _ = inputs
    before = snapshot(tmp_path)
    noises = [tuple([str(tmp_path / item[0]), *item[1:]]) if isinstance(item, tuple) else item for item in noises]
    with pytest.raises(error, match=message):
        tavo.noise_stress_test(clean, noises, os.path.join(str(tmp_path), output))
    assert snapshot(tmp_path) == before


def test_noise_without_amplitude_fails_and_leaves_nothing(inputs):
    tmp_path, clean, _ = inputs
    flat = records.write_record(tmp_path, "flat", np.zeros((1000, 2), int), FREQUENCY)
    before = snapshot(tmp_path)
    with pytest.raises(tavo.StressTestFailed,
                       match="flat.hea(: noise signal 0 measures an amplitude of 0| has amplitude 0 in signal 0)"):
        tavo.noise_stress_test(clean, [(flat, 6)], tmp_path / "out")
    assert snapshot(tmp_path) == before


def test_interrupted_stress_test_leaves_nothing(inputs, monkeypatch):
    tmp_path, clean, noise = inputs
    before = snapshot(tmp_path)

    def interrupt(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr("tavo._stress.commit", interrupt)
    with pytest.raises(KeyboardInterrupt):
        tavo.noise_stress_test(clean, [(noise, 6)], tmp_path / "out")
    assert snapshot(tmp_path) == before


def test_amplitudes_from_fewer_than_300_measurements_warn(tmp_path):
    # 60 windows of 360 frames: the library's trimmed mean counts 240 zeros.
    path = records.write_record(tmp_path, "minute", records.noise_like(60 * 360, 2))
    with pytest.warns(tavo.TavoWarning, match="60 whole windows of 360 frames, fewer than 300; .* other 240 as zeros"):
        values = tavo.amplitudes(path)
    assert values.shape == (2,) and (values > 0).all()
