#!/usr/bin/env python3
"""Stress-test batches on a local Dask cluster of 1, 2, 4 and 8 workers of
one thread, and on 1 worker of 1, 2, 4 and 8 threads: runs per second and
MB/s of output, the speed-up over one worker (one thread), and the peak
memory of a worker for short and for long records.

The thread rows are judged beside a plain baseline run on the same clusters
in the same rounds: tasks of the same shape without the library (read the
two inputs' signal files, mix their bytes with NumPy, write the output under
a temporary name, hash it and move it into place), so that what the machine,
Python's lock and Dask allow threads is seen next to what the batch gets.

The inputs are generated into a temporary directory (in /dev/shm by
default, so that the disk's write speed does not set the pace; at 8 workers
the output passes what a disk of 500 MB/s takes): clean records of one
hour at 360 Hz (two signals, format 212, a beat a second annotated) and two
noise records. Each batch is every clean record x both noises x 3 ratios;
before anything is timed, one batch's outputs are checked byte for byte
against the same stress tests run one by one in this process. Worker counts
above the cores available are left out.

  batch_bench.py BUILD_DIR [--repetitions N] [--workers 1,2,4,8] [--threads 1,2,4,8] [--smoke]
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
sys.path[:0] = [os.path.join(HERE, "..", "python"), os.path.join(HERE, "..", "python", "tests"),
                 os.path.join(HERE, "..", "tests", "pysupport")]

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


def plain_run(job):
    """A run of the batch's shape without the library: both signal files
    read, mixed, written under a temporary name, hashed and moved into place."""
    import hashlib

    import numpy as np

    with open(job["clean"], "rb") as stream:
        clean = np.frombuffer(stream.read(), dtype=np.uint8)
    with open(job["noise"], "rb") as stream:
        noise = np.frombuffer(stream.read(), dtype=np.uint8)
    mixed = clean + np.resize(noise, clean.shape)
    temporary = job["output"] + ".tmp"
    with open(temporary, "wb") as stream:
        stream.write(mixed.tobytes())
    digest = hashlib.sha256()
    with open(temporary, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    os.replace(temporary, job["output"])
    return digest.hexdigest()


def timed_plain(client, clean, noise, out):
    """The plain baseline of one batch: as many runs, of the same inputs."""
    from distributed import wait

    os.makedirs(out)
    cleans = sorted(os.path.join(clean, n) for n in os.listdir(clean) if n.endswith(".dat"))
    noises = sorted(os.path.join(noise, n) for n in os.listdir(noise) if n.endswith(".dat"))
    jobs = [{"clean": c, "noise": n, "output": os.path.join(out, f"{i}-{j}-{k}.dat")}
            for i, c in enumerate(cleans) for j, n in enumerate(noises) for k in range(len(RATIOS))]
    start = time.perf_counter()
    futures = client.map(plain_run, jobs, pure=False)
    wait(futures)
    elapsed = time.perf_counter() - start
    for future in futures:
        future.result()
    shutil.rmtree(out)
    return len(jobs) / elapsed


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


def cluster(workers, threads=1):
    import distributed

    local = distributed.LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True,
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
    parser.add_argument("--threads", default="1,2,4,8", help="threads of the one worker of the thread rows")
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
    thread_counts = [n for n in map(int, args.threads.split(",")) if n <= cores]
    place = args.directory or ("/dev/shm" if os.path.isdir("/dev/shm") and not args.smoke else None)
    with tempfile.TemporaryDirectory(prefix="tavo-batch-bench-", dir=place) as directory:
        if args.smoke:
            clean, noise = write_inputs(directory, 2, 600, "smoke")
            runs = 0
            for workers, threads in ((2, 1), (1, 2)):
                local, client = cluster(workers, threads)
                with local, client:
                    runs += check_against_one_by_one(client, clean, noise, os.path.join(directory, f"{workers}x{threads}"))
                    timed_plain(client, clean, noise, os.path.join(directory, f"plain-{workers}x{threads}"))
            print(f"batch benchmark: {runs} runs on 2 workers and on 1 worker of 2 threads checked against one-by-one "
                  "runs; the plain baseline ran")
            return
        clean, noise = write_inputs(directory, args.clean, 3600, "hour")
        with contextlib.ExitStack() as stack:
            clients = {}
            shapes = [(w, 1) for w in counts] + [(1, t) for t in thread_counts if t > 1]
            for shape in shapes:
                local, client = cluster(*shape)
                stack.enter_context(local)
                clients[shape] = stack.enter_context(client)
            os.makedirs(os.path.join(directory, "check"))
            check_against_one_by_one(clients[shapes[0]], clean, noise, os.path.join(directory, "check"))
            if len(thread_counts) > 1:
                os.makedirs(os.path.join(directory, "check-threads"))
                check_against_one_by_one(clients[(1, max(thread_counts))], clean, noise,
                                         os.path.join(directory, "check-threads"))
            for client in clients.values():
                client.run(load_package)
            # Rounds of every cluster in random order, so that a change of the
            # machine's load falls on all of them alike.
            results = {shape: [] for shape in shapes}
            plain = {(1, t): [] for t in thread_counts}
            for repetition in range(args.repetitions):
                for shape in random.sample(shapes, len(shapes)):
                    out = os.path.join(directory, f"out-{shape[0]}x{shape[1]}-{repetition}")
                    results[shape].append(timed_batch(clients[shape], clean, noise, out))
                    if shape in plain:
                        plain[shape].append(timed_plain(clients[shape], clean, noise, out + "-plain"))
        median = {shape: (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs))
                  for shape, rs in results.items()}
        plain_median = {shape: statistics.median(rs) for shape, rs in plain.items()}
        short = worker_memory(*write_inputs(directory, 4, 600, "short"), directory, "short")
        long = worker_memory(*write_inputs(directory, 4, 6 * 3600, "long"), directory, "long")

    runs = args.clean * 2 * len(RATIOS)
    print(f"Stress-test batches: {runs} runs of one-hour records, medians of {args.repetitions}; {cores} cores, "
          f"load average {load:.1f} before; files in {place or tempfile.gettempdir()}")
    print()
    print("| workers | runs/s | MB/s of output | speed-up | target | met |")
    print("|---:|---:|---:|---:|---:|---|")
    base = median[(1, 1)][0]
    for workers in counts:
        rate, megabytes = median[(workers, 1)]
        speedup = rate / base
        target = EFFICIENCY_TARGET * workers
        print(f"| {workers} | {rate:.1f} | {megabytes:.1f} | {speedup:.2f} | ≥ {target:.1f} | "
              f"{'yes' if speedup >= target else 'no'} |")
    if len(thread_counts) > 1:
        print()
        print("One worker of N threads:")
        print()
        print("| threads | runs/s | MB/s of output | speed-up | baseline runs/s | baseline speed-up | target | met |")
        print("|---:|---:|---:|---:|---:|---:|---:|---|")
        plain_base = plain_median[(1, 1)]
        for threads in thread_counts:
            rate, megabytes = median[(1, threads)]
            speedup = rate / base
            plain_rate = plain_median[(1, threads)]
            target = EFFICIENCY_TARGET * threads
            print(f"| {threads} | {rate:.1f} | {megabytes:.1f} | {speedup:.2f} | {plain_rate:.1f} | "
                  f"{plain_rate / plain_base:.2f} | ≥ {target:.1f} | {'yes' if speedup >= target else 'no'} |")
    print()
    print("| worker peak memory | 10-minute records | 6-hour records | difference | target | met |")
    print("|---|---:|---:|---:|---:|---|")
    difference = long - short
    print(f"| MiB | {short:.1f} | {long:.1f} | {difference:+.1f} | ≤ {MEMORY_TARGET_MIB} | "
          f"{'yes' if abs(difference) <= MEMORY_TARGET_MIB else 'no'} |")


if __name__ == "__main__":
    main()
