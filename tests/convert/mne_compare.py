"""EDF and EDF+ files written by hand (and by EDFlib where its writer is
built), converted by the library and compared with MNE-Python's reading of
the same files: the physical value of every sample within half an ADC step,
and every EDF+ annotation at the frame of MNE's onset with MNE's text."""
import ctypes
import math
import os
import re
import subprocess

import numpy as np
import pytest

mne = pytest.importorskip("mne", reason="MNE-Python is not installed (python3-mne)") if not os.environ.get("CI") \
    else __import__("mne")

LIBRARY = ctypes.CDLL(os.environ["TAVO_LIBRARY"])
LIBRARY.TAVOConvertEDF.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
LIBRARY.TAVOConvertEDF.restype = ctypes.c_uint8
LIBRARY.TAVOLastError.restype = ctypes.c_char_p
LIBRARY.TAVOReadHeader.argtypes = [ctypes.c_char_p]
LIBRARY.TAVOReadHeader.restype = ctypes.c_void_p
LIBRARY.TAVOFreeHeader.argtypes = [ctypes.c_void_p]
LIBRARY.TAVOLoadAnnotation.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
LIBRARY.TAVOLoadAnnotation.restype = ctypes.c_uint8


class AnnotationRecord(ctypes.Structure):
    _fields_ = [("time", ctypes.c_int32), ("code", ctypes.c_uint8), ("subtype", ctypes.c_int16),
                ("channel", ctypes.c_int16), ("number", ctypes.c_int16), ("aux", ctypes.c_char * 32)]


LIBRARY.TAVONextAnnotation.argtypes = [ctypes.c_void_p, ctypes.POINTER(AnnotationRecord)]
LIBRARY.TAVONextAnnotation.restype = ctypes.c_uint8

# MNE gives volts for these units and the file's own units otherwise.
UNIT_SCALE = {"uV": 1e-6, "mV": 1e-3, "V": 1.0}


def field(text, width):
    return text.encode("utf-8")[:width].ljust(width)


def edf_bytes(signals, records, duration, reserved="", times=None):
    """signals: (label, dimension, samples per record, dmin, dmax, pmin, pmax)
    with label "EDF Annotations" for an annotation signal of that many
    2-byte samples; records: per data record, per signal, the samples (a
    list) or the annotation lists (bytes)."""
    ns = len(signals)
    head = field("0", 8) + field("patient", 80) + field("recording", 80) + field("01.01.27", 8) + \
        field("00.00.00", 8) + field(str(256 * (ns + 1)), 8) + field(reserved, 44) + field(str(len(records)), 8) + \
        field(duration, 8) + field(str(ns), 4)
    columns = [(0, 16), (None, 80), (1, 8), (5, 8), (6, 8), (3, 8), (4, 8), (None, 80), (2, 8), (None, 32)]
    for index, width in columns:
        for signal in signals:
            head += field("" if index is None else str(signal[index]), width)
    body = b""
    for record in records:
        for signal, block in zip(signals, record):
            if isinstance(block, bytes):
                body += block.ljust(2 * signal[2], b"\0")
            else:
                body += np.asarray(block, dtype="<i2").tobytes()
    return head + body


def waveform(signal, count, phase):
    dmin, dmax = signal[3], signal[4]
    k = np.arange(count)
    return np.round((dmin + dmax) / 2 + 0.45 * (dmax - dmin) * np.sin(0.07 * k + phase)).astype(int)


def record_lines(text):
    lines = text.splitlines()
    name, count, frequency, frames = lines[0].split()[:4]
    signals = []
    for line in lines[1:]:
        fmt, gain = line.split()[1:3]
        match = re.match(r"([-0-9.e+]+)(?:\((-?\d+)\))?/(.*)", gain)
        signals.append({"spf": int(fmt.split("x")[1]) if "x" in fmt else 1, "gain": float(match.group(1)),
                        "baseline": int(match.group(2)) if match.group(2) else int(line.split()[4]),
                        "units": match.group(3)})
    return int(frequency), int(frames), signals


def converted(tmp_path, edf):
    out = tmp_path / "out"
    out.mkdir()
    assert LIBRARY.TAVOConvertEDF(os.fsencode(edf), os.fsencode(out)) == 1, LIBRARY.TAVOLastError()
    name = edf.stem
    frequency, frames, signals = record_lines((out / f"{name}.hea").read_text())
    data = np.fromfile(out / f"{name}.dat", dtype="<i2")
    per_frame = sum(s["spf"] for s in signals)
    assert data.size == frames * per_frame
    data = data.reshape(frames, per_frame)
    values, at = [], 0
    for s in signals:
        raw = data[:, at:at + s["spf"]].reshape(-1)
        values.append((raw, (raw - s["baseline"]) / s["gain"], s))
        at += s["spf"]
    return out, frequency, values


def annotations_of(out, name):
    header = LIBRARY.TAVOReadHeader(os.fsencode(out / f"{name}.hea"))
    assert header
    read = []
    try:
        if (out / f"{name}.atr").exists():
            assert LIBRARY.TAVOLoadAnnotation(os.fsencode(out / f"{name}.atr"), header) == 1
            record = AnnotationRecord()
            while LIBRARY.TAVONextAnnotation(header, ctypes.byref(record)):
                read.append((record.time, record.code, record.aux.decode("utf-8")))
    finally:
        LIBRARY.TAVOFreeHeader(header)
    return read


