"""Test fixtures: records and annotation files written byte by byte."""
import os

import numpy as np


def pack212(samples):
    """Format 212: consecutive samples A, B in three bytes (a last odd one pairs with 0)."""
    flat = np.asarray(samples, dtype=np.int64).ravel() & 0xFFF
    if len(flat) % 2:
        flat = np.append(flat, 0)
    a, b = flat[0::2], flat[1::2]
    out = np.empty((len(a), 3), np.uint8)
    out[:, 0] = a & 0xFF
    out[:, 1] = (a >> 8) | ((b >> 8) << 4)
    out[:, 2] = b & 0xFF
    return out.tobytes()


def write_record(directory, name, samples, frequency=360, fmt=16, gains=None, baselines=None, units=None,
                 descriptions=None, samples_per_frame=None, frames=None, header_name=None, extra=""):
    """Writes name.hea and name.dat; samples is (frames, total samples a frame) of ADC values.

    Returns the header path."""
    samples = np.asarray(samples, dtype=np.int64)
    spf = samples_per_frame or [1] * samples.shape[1]
    n = len(spf)
    gains = gains or [200] * n
    baselines = baselines or [0] * n
    units = units or [""] * n
    descriptions = descriptions or [""] * n
    data = samples.astype("<i2").tobytes() if fmt == 16 else pack212(samples)
    with open(os.path.join(directory, name + ".dat"), "wb") as file:
        file.write(data)
    lines = [f"{header_name or name} {n} {frequency} {len(samples) if frames is None else frames}{extra}"]
    for i in range(n):
        multiplier = f"x{spf[i]}" if spf[i] > 1 else ""
        unit = f"/{units[i]}" if units[i] else ""
        lines.append(f"{name}.dat {fmt}{multiplier} {gains[i]}({baselines[i]}){unit} 12 0 0 0 0 {descriptions[i]}")
    path = os.path.join(directory, name + ".hea")
    with open(path, "w") as file:
        file.write("\n".join(lines) + "\n")
    return path


def full_annotation(item):
    """(time, code, subtype, channel, number, aux) from a shorter tuple."""
    return tuple(item) + (0, 0, 0, b"")[len(item) - 2:]


def annotation_bytes(annotations, end=True):
    """An annotation file: each annotation (time, code[, subtype, channel, number, aux]).

    Number and channel words are written where they change, subtype and aux
    where they are set; a time step beyond 10 bits goes through a skip."""
    words = bytearray()

    def word(code, value):
        words.extend(((code << 10) | value).to_bytes(2, "little"))

    time = channel = number = 0
    for item in annotations:
        at, code, subtype, chan, num, aux = full_annotation(item)
        step = at - time
        if not 0 <= step <= 1023:
            word(59, 0)
            v = step & 0xFFFFFFFF
            words.extend(bytes([(v >> 16) & 0xFF, v >> 24, v & 0xFF, (v >> 8) & 0xFF]))
            step = 0
        word(code, step)
        time = at
        if subtype:
            word(61, subtype)
        if chan != channel:
            word(62, chan)
            channel = chan
        if num != number:
            word(60, num)
            number = num
        if aux:
            word(63, len(aux))
            words.extend(aux + (b"\0" if len(aux) % 2 else b""))
    if end:
        word(0, 0)
    return bytes(words)


def write_annotations(path, annotations, end=True):
    with open(path, "wb") as file:
        file.write(annotation_bytes(annotations, end))
    return path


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


def _field(text, width):
    return str(text).ljust(width)[:width].encode("ascii")


def edf_bytes(signals, data_records, duration=1, declared=None):
    """A plain EDF file. signals: dicts of label, dimension, physical and digital
    minimum and maximum, samples per record and a (records, samples) array.
    The header declares data_records, or declared when given."""
    ns = len(signals)
    declared = data_records if declared is None else declared
    head = b"".join([_field("0", 8), _field("patient", 80), _field("recording", 80), _field("01.02.03", 8),
                     _field("04.05.06", 8), _field(256 * (ns + 1), 8), _field("", 44), _field(declared, 8),
                     _field(duration, 8), _field(ns, 4)])
    for key, width in [("label", 16), (None, 80), ("dimension", 8), ("physical_min", 8), ("physical_max", 8),
                       ("digital_min", 8), ("digital_max", 8), (None, 80), ("samples", 8), (None, 32)]:
        head += b"".join(_field(s[key] if key else "", width) for s in signals)
    body = b"".join(np.asarray(s["data"][r], "<i2").tobytes() for r in range(data_records) for s in signals)
    return head + body


def aha_text(pairs, labels="N"):
    return "".join(f'{a},{b},"{labels[i % len(labels)]}"\n' for i, (a, b) in enumerate(pairs))
