#!/usr/bin/env python3
"""Stress-test batches on a local Dask cluster of 1, 2, 4 and 8 workers:
runs per second and MB/s of output, the speed-up over one worker, and the
peak memory of a worker for short and for long records.

The inputs are generated into a temporary directory (in /dev/shm by
default, so that the disk's write speed does not set the pace; at 8 workers
the output passes what a disk of 500 MB/s takes): clean records of one
hour at 360 Hz (two signals, format 212, a beat a second annotated) and two
noise records. Each batch is every clean record x both noises x 3 ratios;
before anything is timed, one batch's outputs are checked byte for byte
against the same stress tests run one by one in this process. Worker counts
above the cores available are left out.

  batch_bench.py BUILD_DIR [--repetitions N] [--workers 1,2,4,8] [--smoke]
"""
import argparse
import contextlib
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "python"), os.path.join(HERE, "..", "python", "tests")]

FREQUENCY = 360
RATIOS = [12, 6, 0]
EFFICIENCY_TARGET = 0.7  # throughput with N workers >= 0.7 x N x one worker's
MEMORY_TARGET_MIB = 4  # the largest difference of a worker's peak memory, short against long records


def write_inputs(directory, clean_count, seconds, tag):
    """Clean records (the same generated signal under several names: the
    throughput does not depend on the values) and two noise records."""
    import records

    clean, noise = os.path.join(directory, f"clean-{tag}"), os.path.join(directory, f"noise-{tag}")
    os.makedirs(clean)
    os.makedirs(noise)
    frames = seconds * FREQUENCY
    samples = records.ecg_like(frames, 2, FREQUENCY, seed=3)
    beats = records.annotation_bytes([(t, 1) for t in range(FREQUENCY // 3, frames, FREQUENCY)])
    for i in range(clean_count):
        records.write_record(clean, f"c{i:02d}", samples, FREQUENCY, fmt=212)
        with open(os.path.join(clean, f"c{i:02d}.atr"), "wb") as stream:
            stream.write(beats)
    for name, seed in (("em", 8), ("ma", 9)):
        records.write_record(noise, name, records.noise_like(min(frames, 1800 * FREQUENCY), 2, seed), FREQUENCY,
                             fmt=212)
    return clean, noise


def outputs_of(out):
    """Relative path -> (size, SHA-256) of every output record file."""
    from tavo.batch import files

    found = {}
    for directory, _, names in os.walk(out):
        for name in names:
            if name.endswith((".hea", ".dat")):
                path = os.path.join(directory, name)
                found[os.path.relpath(path, out)] = (os.path.getsize(path), files.sha256(path))
    return found


def check_against_one_by_one(client, clean, noise, directory):
    import tavo
    import tavo.batch as batch
    from tavo.batch import naming

    out = os.path.join(directory, "check-batch")
    report = batch.nst(clean, noise, RATIOS, out, client=client)
    if report.failed:
        sys.exit(f"batch benchmark: runs failed: {report.failed}")
    single = os.path.join(directory, "check-single")
    for c in sorted(n[:-4] for n in os.listdir(clean) if n.endswith(".hea")):
        for n in ("em", "ma"):
            for ratio in RATIOS:
                run = os.path.join(single, naming.run_name(c, n, ratio))
                os.makedirs(run)
                tavo.noise_stress_test(os.path.join(clean, c), [(os.path.join(noise, n), ratio)], os.path.join(run, c))
    if outputs_of(out) != outputs_of(single):
        sys.exit("batch benchmark: the batch's outputs differ from the one-by-one runs")
    return len(report.done)


def timed_batch(client, clean, noise, out):
    import tavo.batch as batch

    start = time.perf_counter()
    report = batch.nst(clean, noise, RATIOS, out, client=client)
    elapsed = time.perf_counter() - start
    if report.failed or report.skipped:
        sys.exit(f"batch benchmark: {out}: {len(report.failed)} failed, {len(report.skipped)} skipped")
    written = sum(size for size, _ in outputs_of(out).values())
    shutil.rmtree(out)
    return len(report.done) / elapsed, written / elapsed / 1e6


def load_package():
    """Every worker loads the package and the library before the clock starts."""
    import tavo.batch.tasks  # noqa: F401


def peak_rss_mib():
    """The process's peak resident memory (VmHWM: unlike ru_maxrss, not
    inherited from the process that started it)."""
    with open("/proc/self/status") as stream:
        for line in stream:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmHWM in /proc/self/status")


def cluster(workers):
    import distributed

    local = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                     dashboard_address="127.0.0.1:0", silence_logs=40)
    return local, distributed.Client(local)


def worker_memory(clean, noise, directory, tag):
    """The largest peak memory of the two workers of a fresh cluster after a batch."""
    import tavo.batch as batch

    local, client = cluster(2)
    with local, client:
        report = batch.nst(clean, noise, RATIOS, os.path.join(directory, f"memory-{tag}"), client=client)
        if report.failed:
            sys.exit(f"batch benchmark: runs failed: {report.failed}")
        return max(client.run(peak_rss_mib).values())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--clean", type=int, default=32, help="clean records of each batch")
    parser.add_argument("--directory", help="where inputs and outputs go (default: /dev/shm, so that the disk's "
                                            "write speed does not set the pace)")
    parser.add_argument("--smoke", action="store_true", help="one small batch on 2 workers, checked; no timing")
    args = parser.parse_args()
    try:
        import distributed  # noqa: F401
    except ImportError:
        if os.environ.get("CI"):
            raise
        print("SKIPPED the batch benchmark: Dask (python3-distributed) is not installed; .ci/run installs it")
        return
    os.environ.setdefault("TAVO_LIBRARY", os.path.join(args.build, "libtavo.so"))
    cores = len(os.sched_getaffinity(0))
    load = os.getloadavg()[0]  # the machine's other work, before this adds its own
    counts = [n for n in map(int, args.workers.split(",")) if n <= cores]
    place = args.directory or ("/dev/shm" if os.path.isdir("/dev/shm") and not args.smoke else None)
    with tempfile.TemporaryDirectory(prefix="tavo-batch-bench-", dir=place) as directory:
        if args.smoke:
            clean, noise = write_inputs(directory, 2, 600, "smoke")
            local, client = cluster(2)
            with local, client:
                runs = check_against_one_by_one(client, clean, noise, directory)
            print(f"batch benchmark: {runs} runs checked against one-by-one runs")
            return
        clean, noise = write_inputs(directory, args.clean, 3600, "hour")
        with contextlib.ExitStack() as stack:
            clients = {}
            for workers in counts:
                local, client = cluster(workers)
                stack.enter_context(local)
                clients[workers] = stack.enter_context(client)
            check_against_one_by_one(clients[counts[0]], clean, noise, directory)
            for client in clients.values():
                client.run(load_package)
            # Rounds of every worker count in random order, so that a change of
            # the machine's load falls on all of them alike.
            results = {workers: [] for workers in counts}
            for repetition in range(args.repetitions):
                for workers in random.sample(counts, len(counts)):
                    out = os.path.join(directory, f"out-{workers}-{repetition}")
                    results[workers].append(timed_batch(clients[workers], clean, noise, out))
        rows = [(w, statistics.median(r[0] for r in results[w]), statistics.median(r[1] for r in results[w]))
                for w in counts]
        short = worker_memory(*write_inputs(directory, 4, 600, "short"), directory, "short")
        long = worker_memory(*write_inputs(directory, 4, 6 * 3600, "long"), directory, "long")

    runs = args.clean * 2 * len(RATIOS)
    print(f"Stress-test batches: {runs} runs of one-hour records, medians of {args.repetitions}; {cores} cores, "
          f"load average {load:.1f} before; files in {place or tempfile.gettempdir()}")
    print()
    print("| workers | runs/s | MB/s of output | speed-up | target | met |")
    print("|---:|---:|---:|---:|---:|---|")
    base = rows[0][1] / rows[0][0]
    for workers, rate, megabytes in rows:
        speedup = rate / base
        target = EFFICIENCY_TARGET * workers
        print(f"| {workers} | {rate:.1f} | {megabytes:.1f} | {speedup:.2f} | ≥ {target:.1f} | "
              f"{'yes' if speedup >= target else 'no'} |")
    print()
    print("| worker peak memory | 10-minute records | 6-hour records | difference | target | met |")
    print("|---|---:|---:|---:|---:|---|")
    difference = long - short
    print(f"| MiB | {short:.1f} | {long:.1f} | {difference:+.1f} | ≤ {MEMORY_TARGET_MIB} | "
          f"{'yes' if abs(difference) <= MEMORY_TARGET_MIB else 'no'} |")


if __name__ == "__main__":
    main()
