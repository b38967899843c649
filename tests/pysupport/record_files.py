"""Record files written and read here, independently of the library: header
text, signal files in formats 16 and 212, annotation files, EDF files.

Pure Python, for the tests that run where only the build tools are
installed; sample arrays of NumPy (the package's tests, with big records)
are packed by NumPy.
"""
import os
import struct


def gain_field(gain, baseline=None, unit=""):
    """A signal line's gain field: 200, 200(5), 100.5(17)/mV."""
    return f"{gain}{'' if baseline is None else f'({baseline})'}{'/' + unit if unit else ''}"


def header_text(name, frequency, frames, signals, fmt=16, samples_per_frame=None, file_name=None,
                record_name=None, resolution=12, count=None, extra=""):
    """A header: signals are (gain field, description) in one signal file
    (file_name, name.dat by default). The record line may name another
    record, declare another number of signals (count) and carry extra text."""
    per_frame = samples_per_frame or [1] * len(signals)
    lines = [f"{record_name or name} {len(signals) if count is None else count} {frequency} {frames}{extra}"]
    for (gain, description), spf in zip(signals, per_frame):
        multiplier = f"x{spf}" if spf > 1 else ""
        lines.append(f"{file_name or name + '.dat'} {fmt}{multiplier} {gain} {resolution} 0 0 0 0 {description}")
    return "\n".join(lines) + "\n"


def write_header(directory, name, frequency, frames, signals, **fields):
    """Writes name.hea (header_text's fields) and returns its path."""
    path = os.path.join(directory, name + ".hea")
    with open(path, "w") as f:
        f.write(header_text(name, frequency, frames, signals, **fields))
    return path


def _array_bytes(samples, fmt):
    import numpy as np
    flat = np.asarray(samples, dtype=np.int64).ravel()
    if fmt == 16:
        return flat.astype("<i2").tobytes()
    flat = flat & 0xFFF
    if len(flat) % 2:
        flat = np.append(flat, 0)
    a, b = flat[0::2], flat[1::2]
    out = np.empty((len(a), 3), np.uint8)
    out[:, 0] = a & 0xFF
    out[:, 1] = (a >> 8) | ((b >> 8) << 4)
    out[:, 2] = b & 0xFF
    return out.tobytes()


def signal_bytes(frames, fmt=16):
    """A signal file: frames (sequences of samples, or a NumPy array) in file
    order. Format 212 packs two samples into three bytes, a last odd sample
    paired with 0."""
    if hasattr(frames, "dtype"):
        return _array_bytes(frames, fmt)
    samples = [v for frame in frames for v in frame]
    if fmt == 16:
        return struct.pack(f"<{len(samples)}h", *samples)
    if len(samples) % 2:
        samples.append(0)
    out = bytearray()
    for a, b in zip(samples[0::2], samples[1::2]):
        a &= 0xFFF
        b &= 0xFFF
        out += bytes((a & 0xFF, (a >> 8) | ((b >> 4) & 0xF0), b & 0xFF))
    return bytes(out)


def write_signals(path, frames, fmt=16):
    with open(path, "wb") as f:
        f.write(signal_bytes(frames, fmt))
    return path


def write_record(directory, name, frames, frequency=360, fmt=16, gains=None, baselines=None, units=None,
                 descriptions=None, samples_per_frame=None, declared=None, **fields):
    """name.dat and name.hea of frames (each the samples of one frame, all
    signals; none where samples_per_frame gives the signals); the header
    declares len(frames) frames unless declared is given. Gains default to
    200, baselines and units to none. Returns the header's path."""
    n = len(samples_per_frame) if samples_per_frame else len(frames[0])
    signals = [(gain_field(gains[s] if gains else 200, baselines[s] if baselines else None,
                           units[s] if units else ""), descriptions[s] if descriptions else "") for s in range(n)]
    write_signals(os.path.join(directory, name + ".dat"), frames, fmt)
    return write_header(directory, name, frequency, len(frames) if declared is None else declared, signals, fmt=fmt,
                        samples_per_frame=samples_per_frame, **fields)


