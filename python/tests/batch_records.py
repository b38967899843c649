"""Small synthetic inputs for the batch tests, written here byte by byte:
two-signal format-212 records (with beat annotations for the clean ones),
EDF files and AHA text files."""
import os

import numpy as np

# At least 20 Hz: the amplitude of a beat is measured over 0.05 s on each side.
FREQUENCY = 20


def _pack_212(samples):
    """(frames, 2) integers as format-212 pairs: 3 bytes a frame."""
    values = samples.astype(np.int64) & 0xFFF
    first, second = values[:, 0], values[:, 1]
    out = np.empty((len(values), 3), dtype=np.uint8)
    out[:, 0] = first & 0xFF
    out[:, 1] = ((first >> 8) & 0x0F) | (((second >> 8) & 0x0F) << 4)
    out[:, 2] = second & 0xFF
    return out.tobytes()


def write_record(directory, name, samples, beats=None, gain=200):
    """A header and a format-212 signal file of two signals; with ``beats``
    (frame numbers, increasing), an annotation file marking each a normal beat."""
    os.makedirs(directory, exist_ok=True)
    base = os.path.join(directory, name)
    with open(base + ".dat", "wb") as stream:
        stream.write(_pack_212(samples))
    with open(base + ".hea", "w", newline="\n") as stream:
        stream.write(f"{name} 2 {FREQUENCY} {len(samples)}\n")
        for signal in range(2):
            stream.write(f"{name}.dat 212 {gain} 12 0 {int(samples[0, signal])} 0 0 lead{signal}\n")
    if beats is not None:
        words, previous = [], 0
        for beat in beats:
            words.append((1 << 10) | (beat - previous))  # code 1: a normal beat
            previous = beat
        words.append(0)
        with open(base + ".atr", "wb") as stream:
            stream.write(np.array(words, dtype="<u2").tobytes())
    return base + ".hea"


def clean_record(directory, name, seconds, seed):
    """An ECG-like record: a spike every 0.7 to 0.9 s on a slow wave, annotated."""
    rng = np.random.default_rng(seed)
    frames = seconds * FREQUENCY
    beats, t = [], 10
    while t < frames - 10:
        beats.append(t)
        t += int(rng.integers(14, 19))
    signal = np.zeros((frames, 2))
    time = np.arange(frames) / FREQUENCY
    signal += 20 * np.sin(2 * np.pi * 0.3 * time)[:, None]
    for beat in beats:
        signal[beat - 2 : beat + 3, 0] += [60, 180, 300, 180, 60]
        signal[beat - 2 : beat + 3, 1] += [-40, -120, -200, -120, -40]
    signal += rng.normal(0, 3, signal.shape)
    return write_record(directory, name, np.rint(signal).astype(int), beats)


def noise_record(directory, name, seconds, seed):
    rng = np.random.default_rng(seed)
    samples = np.cumsum(rng.normal(0, 4, (seconds * FREQUENCY, 2)), axis=0)
    samples -= samples.mean(axis=0)
    return write_record(directory, name, np.clip(np.rint(samples), -2000, 2000).astype(int))


def _field(text, width):
    return str(text).ljust(width)[:width].encode("ascii")


def edf_file(path, seconds=4, rate=50, seed=0):
    """An EDF file of two signals at ``rate`` Hz in 1-second data records."""
    rng = np.random.default_rng(seed)
    ns = 2
    header = b"".join(
        [
            _field("0", 8),
            _field("patient", 80),
            _field("recording", 80),
            _field("01.01.20", 8),
            _field("00.00.00", 8),
            _field(256 * (ns + 1), 8),
            _field("", 44),
            _field(seconds, 8),
            _field(1, 8),
            _field(ns, 4),
        ]
    )
    for width, values in [
        (16, ["ECG1", "ECG2"]),
        (80, ["", ""]),
        (8, ["uV", "uV"]),
        (8, [-3276.8, -3276.8]),
        (8, [3276.7, 3276.7]),
        (8, [-32768, -32768]),
        (8, [32767, 32767]),
        (80, ["", ""]),
        (8, [rate, rate]),
        (32, ["", ""]),
    ]:
        header += b"".join(_field(v, width) for v in values)
    data = rng.integers(-3000, 3000, (seconds, ns, rate)).astype("<i2")
    with open(path, "wb") as stream:
        stream.write(header + data.tobytes())
    return path


def aha_file(path, lines=300, seed=0):
    rng = np.random.default_rng(seed)
    samples = rng.integers(-500, 500, (lines, 2))
    with open(path, "w", newline="\n") as stream:
        stream.writelines(f'{a},{b},"N"\n' for a, b in samples)
    return path
