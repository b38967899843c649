#!/usr/bin/env python3
"""The Python package's calls against a C host's, on the same files in the
same run, repetitions randomly interleaved:

- python/read/24h-*: tavo.read of a 24-hour two-signal record into one
  array, against a C host's one bulk TAVONextSample of every frame
  (bench/host_baseline.c), both including the opening and release of the
  record;
- python/read-raw/24h-*: tavo.read(raw=True) of the same record, every
  sample in ADC units, against tavo.read of its physical values;
- python/annotations: Record.annotations() of 100,000 annotations with
  modifiers, read by handle, against the C host's TAVOLoadAnnotation and
  TAVONextAnnotation walk.

Each side's result is checked against the other's before anything is timed.
Writes the medians in milliseconds as JSON (for bench/report.py) or, with
--smoke, runs each case once.

  python_bench.py BUILD_DIR [--repetitions N] [--json FILE] [--smoke]
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "python"), os.path.join(HERE, "..", "python", "tests"),
                 os.path.join(HERE, "..", "tests", "pysupport")]

HOUR = 3600 * 360


def write_day(directory, name, fmt):
    """A 24-hour two-signal record at 360 Hz: one generated hour, 24 times."""
    import record_files
    import records
    hour = records.ecg_like(HOUR, 2, 360, seed=11)
    data = record_files.signal_bytes(hour, fmt)
    with open(os.path.join(directory, name + ".dat"), "wb") as file:
        for _ in range(24):
            file.write(data)
    header = os.path.join(directory, name + ".hea")
    with open(header, "w") as file:
        file.write(f"{name} 2 360 {24 * HOUR}\n{name}.dat {fmt} 200(0)/mV 12 0 0 0 0 I\n"
                   f"{name}.dat {fmt} 400(-10)/mV 12 0 0 0 0 II\n")
    return header


def write_annotations(directory):
    """100,000 annotations about a second apart, with number, subtype, channel and text modifiers."""
    import numpy as np
    import records
    rng = np.random.default_rng(5)
    times = np.cumsum(rng.integers(250, 470, 100000))
    items = [(int(t), int(code), i % 3 if i % 10 == 0 else 0, (i // 500) % 2, (i // 1000) % 4,
              b"note" if i % 100 == 0 else b"") for i, (t, code) in enumerate(zip(times, rng.integers(1, 13, 100000)))]
    header = records.write_record(directory, "annotated", np.zeros((10, 1), int))
    records.write_annotations(os.path.join(directory, "annotated.atr"), items)
    return header, os.path.join(directory, "annotated.atr")


def host(program, *args):
    out = subprocess.run([program, *args], check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1]), float(out[2])


def cases(build, directory):
    import tavo
    program = os.path.join(build, "bench", "tavo_bench_host")
    result = {}
    for fmt in (16, 212):
        header = write_day(directory, f"day{fmt}", fmt)

        def python_read(header=header):
            start = time.perf_counter()
            values = tavo.read(header)
            elapsed = (time.perf_counter() - start) * 1e3
            return elapsed, len(values), float(values.sum(dtype=float))

        def python_read_raw(header=header):
            start = time.perf_counter()
            values = tavo.read(header, raw=True)
            elapsed = (time.perf_counter() - start) * 1e3
            # The checksum in physical units, to be set beside the physical read's.
            with tavo.Record(header) as record:
                gains = [s.gain for s in record.signals]
                baselines = [s.baseline for s in record.signals]
            return elapsed, len(values), float(((values - baselines) / gains).sum(dtype=float))

        result[f"python/read/24h-f{fmt}"] = (python_read, lambda header=header: host(program, "read", header,
                                                                                   directory))
        result[f"python/read-raw/24h-f{fmt}"] = (python_read_raw, python_read)
    header, atr = write_annotations(directory)
    record = tavo.Record(header)

    def python_walk():
        start = time.perf_counter()
        got = record.annotations()
        elapsed = (time.perf_counter() - start) * 1e3
        total = sum(int(got[f].sum(dtype="int64")) for f in ("time", "code", "subtype", "channel", "number"))
        total += sum(int(text[0]) for text in got["aux"] if text)
        return elapsed, len(got), float(total)

    result["python/annotations"] = (python_walk, lambda: host(program, "walk", header, atr))
    return result


def check(name, python, baseline):
    _, count, total = python
    _, expected_count, expected_total = baseline
    if count != expected_count or abs(total - expected_total) > 1e-9 * max(1.0, abs(expected_total)):
        sys.exit(f"{name}: Python gave {count} items (checksum {total!r}), the C host {expected_count} "
                 f"({expected_total!r})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--json")
    parser.add_argument("--smoke", action="store_true", help="each case once, results checked, no timing")
    args = parser.parse_args()
    os.environ.setdefault("TAVO_LIBRARY", os.path.join(args.build, "libtavo.so"))
    with tempfile.TemporaryDirectory(prefix="tavo-python-bench-") as directory:
        jobs = cases(args.build, directory)
        for name, (python, baseline) in jobs.items():
            check(name, python(), baseline())
        if args.smoke:
            print(f"python benchmarks: {len(jobs)} cases checked")
            return
        times = {f"{name}/{side}": [] for name in jobs for side in ("library", "baseline")}
        runs = [(name, side) for name in jobs for side in ("library", "baseline")] * args.repetitions
        random.shuffle(runs)
        for name, side in runs:
            python, baseline = jobs[name]
            times[f"{name}/{side}"].append((python if side == "library" else baseline)()[0])
    medians = {name: statistics.median(values) for name, values in times.items()}
    text = json.dumps(medians, indent=1)
    if args.json:
        with open(args.json, "w") as file:
            file.write(text)
    else:
        print(text)


if __name__ == "__main__":
    main()