def read_frames(path, fmt, signals, first=0, count=None):
    """Whole frames of a signal file of one sample per signal, decoded here:
    count frames (to the end by default) from frame first. The 0 that pads
    an odd last pair of format 212 reads as a sample."""
    with open(path, "rb") as f:
        data = f.read()
    total = len(data) // 2 if fmt == 16 else len(data) // 3 * 2
    start = min(first * signals, total)
    end = total if count is None else min(total, start + count * signals)
    frames = (end - start) // signals
    end = start + frames * signals
    if fmt == 16:
        samples = list(struct.unpack_from(f"<{end - start}h", data, 2 * start))
    else:
        samples = []
        for i in range(start // 2 * 3, (end + 1) // 2 * 3, 3):
            b0, b1, b2 = data[i], data[i + 1], data[i + 2]
            for v in (b0 | ((b1 & 0x0F) << 8), b2 | ((b1 & 0xF0) << 4)):
                samples.append(v - 4096 if v & 0x800 else v)
        samples = samples[start % 2:start % 2 + end - start]
    return [samples[k * signals:(k + 1) * signals] for k in range(frames)]


def full_annotation(item):
    """(time, code, subtype, channel, number, aux) from a shorter tuple."""
    return tuple(item) + (0, 0, 0, b"")[len(item) - 2:]


def annotation_bytes(annotations, end=True):
    """An annotation file: each annotation (time, code[, subtype, channel,
    number, aux]), aux bytes or text.

    Number and channel words are written where they change, subtype and aux
    where they are set; a time step beyond 10 bits, or back, goes through a
    skip (code 59)."""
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
            text = aux.encode("latin-1") if isinstance(aux, str) else aux
            word(63, len(text))
            words.extend(text + (b"\0" if len(text) % 2 else b""))
    if end:
        word(0, 0)
    return bytes(words)


def write_annotations(path, annotations, end=True):
    with open(path, "wb") as file:
        file.write(annotation_bytes(annotations, end))
    return path


def read_annotations(path):
    """(time, code) of every annotation, decoded here from the 16-bit words
    up to the end word; skips move the time either way, other words are
    passed over."""
    with open(path, "rb") as f:
        data = f.read()
    out, time, i = [], 0, 0
    while i + 1 < len(data):
        word = data[i] | (data[i + 1] << 8)
        i += 2
        code, value = word >> 10, word & 0x3FF
        if word == 0:
            break
        if code == 59:
            b = data[i:i + 4]
            time += int.from_bytes(bytes((b[1], b[0], b[3], b[2])), "big", signed=True)
            i += 4
        elif code == 63:
            i += value & 0xFF
            i += (value & 0xFF) % 2
        elif code < 59:
            time += value
            out.append((time, code))
    return out


def _field(text, width):
    return str(text).ljust(width)[:width].encode("ascii")


def edf_bytes(signals, data_records, duration=1, declared=None):
    """A plain EDF file. signals: dicts of label, dimension, physical and
    digital minimum and maximum, samples per record and data, one sequence
    of samples per data record. The header declares data_records, or
    declared when given."""
    ns = len(signals)
    declared = data_records if declared is None else declared
    head = b"".join([_field("0", 8), _field("patient", 80), _field("recording", 80), _field("01.02.03", 8),
                     _field("04.05.06", 8), _field(256 * (ns + 1), 8), _field("", 44), _field(declared, 8),
                     _field(duration, 8), _field(ns, 4)])
    for key, width in [("label", 16), (None, 80), ("dimension", 8), ("physical_min", 8), ("physical_max", 8),
                       ("digital_min", 8), ("digital_max", 8), (None, 80), ("samples", 8), (None, 32)]:
        head += b"".join(_field(s[key] if key else "", width) for s in signals)
    body = b"".join(signal_bytes([s["data"][r]]) for r in range(data_records) for s in signals)
    return head + body
