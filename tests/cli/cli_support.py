"""What the end-to-end tests of the tavo program share: running it, the
demo's records (the fixture, made once), and the records they write.

    cli_support.py TAVO DEMO_DIR           run the demo into DEMO_DIR (the fixture)
    test_NAME.py TAVO DEMO_DIR TestClass   run one group of tests on it

Values are checked against an independent reading of the files: the
record files of tests/pysupport (put on the path here) decode them.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pysupport"))
import record_files  # noqa: E402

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


def write_record(directory, name, frames, frequency=100, declared=None, units=("mV", "mV"), descriptions=("A", "B"),
                 header_signals=None, gains=(200, 200)):
    """A format-16 record of len(frames[0]) signals; the header may declare
    another length or number of signals than the file holds. Returns the
    record's path."""
    signals = len(frames[0]) if frames else len(units)
    return record_files.write_record(directory, name, frames, frequency, gains=gains, units=units,
                                     descriptions=descriptions, samples_per_frame=[1] * signals, declared=declared,
                                     count=header_signals, resolution=16)[:-len(".hea")]


def write_edf(path, declared, held, samples_per_record=10):
    """A one-signal EDF file whose header declares `declared` data records
    of one second and which holds `held` of them."""
    signal = dict(label="ECG", dimension="mV", physical_min=-10, physical_max=10, digital_min=-2048,
                  digital_max=2047, samples=samples_per_record,
                  data=[range(r * samples_per_record, (r + 1) * samples_per_record) for r in range(held)])
    with open(path, "wb") as f:
        f.write(record_files.edf_bytes([signal], held, declared=declared))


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
