"""What the end-to-end tests of the tavo program share: running it, the
demo's records (the fixture, made once), and the files decoded and written
here, independently of the program.

    cli_support.py TAVO DEMO_DIR           run the demo into DEMO_DIR (the fixture)
    test_NAME.py TAVO DEMO_DIR TestClass   run one group of tests on it

Values are checked against an independent reading of the files (format 212
and annotation words decoded here).
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

TAVO = None
DEMO = None
EMULATED = os.environ.get("TAVO_CLI_EMULATED") == "1"


def run(*args, check=True):
    result = subprocess.run([TAVO, *map(str, args)], capture_output=True, text=True, timeout=300)
    if check and result.returncode != 0:
        raise AssertionError(f"tavo {' '.join(map(str, args))} failed ({result.returncode}):\n{result.stderr}")
    return result


def run_json(*args):
    return json.loads(run(*args, "--json").stdout)


def rec(name):
    return os.path.join(DEMO, name)


def read_212(path, signals, first, count):
    """Frames of a format-212 file, decoded here: samples two to three bytes."""
    with open(path, "rb") as f:
        data = f.read()
    samples = []
    start = first * signals  # every demo record has an even number of samples per frame
    for i in range(start // 2 * 3, min(len(data), (start + count * signals + 1) // 2 * 3), 3):
        b0, b1, b2 = data[i], data[i + 1], data[i + 2]
        for v in (b0 | ((b1 & 0x0F) << 8), b2 | ((b1 & 0xF0) << 4)):
            samples.append(v - 4096 if v & 0x800 else v)
    return [samples[k * signals:(k + 1) * signals] for k in range(min(count, len(samples) // signals))]


def read_annotation_words(path):
    """(time, code) of every annotation, decoded here from the 16-bit words."""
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
            time += (b[1] << 24) | (b[0] << 16) | (b[3] << 8) | b[2]
            i += 4
        elif code == 63:
            i += value & 0xFF
            i += (value & 0xFF) % 2
        elif code < 59:
            time += value
            out.append((time, code))
    return out


def write_record(directory, name, frames, frequency=100, declared=None, units=("mV", "mV"), descriptions=("A", "B"),
                 header_signals=None, gains=(200, 200)):
    """A format-16 record of len(frames[0]) signals; the header may declare
    another length or number of signals than the file holds."""
    signals = len(frames[0]) if frames else len(units)
    lines = [f"{name} {header_signals or signals} {frequency} {len(frames) if declared is None else declared}"]
    for s in range(signals):
        lines.append(f"{name}.dat 16 {gains[s]}/{units[s]} 16 0 0 0 0 {descriptions[s]}")
    with open(os.path.join(directory, name + ".hea"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(directory, name + ".dat"), "wb") as f:
        f.write(struct.pack(f"<{len(frames) * signals}h", *[v for frame in frames for v in frame]))
    return os.path.join(directory, name)


def write_annotations(path, beats):
    """Annotation words for (frame, code) pairs in time order, then the end word."""
    words, last = [], 0
    for frame, code in beats:
        words.append((code << 10) | (frame - last))
        last = frame
    with open(path, "wb") as f:
        f.write(struct.pack(f"<{len(words) + 1}H", *words, 0))


def write_edf(path, declared, held, samples_per_record=10):
    """A one-signal EDF file whose header declares `declared` data records
    of one second and which holds `held` of them."""
    def field(text, width):
        return text.ljust(width).encode()
    header = (field("0", 8) + field("patient", 80) + field("recording", 80) + field("01.01.00", 8) +
              field("00.00.00", 8) + field("512", 8) + field("", 44) + field(str(declared), 8) + field("1", 8) +
              field("1", 4))
    header += (field("ECG", 16) + field("", 80) + field("mV", 8) + field("-10", 8) + field("10", 8) +
               field("-2048", 8) + field("2047", 8) + field("", 80) + field(str(samples_per_record), 8) + field("", 32))
    with open(path, "wb") as f:
        f.write(header + struct.pack(f"<{held * samples_per_record}h", *range(held * samples_per_record)))


def trimmed_mean(values):
    values = sorted(values) + [0.0] * (300 - len(values))
    values.sort()
    mean = sum(values[15:285]) / 270
    return int(mean * 100000) / 100000


def setup():
    """The fixture: the demo, run once into DEMO; its report and files."""
    shutil.rmtree(DEMO, ignore_errors=True)
    result = run("demo", DEMO)
    report = result.stdout
    sys.stdout.write(report)
    assert f"writing into {DEMO}" in report, report
    assert report.count("every value as written") == 4, report
    assert "(all as written)" in report, report
    assert "every sample as in the text" in report and "every sample as in the file" in report, report
    for name in ("stress12", "stress06", "stress00", "stressmix"):
        assert os.path.isfile(rec(name + ".hea")) and os.path.isfile(rec(name + ".svg")), name
    # The measured ratio follows the requested one.
    for requested, line in zip((12, 6, 0), [l for l in report.splitlines() if re.match(r"\s+stress\d\d ", l)]):
        measured = [float(m) for m in re.findall(r"(-?\d+\.\d) dB", line)[1:]]
        assert all(abs(m - requested) < 4 for m in measured), line
    for name in ("clean.hea", "clean.dat", "clean.atr", "wander.hea", "muscle.hea", "motion.hea", "clean.svg"):
        assert os.path.isfile(rec(name)), name
    assert not [f for f in os.listdir(DEMO) if f.startswith(".")], "no staging left behind"


def main(module):
    """Runs the group named on the command line, of module's classes, on
    the program and the demo directory named before it; reports a group
    whose every test skipped to ctest as skipped (77)."""
    global TAVO, DEMO
    TAVO, DEMO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    module.TAVO, module.DEMO = TAVO, DEMO
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[3], module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.wasSuccessful() and result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    TAVO, DEMO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    setup()
