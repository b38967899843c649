"""The noise stress test, over the library's step-by-step exports."""
import math
import numbers
import os

from ._errors import StressTestFailed
from ._library import lib, library_reason, process_lock
from ._paths import commit, encode, readable_name, refuse_inputs, staging
from ._record import Record


def _noise_pairs(noises):
    pairs = []
    for item in noises:
        if isinstance(item, (str, bytes, os.PathLike)) or not hasattr(item, "__len__") or len(item) != 2:
            raise TypeError(f"each noise is a (path, snr_db) pair, not {item!r}")
        path, snr = item
        if not isinstance(snr, numbers.Real) or isinstance(snr, bool):
            raise TypeError(f"{path}: the signal-to-noise ratio must be a number of decibels, not {snr!r}")
        if not math.isfinite(snr):
            raise ValueError(f"{path}: the signal-to-noise ratio must be finite, not {snr}")
        pairs.append((path, float(snr)))
    if not pairs:
        raise ValueError("the stress test needs at least one noise record")
    return pairs


def _output_name(output):
    text = os.fsdecode(os.fspath(output))
    directory, name = os.path.split(text)
    data = encode(name, "output record name") if name else b""
    if not 1 <= len(data) <= 15 or b"." in data or not readable_name(data):
        raise ValueError(f"{text}: the output record's name must have 1 to 15 characters, no dot, no blank "
                         "and no leading '#'")
    return text, directory or ".", name


def _open_input(path, inputs, annotations):
    with Record(path) as record:
        inputs += [record.path, record.signal_file]
        if annotations:
            inputs.append(record.annotation_file)
        return record.path


def _why_failed(noise_paths):
    """What the library's bare failure most likely meant."""
    for path in noise_paths:
        with Record(path) as record:
            values = record._measure_without_annotations()
        for i, value in enumerate(values):
            if not value > 0 or not math.isfinite(value):
                return (f"the noise record {path} has amplitude {value:g} in signal {i}; noise of no amplitude "
                        "cannot be scaled to a ratio")
    return "a record could not be read or the output could not be written"


def noise_stress_test(clean, noises, output):
    """Adds noise records to a clean record and writes the result as a record.

    ``noises`` is a list of ``(path, snr_db)`` pairs; each noise is scaled
    to its signal-to-noise ratio and switched off for the first 300 s, then
    on and off every 120 s. ``output`` names the output record
    (``dir/name``: a name of 1 to 15 characters without a dot). Returns the
    path of its header file. On failure StressTestFailed is raised and
    nothing is written; no output may replace an input.
    """
    pairs = _noise_pairs(noises)
    text, directory, name = _output_name(output)
    with process_lock:
        inputs = []
        clean_header = _open_input(clean, inputs, True)
        noise_headers = [(_open_input(path, inputs, False), snr) for path, snr in pairs]
        targets = [os.path.join(directory, name + extension) for extension in (".dat", ".hea")]
        refuse_inputs(targets, inputs, StressTestFailed)
        with staging(directory, StressTestFailed) as folder:
            staged = encode(os.path.join(folder, name), "output path")
            lib.TAVONoiseTestExSetSignal(encode(clean_header))
            lib.TAVONoiseTestExResetNoise()
            try:
                for path, snr in noise_headers:
                    lib.TAVONoiseTestExAddNoise(encode(path), snr)
                done = lib.TAVONoiseTestExOutput(staged)
                reason = None if done else library_reason(text, "")
            finally:
                lib.TAVONoiseTestExResetNoise()
                lib.TAVONoiseTestExSetSignal(b"")
            if not done:
                raise StressTestFailed(text, reason or "the library's stress test failed (TAVONoiseTestExOutput gave 0): "
                                       + _why_failed([path for path, _ in noise_headers]))
            commit(folder, directory, [name + ".dat", name + ".hea"], StressTestFailed)
    return targets[1]
