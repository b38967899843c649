#!/usr/bin/env python3
"""Runs the benchmark binary and prints the table of library cases against
their baselines: case, library time, baseline time, ratio, target, met.

Each library case "X/library" is paired with the baseline "P/baseline" of
the longest prefix P of X that has one. Times are medians over repeated,
randomly interleaved runs; the ratio is the library median over the
baseline median. --merge adds the medians that another benchmark wrote as
JSON (bench/python_bench.py: the Python package against a C host).
"""
import argparse
import json
import re
import subprocess
import sys
import tempfile

# Targets for the ratio of library time to baseline time, by case name.
TARGETS = [
    (r"^read/.*/1frame/library$", 4.0),
    (r"^read/.*/4096frame/library$", 1.5),
    (r"^walk/annotations/library$", 3.0),
    (r"^stress/.*/library$", 3.0),
    (r"^edf/.*/library$", 2.0),
    (r"^python/read/.*/library$", 1.2),
    (r"^python/annotations/library$", 3.0),
]

# The largest allowed difference between the stress test's peak memory
# for a short and for a long record, in KiB.
MEMORY_TARGET_KIB = 1024


def target_of(name):
    for pattern, target in TARGETS:
        if re.search(pattern, name):
            return target
    return None


def run(binary, repetitions, min_time, extra):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [binary, f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
                   "--benchmark_report_aggregates_only=true", f"--benchmark_min_time={min_time}",
                   f"--benchmark_out={out.name}", "--benchmark_out_format=json", *extra]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return json.load(open(out.name))


def medians(report):
    times, counters = {}, {}
    # With one repetition there are no aggregates: the single runs stand in.
    single = not any(b.get("aggregate_name") == "median" for b in report["benchmarks"])
    for b in report["benchmarks"]:
        if b.get("aggregate_name") != "median" and not (single and b.get("run_type") == "iteration"):
            continue
        name = re.sub(r"/real_time$", "", b["run_name"])
        times[name] = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        counters[name] = {k: v for k, v in b.items() if k.endswith("_kib")}
    return times, counters


def baseline_of(name, times):
    parts = name.split("/")[:-1]
    while parts:
        candidate = "/".join(parts + ["baseline"])
        if candidate in times:
            return candidate
        parts.pop()
    return None


# The order of the families in the table; cases within one by name.
FAMILIES = ["read", "walk", "amplitude", "stress", "edf", "python"]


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
    load = ", ".join(f"{x:.1f}" for x in context.get("load_avg", []))
    return (f"{model or 'CPU'}, {context['num_cpus']} CPUs at {context['mhz_per_cpu']} MHz ({caches}); "
            f"load average {load}")


def ms(value):
    return f"{value:.0f}" if value >= 100 else f"{value:.3g}"


def table(times, counters):
    rows = ["| case | library (ms) | baseline (ms) | ratio | target | met |", "|---|---:|---:|---:|---:|---|"]
    all_met = True
    for name in sorted(times, key=order):
        if not name.endswith("/library"):
            continue
        base = baseline_of(name, times)
        if base is None:
            continue
        ratio = times[name] / times[base]
        target = target_of(name)
        met = "—" if target is None else ("yes" if ratio <= target else "no")
        all_met &= met != "no"
        rows.append(f"| {name[:-len('/library')]} | {ms(times[name])} | {ms(times[base])} | {ratio:.2f} | "
                    f"{'—' if target is None else f'≤ {target:g}'} | {met} |")
    # Reference cases: what the plainest code with the same stream calls costs.
    for name in sorted(times, key=order):
        if name.endswith("/stream-floor") and baseline_of(name, times):
            base = baseline_of(name, times)
            rows.append(f"| {name} (reference: plain loop, one fread per frame) | {ms(times[name])} | "
                        f"{ms(times[base])} | {times[name] / times[base]:.2f} | — | — |")
    for name, values in counters.items():
        if "short_kib" in values and "long_kib" in values:
            short, long_ = values["short_kib"], values["long_kib"]
            met = abs(long_ - short) <= MEMORY_TARGET_KIB
            all_met &= met
            label = re.sub(r"/iterations:\d+$", "", name)
            rows.append(f"| {label}: peak KiB of a 1-minute / 24-hour run | {short:.0f} | {long_:.0f} | "
                        f"{long_ - short:+.0f} KiB | ≤ {MEMORY_TARGET_KIB} KiB | {'yes' if met else 'no'} |")
    return "\n".join(rows), all_met


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--min-time", type=float, default=0.2, help="seconds per repetition of a case")
    parser.add_argument("--merge", action="append", default=[], help="a JSON file of more medians (ms) by case")
    args, extra = parser.parse_known_args()  # the rest goes to the binary, e.g. --benchmark_filter=read
    report = run(args.binary, args.repetitions, args.min_time, extra)
    times, counters = medians(report)
    for path in args.merge:
        with open(path) as more:
            times.update(json.load(more))
    text, all_met = table(times, counters)
    print(f"Machine: {machine(report['context'])}; {args.repetitions} repetitions, medians.\n")
    print(text)
    print("\nevery target met" if all_met else "\nsome targets not met")


if __name__ == "__main__":
    sys.exit(main())
