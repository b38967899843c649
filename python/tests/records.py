"""The package tests' records: NumPy signals, written by the shared record
writers (re-exported here)."""
import os

import numpy as np

import record_files
from record_files import annotation_bytes, edf_bytes, full_annotation, write_annotations  # noqa: F401


def write_record(directory, name, samples, frequency=360, fmt=16, gains=None, baselines=None,
                 samples_per_frame=None, frames=None, header_name=None, **fields):
    """Writes name.hea and name.dat; samples is (frames, total samples a frame)
    of ADC values; gains default to 200 and baselines to 0, both written.
    Returns the header path."""
    samples = np.asarray(samples, dtype=np.int64)
    spf = samples_per_frame or [1] * samples.shape[1]
    return record_files.write_record(directory, name, samples, frequency, fmt, gains or [200] * len(spf),
                                     baselines or [0] * len(spf), samples_per_frame=spf, declared=frames,
                                     record_name=header_name, **fields)


def ecg_like(frames, signals=2, frequency=360, seed=1, amplitude=400):
    """Integer ADC values: a beat a second over small noise, within 12 bits."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames)
    beat = np.exp(-0.5 * (((t % frequency) - frequency // 3) / 4.0) ** 2)
    columns = [amplitude * (1 + 0.2 * s) * beat + rng.normal(0, 8, frames) for s in range(signals)]
    return np.clip(np.rint(np.stack(columns, axis=1)), -2047, 2047).astype(np.int64)


def noise_like(frames, signals=2, seed=7, scale=60):
    rng = np.random.default_rng(seed)
    return np.clip(np.rint(rng.normal(0, scale, (frames, signals))), -2047, 2047).astype(np.int64)


def open_descriptors():
    """The process's open file descriptors."""
    return sorted(os.listdir("/proc/self/fd"))


def aha_text(pairs, labels="N"):
    return "".join(f'{a},{b},"{labels[i % len(labels)]}"\n' for i, (a, b) in enumerate(pairs))