def compare(tmp_path, edf, starts=None):
    """Every sample of every signal at MNE's highest rate, within half a
    step; records at the frames starts (EDF+D), no sample between them."""
    raw = mne.io.read_raw_edf(edf, preload=True, verbose="error")
    peer = raw.get_data()
    out, frequency, values = converted(tmp_path, edf)
    names = raw.ch_names
    for (adc, physical, s), name in zip(values, names):
        ours = physical
        theirs = peer[names.index(name)] / UNIT_SCALE.get(s["units"], 1.0)
        if s["spf"] * frequency != raw.info["sfreq"]:
            continue  # MNE resamples a slower signal to its one rate
        if starts is not None:
            per_record = theirs.size // len(starts)
            spr = per_record
            keep = np.concatenate([np.arange(start * s["spf"], start * s["spf"] + spr) for start in starts])
            gap = np.setdiff1d(np.arange(adc.size), keep)
            assert np.all(adc[gap] == -32768)
            ours = ours[keep]
        assert ours.shape == theirs.shape
        step = 1 / abs(s["gain"])
        difference = np.abs(ours - theirs).max()
        assert difference <= 0.5 * step * (1 + 1e-6), f"{name}: {difference} > half of {step}"
        assert np.ptp(ours) > 10 * step
    expected = []
    for onset, duration, text in zip(raw.annotations.onset, raw.annotations.duration, raw.annotations.description):
        expected.append((math.floor(onset * frequency + 1e-9), text, duration))
    read = annotations_of(out, edf.stem)
    assert len(read) == len(expected)
    for (frame, code, aux), (mne_frame, text, duration) in zip(read, sorted(expected, key=lambda e: e[0])):
        assert (frame, code) == (mne_frame, 22)
        suffix = f" ({duration:g} s)" if duration else ""
        assert aux.endswith(suffix) and text.startswith(aux[:len(aux) - len(suffix)]), (aux, text, duration)
    return read


def tal(onset, texts=(), duration=None):
    head = onset + (f"\x15{duration}" if duration else "")
    return (head + "\x14" + "".join(t + "\x14" for t in texts) + "\0").encode("utf-8")


ANNOTATIONS = "EDF Annotations"


@pytest.mark.parametrize("duration, rate, ranges", [
    ("0.5", 128, [(-32768, 32767, -3276.8, 3276.7, "uV"), (0, 1000, 0, 100, "uV")]),
    ("1", 250, [(-2048, 2047, 8.11, -3.7, "mV"), (-100, 923, -0.37, 12.5, "V")]),  # a negative gain
    ("10", 20, [(0, 4095, 0, 4095, "uV"), (-32767, 32767, -1, 1, "mV")]),
])
def test_edf_by_hand(tmp_path, duration, rate, ranges):
    spr = int(rate * float(duration))
    signals = [(f"S{i}", unit, spr, dmin, dmax, pmin, pmax) for i, (dmin, dmax, pmin, pmax, unit) in enumerate(ranges)]
    records = [[waveform(s, spr, r + i) for i, s in enumerate(signals)] for r in range(4)]
    edf = tmp_path / "rec.edf"
    edf.write_bytes(edf_bytes(signals, records, duration))
    assert compare(tmp_path, edf) == []


def test_edf_plus_continuous_annotations(tmp_path):
    signals = [("EEG", "uV", 256, -32768, 32767, -500, 500), (ANNOTATIONS, "", 60, -32768, 32767, -1, 1),
               ("Temp", "", 256, 0, 100, 30, 40)]
    lists = [tal("+0", [""]) + tal("+0.5", ["Eyes closed"]) + tal("+1.25", ["Apnea"], "0.5"),
             tal("+1", [""]) + tal("+1.75", ["Électrode"]),
             tal("+2", ["", "At two"])]
    records = [[waveform(signals[0], 256, r), lists[r], waveform(signals[2], 256, -r)] for r in range(3)]
    edf = tmp_path / "plus.edf"
    edf.write_bytes(edf_bytes(signals, records, "1", reserved="EDF+C"))
    read = compare(tmp_path, edf)
    assert [frame for frame, _, _ in read] == [128, 320, 448, 512]
    assert read[1][2] == "Apnea (0.5 s)"


def test_edf_plus_discontinuous_records_at_their_times(tmp_path):
    signals = [("ECG", "mV", 100, -2048, 2047, -5, 5), (ANNOTATIONS, "", 30, -32768, 32767, -1, 1)]
    times = ["+0", "+0.5", "+3", "+3.5"]
    # MNE lays the records end to end and drops annotations past their end:
    # the one annotation lies before the gap, where both timelines agree.
    records = [[waveform(signals[0], 100, r), tal(t, [""]) + (tal("+0.75", ["Before the gap"]) if r == 1 else b"")]
               for r, t in enumerate(times)]
    edf = tmp_path / "gaps.edf"
    edf.write_bytes(edf_bytes(signals, records, "0.5", reserved="EDF+D"))
    read = compare(tmp_path, edf, starts=[0, 100, 600, 700])
    assert read == [(150, 22, "Before the gap")]


def test_edf_written_by_edflib(tmp_path):
    writer = os.environ.get("TAVO_EDFLIB_WRITER")
    if not writer:
        pytest.skip("the EDFlib writer is not built (libedf-dev)")
    edf = tmp_path / "edflib.edf"
    subprocess.run([writer, str(edf)], check=True)
    compare(tmp_path, edf)
