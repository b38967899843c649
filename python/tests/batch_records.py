"""Inputs of the batch tests, on the package tests' own writers: short
two-signal format-212 records (the clean ones with an annotation at every
beat), EDF files and AHA text files."""
import os

import numpy as np

import records

# At least 20 Hz: the amplitude of a beat is measured over 0.05 s on each side.
FREQUENCY = 20


def clean_record(directory, name, seconds, seed):
    """A beat a second, each annotated as a normal beat (code 1)."""
    os.makedirs(directory, exist_ok=True)
    frames = seconds * FREQUENCY
    header = records.write_record(directory, name, records.ecg_like(frames, 2, FREQUENCY, seed), FREQUENCY, fmt=212)
    beats = range(FREQUENCY // 3, frames, FREQUENCY)
    records.write_annotations(os.path.join(directory, name + ".atr"), [(t, 1) for t in beats])
    return header


def noise_record(directory, name, seconds, seed):
    os.makedirs(directory, exist_ok=True)
    return records.write_record(directory, name, records.noise_like(seconds * FREQUENCY, 2, seed), FREQUENCY, fmt=212)


def edf_file(path, seconds=4, rate=50, seed=0):
    """Two signals at ``rate`` Hz in 1-second data records."""
    rng = np.random.default_rng(seed)
    signals = [
        {"label": label, "dimension": "uV", "physical_min": -3276.8, "physical_max": 3276.7, "digital_min": -32768,
         "digital_max": 32767, "samples": rate, "data": rng.integers(-3000, 3000, (seconds, rate))}
        for label in ("ECG1", "ECG2")
    ]
    with open(path, "wb") as stream:
        stream.write(records.edf_bytes(signals, seconds))
    return path


def aha_file(path, lines=300, seed=0):
    rng = np.random.default_rng(seed)
    with open(path, "w", newline="\n") as stream:
        stream.write(records.aha_text(rng.integers(-500, 500, (lines, 2))))
    return path
