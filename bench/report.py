#!/usr/bin/env python3
"""Runs the benchmark binary and prints the tables of library cases against
their references: the ratio table (case, library time, reference time,
ratio, target, met), the length table (time per frame, a run's time split
into a fixed part and a part per frame, and peak memory of records of
growing length) and the thread table (throughput of N threads against one).

Each library case "X/library" is paired with its reference: the
"X/stream-floor" case for one frame per call, else the baseline "P/baseline"
of the longest prefix P of X that has one. Times are medians over repeated,
randomly interleaved runs; the ratio is the library median over the
reference median.

  report.py BINARY [--runner CMD] [--save FILE] [--merge FILE] [--repetitions N] [ARGS...]
  report.py --combine LABEL=FILE LABEL=FILE ...

The first form runs BINARY (through CMD, such as a Wine launcher, when
given) and prints its tables; --merge adds the medians (ms, by case) that
another benchmark wrote as JSON (bench/python_bench.py: the Python package
against a C host), and --save keeps the JSON report with them. The second
prints one ratio table with a column group per saved report, e.g.
native=build/bench.json win32=build-win32/bench.json.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# Targets for the ratio of library time to reference time, by case name.
TARGETS = [
    (r"^read/.*/1frame/library$", 1.0),
    (r"^read/.*/4096frame/library$", 1.1),
    (r"^walk/annotations/library$", 1.5),
    (r"^walk/annotations/handle/library$", 1.1),
    (r"^amplitude/rms/library$", 2.0),
    (r"^stress/one-call/library$", 1.0),  # beside the 1.0 export, no slower
    (r"^stress/.*/library$", 1.5),
    (r"^edf/.*/library$", 1.3),
    (r"^python/read/.*/library$", 1.2),
    (r"^python/read-raw/.*/library$", 1.2),
    (r"^python/annotations/library$", 1.2),
]

# Targets for the library time itself, in ms: tavo view's data endpoint
# answers 1000 pixels of any range of a 24-hour record within 5 ms over
# HTTP, asked as a browser asks, once the record is open (its first request
# makes the summary).
TIME_TARGETS = [
    (r"^view/24h-record/[^/]+/library$", 5.0),
]

# The largest allowed difference between peak memories that should not
# depend on a record's length, in KiB.
MEMORY_TARGET_KIB = 1024
# The largest allowed spread of the time per frame across lengths.
LENGTH_TARGET = 0.10
# The least allowed throughput of N threads, as a fraction of N times one
# thread's, for N up to the number of CPUs.
THREAD_TARGET = 0.8

LENGTHS = ["1h", "24h", "7d"]


# The reference cases of plain code with the library's calls: what one
# call per item costs by itself.
FLOORS = {
    "stream-floor": "one block read per frame",
    "call-floor": "a plain decoder behind one call per annotation, its cursor and the stream kept between calls",
}


def target_of(name, targets=TARGETS):
    for pattern, target in targets:
        if re.search(pattern, name):
            return target
    return None


def run(binary, runner, repetitions, min_time, extra):
    with tempfile.TemporaryDirectory() as directory:
        out = os.path.join(directory, "report.json")
        command = [*runner, binary, f"--benchmark_repetitions={repetitions}",
                   "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
                   f"--benchmark_min_time={min_time}", f"--benchmark_out={out}", "--benchmark_out_format=json",
                   *extra]
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.stderr.write(done.stderr)
            raise SystemExit(f"{binary} failed with status {done.returncode}")
        with open(out) as report:
            return json.load(report)


def medians(report):
    times, counters = {}, {}
    # With one repetition there are no aggregates: the single runs stand in.
    single = not any(b.get("aggregate_name") == "median" for b in report["benchmarks"])
    for b in report["benchmarks"]:
        if b.get("aggregate_name") != "median" and not (single and b.get("run_type") == "iteration"):
            continue
        name = re.sub(r"/iterations:\d+$", "", re.sub(r"/real_time$", "", b["run_name"]))
        times[name] = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        counters[name] = {k: v for k, v in b.items() if k.endswith("_kib") or k == "frames"}
    times.update(report.get("merged", {}))
    return times, counters


def reference_of(name, times):
    floor = re.sub(r"/library$", "/stream-floor", name)
    if name.endswith("/1frame/library") and floor in times:
        return floor
    parts = name.split("/")[:-1]
    while parts:
        candidate = "/".join(parts + ["baseline"])
        if candidate in times:
            return candidate
        parts.pop()
    return None


# The order of the families in the table; cases within one by name.
FAMILIES = ["read", "walk", "amplitude", "stress", "edf", "python", "view"]


def order(name):
    family = name.split("/")[0]
    return (FAMILIES.index(family) if family in FAMILIES else len(FAMILIES), name)


def machine(context):
    model = ""
    try:
        with open("/proc/cpuinfo") as info:
            model = next((line.split(":", 1)[1].strip() for line in info if line.startswith("model name")), "")
    except OSError:
        pass
    caches = ", ".join(f"L{c['level']}{'d' if c['type'] == 'Data' else ''} {c['size'] // 1024} KiB"
                       for c in context.get("caches", []) if c["type"] in ("Data", "Unified"))
    try:
        load = ", ".join(f"{x:.1f}" for x in (context.get("load_avg") or os.getloadavg()))
    except OSError:
        load = "unknown"
    mhz = f" at {context['mhz_per_cpu']} MHz" if context.get("mhz_per_cpu") else ""
    return f"{model or 'CPU'}, {context['num_cpus']} CPUs{mhz}{f' ({caches})' if caches else ''}; load average {load}"


def ms(value):
    return f"{value:.0f}" if value >= 100 else f"{value:.3g}"


def label(name):
    return name[:-len("/library")]


def ratio_rows(times):
    """(case, library, reference, ratio, target) for every paired case."""
    rows = []
    for name in sorted(times, key=order):
        if not name.endswith("/library") or name.split("/")[0] not in FAMILIES:
            continue
        reference = reference_of(name, times)
        if reference is not None:
            rows.append((label(name), times[name], times[reference], times[name] / times[reference],
                         target_of(name)))
    return rows


def met_text(value, target, at_most=True):
    if target is None:
        return "—"
    return "yes" if (value <= target if at_most else value >= target) else "no"


def ratio_table(times, counters):
    lines = ["| case | library (ms) | reference (ms) | ratio | target | met |", "|---|---:|---:|---:|---:|---|"]
    all_met = True
    for case, library, reference, ratio, target in ratio_rows(times):
        limit = target_of(case + "/library", TIME_TARGETS)
        met = met_text(ratio, target) if limit is None else met_text(library, limit)
        all_met &= met != "no"
        shown = f"≤ {limit:g} ms" if limit is not None else "—" if target is None else f"≤ {target:g}"
        lines.append(f"| {case} | {ms(library)} | {ms(reference)} | {ratio:.2f} | {shown} | {met} |")
    # The references of one call per frame or annotation, against the baseline.
    for name in sorted(times, key=order):
        what = FLOORS.get(name.rsplit("/", 1)[-1])
        base = reference_of(name, times) if what else None
        if base is not None:
            lines.append(f"| {name} (reference: {what}) | {ms(times[name])} | "
                         f"{ms(times[base])} (baseline) | {times[name] / times[base]:.2f} | — | — |")
    for name, values in counters.items():
        if "short_kib" in values and "long_kib" in values:
            short, long_ = values["short_kib"], values["long_kib"]
            met = abs(long_ - short) <= MEMORY_TARGET_KIB
            all_met &= met
            lines.append(f"| {name}: peak KiB of a 1-minute / 24-hour run | {short:.0f} | {long_:.0f} | "
                         f"{long_ - short:+.0f} KiB | ≤ {MEMORY_TARGET_KIB} KiB | {'yes' if met else 'no'} |")
    return "\n".join(lines), all_met


def length_table(times, counters):
    jobs = sorted({n.split("/")[1] for n in times if n.startswith("length/") and n.count("/") == 2})
    if not jobs:
        return "", True
    lengths = [l for l in LENGTHS if any(f"length/{job}/{l}" in times for job in jobs)]
    memory = counters.get("length/peak-memory", {})
    head = " | ".join(f"{l} (ns/frame)" for l in lengths)
    head_kib = " | ".join(f"{l} peak (KiB)" for l in lengths)
    lines = [f"| job | {head} | spread | met | fixed (ms) | beyond it (ns/frame) | {head_kib} | growth | met |",
             "|---|" + "---:|" * len(lengths) + "---:|---|---:|---:|" + "---:|" * len(lengths) + "---:|---|"]
    all_met = True
    for job in jobs:
        per_frame, runs = [], []
        for l in lengths:
            name = f"length/{job}/{l}"
            frames = counters.get(name, {}).get("frames")
            per_frame.append(times[name] * 1e6 / frames if name in times and frames else None)
            if name in times and frames:
                runs.append((frames, times[name]))
        # A run's time as a fixed part and a part per frame, through the
        # shortest and the longest record's times.
        fixed = slope = None
        if len(runs) >= 2 and runs[-1][0] > runs[0][0]:
            (f1, t1), (f2, t2) = runs[0], runs[-1]
            slope = (t2 - t1) / (f2 - f1)
            fixed = t1 - slope * f1
        known = [v for v in per_frame if v is not None]
        spread = max(known) / min(known) - 1 if known else 0
        time_met = spread <= LENGTH_TARGET
        kib = [memory.get(f"{job}_{l}_kib") for l in lengths]
        known_kib = [v for v in kib if v is not None]
        growth = max(known_kib) - min(known_kib) if known_kib else None
        memory_met = growth is not None and growth <= MEMORY_TARGET_KIB
        all_met &= time_met and memory_met
        cells = " | ".join("—" if v is None else f"{v:.3g}" for v in per_frame)
        cells_kib = " | ".join("—" if v is None else f"{v:.0f}" for v in kib)
        parts = "— | —" if fixed is None else f"{fixed:.2f} | {slope * 1e6:.3g}"
        lines.append(f"| {job} | {cells} | {spread * 100:.1f} % | {'yes' if time_met else 'no'} | {parts} | {cells_kib} | "
                     f"{'—' if growth is None else f'{growth:+.0f}'} | {'yes' if memory_met else 'no'} |")
    return "\n".join(lines), all_met


def thread_table(times, counters, cpus):
    counts = sorted({int(n.split("/")[1]) for n in times if re.fullmatch(r"threads/\d+/library", n)})
    if 1 not in counts:
        return "", True

    def efficiency(n, side):
        name, one = f"threads/{n}/{side}", f"threads/1/{side}"
        if name not in times or one not in times:
            return None, None
        throughput = counters[name]["frames"] / times[name]
        return throughput, throughput / (counters[one]["frames"] / times[one]) / n

    lines = ["| threads | library (ms) | frames per ms | efficiency | efficiency, records opened before | "
             "baseline efficiency | target | met |",
             "|---:|---:|---:|---:|---:|---:|---:|---|"]
    all_met = True
    for n in counts:
        throughput, library = efficiency(n, "library")
        _, opened = efficiency(n, "opened")
        _, baseline = efficiency(n, "baseline")
        target = THREAD_TARGET if n <= cpus else None
        met = met_text(library, target, at_most=False)
        all_met &= met != "no"
        lines.append(f"| {n} | {ms(times[f'threads/{n}/library'])} | {throughput:.0f} | {library:.2f} | "
                     f"{'—' if opened is None else f'{opened:.2f}'} | "
                     f"{'—' if baseline is None else f'{baseline:.2f}'} | {'—' if target is None else f'≥ {target:g}'} | "
                     f"{met} |")
    return "\n".join(lines), all_met


def combined_table(reports):
    """One ratio table with a column group per labelled report."""
    per_label = {name: dict((row[0], row) for row in ratio_rows(medians(report)[0])) for name, report in reports}
    cases = []
    for _, rows in per_label.items():
        cases += [case for case in rows if case not in cases]
    cases.sort(key=lambda case: order(case + "/library"))
    head = " | ".join(f"{name}: library (ms) | reference (ms) | ratio" for name, _ in reports)
    lines = [f"| case | {head} | target | met |", "|---|" + "---:|---:|---:|" * len(reports) + "---:|---|"]
    all_met = True
    for case in cases:
        cells, target, met = [], None, "—"
        for name, _ in reports:
            row = per_label[name].get(case)
            if row is None:
                cells.append("— | — | —")
                continue
            _, library, reference, ratio, target = row
            cells.append(f"{ms(library)} | {ms(reference)} | {ratio:.2f}")
            if target is not None:
                met = "no" if ratio > target or met == "no" else "yes"
        all_met &= met != "no"
        lines.append(f"| {case} | {' | '.join(cells)} | {'—' if target is None else f'≤ {target:g}'} | {met} |")
    return "\n".join(lines), all_met


def print_report(report, repetitions):
    times, counters = medians(report)
    print(f"Machine: {machine(report['context'])}; {repetitions} repetitions, medians.\n")
    all_met = True
    for title, (text, met) in [
            ("", ratio_table(times, counters)),
            ("Length: a two-signal 360 Hz record", length_table(times, counters)),
            ("Threads: separate records read at once", thread_table(times, counters, report["context"]["num_cpus"]))]:
        if text:
            print(f"{title}\n\n{text}\n" if title else f"{text}\n")
            all_met &= met
    print("every target met" if all_met else "some targets not met")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?")
    parser.add_argument("--runner", default="", help="command that runs the binary, e.g. a Wine launcher")
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--min-time", type=float, default=0.2, help="seconds per repetition of a case")
    parser.add_argument("--save", help="keep the JSON report in this file")
    parser.add_argument("--merge", action="append", default=[], help="a JSON file of more medians (ms) by case")
    parser.add_argument("--combine", nargs="+", metavar="LABEL=FILE", help="print saved reports side by side")
    args, extra = parser.parse_known_args()  # the rest goes to the binary, e.g. --benchmark_filter=read
    if args.combine:
        reports = []
        for item in args.combine:
            name, _, path = item.partition("=")
            with open(path) as report:
                reports.append((name, json.load(report)))
        text, all_met = combined_table(reports)
        print(text)
        print("\nevery target met" if all_met else "\nsome targets not met")
        return 0
    if not args.binary:
        parser.error("a benchmark binary or --combine is needed")
    report = run(args.binary, shlex.split(args.runner), args.repetitions, args.min_time, extra)
    report["merged"] = {}
    for path in args.merge:
        with open(path) as more:
            report["merged"].update(json.load(more))
    if args.save:
        with open(args.save, "w") as out:
            json.dump(report, out, indent=1)
    print_report(report, args.repetitions)
    return 0


if __name__ == "__main__":
    sys.exit(main())
