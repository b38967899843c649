"""Batches on Dask: stress tests and conversions on a local cluster and on a
scheduler with separately started workers, a worker killed and a batch
interrupted in the middle, bad inputs, and the record summaries."""
import collections
import ctypes
import contextlib
import csv
import io
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import batch_records
import records
import tavo
import tavo.batch as batch
from tavo.batch import _report, files, manifest, naming, tasks

if os.environ.get("CI"):
    import distributed  # CI installs Dask: never skip there
else:
    distributed = pytest.importorskip("distributed", reason="Dask (python3-distributed) is not installed")
# Debian's Dask on its Tornado.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

PYTHON_DIRECTORY = os.path.dirname(os.path.dirname(os.path.abspath(tavo.__file__)))
RATIOS = [12, 0, -6]
CLEAN_RECORDS = 60
SECONDS = 320  # the noise is first switched on at 300 s

Inputs = collections.namedtuple("Inputs", "clean noise")


def environment():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [PYTHON_DIRECTORY, env.get("PYTHONPATH")]))
    return env


def run_cli(*arguments, timeout=300):
    return subprocess.run(
        [sys.executable, "-m", "tavo.batch", *map(str, arguments)],
        env=environment(),
        capture_output=True,
        text=True,
        timeout=timeout,
    )


def local_client(workers):
    cluster = distributed.LocalCluster(
        n_workers=workers, threads_per_worker=1, processes=True, dashboard_address="127.0.0.1:0",
        silence_logs=40,
    )
    return cluster, distributed.Client(cluster)


def outputs_of(out):
    """Relative path -> bytes of every output file; fails on a temporary file."""
    found = {}
    for directory, subdirectories, names in os.walk(out):
        for name in subdirectories + names:
            assert not name.startswith(files.TEMPORARY_PREFIX), os.path.join(directory, name)
        for name in names:
            if name in (manifest.MANIFEST, files.LOCK_NAME, batch.RUN_SUMMARY):
                continue
            path = os.path.join(directory, name)
            with open(path, "rb") as stream:
                found[os.path.relpath(path, out).replace(os.sep, "/")] = stream.read()
    return found


def manifest_lines(out):
    with open(os.path.join(out, manifest.MANIFEST), encoding="utf-8") as stream:
        return [json.loads(line) for line in stream]


def without_timing(entries):
    return [{k: v for k, v in entry.items() if k not in ("wall_time", "worker")} for entry in entries]


def wait_for_lines(out, count, timeout=120):
    path = os.path.join(out, manifest.MANIFEST)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(path, "rb") as stream:
                if stream.read().count(b"\n") >= count:
                    return
        except FileNotFoundError:
            pass
        time.sleep(0.005)
    raise AssertionError(f"{path}: fewer than {count} lines after {timeout} s")


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    root = tmp_path_factory.mktemp("inputs")
    clean, noise = str(root / "clean"), str(root / "noise")
    for i in range(CLEAN_RECORDS):
        batch_records.clean_record(clean, f"r{i:02d}", SECONDS, seed=i)
    batch_records.noise_record(noise, "em", 360, seed=1000)
    batch_records.noise_record(noise, "ma", 300, seed=1001)  # shorter than the clean records
    return Inputs(clean, noise)


@pytest.fixture(scope="module")
def reference(inputs, tmp_path_factory):
    """The same stress tests one by one in this process: run -> its files."""
    out = str(tmp_path_factory.mktemp("reference"))
    for clean in sorted(os.listdir(inputs.clean)):
        if not clean.endswith(".hea"):
            continue
        for noise in ("em", "ma"):
            for ratio in RATIOS:
                run = naming.run_name(clean[:-4], noise, ratio)
                os.mkdir(os.path.join(out, run))
                tavo.noise_stress_test(
                    os.path.join(inputs.clean, clean),
                    [(os.path.join(inputs.noise, noise + ".hea"), ratio)],
                    os.path.join(out, run, clean[:-4]),
                )
    found = outputs_of(out)
    assert len(found) == 2 * CLEAN_RECORDS * 2 * len(RATIOS)
    return found


@pytest.fixture(scope="module")
def local_batch(inputs, tmp_path_factory):
    """The whole batch on a LocalCluster of 4 workers, uninterrupted."""
    out = str(tmp_path_factory.mktemp("local") / "out")
    cluster, client = local_client(4)
    with cluster, client:
        report = batch.nst(inputs.clean, inputs.noise, RATIOS, out, client=client)
        workers = set(client.scheduler_info()["workers"])
    return out, report, workers


def test_a_local_cluster_gives_the_outputs_of_one_by_one_runs(inputs, reference, local_batch):
    out, report, workers = local_batch
    runs = CLEAN_RECORDS * 2 * len(RATIOS)
    assert (len(report.done), report.skipped, report.failed) == (runs, [], [])
    assert outputs_of(out) == reference
    entries = manifest_lines(out)
    assert [e["run"] for e in entries] == sorted(report.done)
    used = set()
    for entry in entries:
        assert entry["status"] == "done"
        for output in entry["outputs"]:
            data = reference[output["file"]]
            assert (output["bytes"], output["sha256"]) == (len(data), files.sha256(os.path.join(out, output["file"])))
        assert entry["frames"] == SECONDS * batch_records.FREQUENCY
        for role in ("clean", "noise"):
            paths = [f["path"] for f in entry[role]["files"]]
            assert paths[0] == entry[role]["header"] and paths[1].endswith(".dat")
            assert all(f["sha256"] == files.sha256(f["path"]) for f in entry[role]["files"])
        assert entry["clean"]["files"][2]["path"].endswith(".atr")
        assert entry["amplitudes"]["clean"] == list(tavo.amplitudes(entry["clean"]["header"]))
        # The scale: 10^(-snr/20) * sqrt(2) / 4 times the clean amplitude over the noise amplitude.
        k = 10.0 ** (entry["snr"] / -20.0) * float(np.sqrt(2.0)) * 0.25
        noise = entry["amplitudes"]["noise"]
        assert entry["scales"] == [(k * a) / noise[i % len(noise)] for i, a in enumerate(entry["amplitudes"]["clean"])]
        used.add(entry["worker"])
    assert used <= workers and len(used) > 1


def test_a_rerun_skips_complete_runs_and_redoes_the_rest(inputs, local_batch, tmp_path):
    source, _, _ = local_batch
    out = str(tmp_path / "out")
    subprocess.run(["cp", "-a", source, out], check=True)
    before = manifest_lines(out)
    # One output damaged, one run's manifest line lost, one input changed.
    damaged = "r03_em_p012/r03.dat"
    with open(os.path.join(out, damaged), "r+b") as stream:
        stream.write(b"\0\0\0")
    lost = "r04_ma_m006"
    kept = [e for e in before if e["run"] != lost]
    with open(os.path.join(out, manifest.MANIFEST), "w", encoding="utf-8") as stream:
        stream.writelines(json.dumps(e) + "\n" for e in kept)
    changed_input = os.path.join(str(tmp_path), "noise")
    subprocess.run(["cp", "-a", inputs.noise, changed_input], check=True)

    cluster, client = local_client(2)
    with cluster, client:
        report = batch.nst(inputs.clean, inputs.noise, RATIOS, out, client=client)
        assert report.done == ["r03_em_p012", lost] and not report.failed
        assert without_timing(manifest_lines(out)) == without_timing(before)
        assert outputs_of(out) == outputs_of(source)

        # The same noise records from another place, then one of them changed.
        report = batch.nst(os.path.join(inputs.clean, "r00"), changed_input, [0], out, client=client)
        assert (report.done, report.skipped) == (["r00_em_p000", "r00_ma_p000"], [])
        with open(os.path.join(changed_input, "em.dat"), "r+b") as stream:
            stream.seek(3000)
            stream.write(b"\x10\x20\x30")
        report = batch.nst(os.path.join(inputs.clean, "r00"), changed_input, [0], out, client=client)
        assert (report.done, report.skipped) == (["r00_em_p000"], ["r00_ma_p000"])


def test_a_worker_with_two_threads(inputs, reference, tmp_path):
    """The stress tests of a worker's threads share nothing; conversions take
    turns, and the batch says so."""
    cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=True,
                                       dashboard_address="127.0.0.1:0", silence_logs=40)
    tree = tmp_path / "tree"
    tree.mkdir()
    batch_records.aha_file(str(tree / "beats.txt"))
    with cluster, distributed.Client(cluster) as client:
        worker, = client.scheduler_info()["workers"]
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            report = batch.nst([os.path.join(inputs.clean, f"r{i:02d}") for i in range(20)], inputs.noise, RATIOS,
                               str(tmp_path / "out"), client=client)
        with warnings.catch_warnings(record=True) as converting:
            warnings.simplefilter("always")
            converted = batch.convert(str(tree), str(tmp_path / "converted"), client=client)
    assert not [str(w.message) for w in caught if "run one task at a time" in str(w.message)]
    told, = [str(w.message) for w in converting if "run one task at a time" in str(w.message)]
    assert told.endswith(": " + worker) and converted.done == ["beats"]
    assert len(report.done) == 20 * 2 * len(RATIOS)
    found = outputs_of(str(tmp_path / "out"))
    assert found == {name: reference[name] for name in found} and len(found) == 2 * len(report.done)


def test_a_stress_test_runs_while_another_thread_holds_the_library(inputs, tmp_path):
    job = {"key": "k", "command": "nst", "batch": "b", "run": "r00_em_p006", "out": str(tmp_path),
           "clean": os.path.join(inputs.clean, "r00.hea"), "noise": os.path.join(inputs.noise, "em.hea"),
           "clean_files": tasks.describe_record(os.path.join(inputs.clean, "r00.hea")),
           "noise_files": tasks.describe_record(os.path.join(inputs.noise, "em.hea")), "snr": 6.0, "record": "r00",
           "previous": None, "failed": {"clean": {"record": "r00"}, "noise": {"record": "em"}}}
    results = []
    with tasks._library:  # as a conversion in another thread of the worker would
        runner = threading.Thread(target=lambda: results.append(tasks.stress_test(job)))
        runner.start()
        runner.join(timeout=60)
        assert not runner.is_alive()
    assert results[0]["entry"]["status"] == "done", results[0]


@contextlib.contextmanager
def dask_processes():
    """Starts Dask schedulers and workers as separate processes; stops them all at the end."""
    processes = []

    def start(*arguments, python=sys.executable, env=None):
        # Started away from the source tree, which `python -m` would put on the path.
        processes.append(subprocess.Popen([python, "-m", *arguments], env=env or environment(), cwd="/",
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    try:
        yield start
    finally:
        for process in reversed(processes):
            process.terminate()
        for process in processes:
            process.wait(timeout=60)


def start_scheduler(start, directory):
    scheduler_file = os.path.join(directory, f"scheduler-{time.monotonic_ns()}.json")
    start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
          "--scheduler-file", scheduler_file)
    deadline = time.monotonic() + 60
    while not os.path.exists(scheduler_file) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.2)  # the file whole
    with open(scheduler_file) as stream:
        return json.load(stream)["address"]


def start_worker(start, address, python=sys.executable, env=None):
    start("distributed.cli.dask_worker", address, "--nthreads", "1", "--no-dashboard", "--host", "127.0.0.1",
          python=python, env=env)


def test_a_scheduler_with_two_separately_started_workers(inputs, reference, tmp_path):
    with dask_processes() as start:
        address = start_scheduler(start, str(tmp_path))
        for _ in range(2):
            start_worker(start, address)
        with distributed.Client(address, timeout=30) as client:
            client.wait_for_workers(2, timeout=60)
            workers = set(client.scheduler_info()["workers"])
        out = str(tmp_path / "out")
        result = run_cli("nst", "--clean", inputs.clean, "--noise", inputs.noise, "--snr", *RATIOS,
                         "--out", out, "--scheduler", address)
        assert result.returncode == 0, result.stderr
        assert outputs_of(out) == reference
        assert {e["worker"] for e in manifest_lines(out)} == workers
        # Dask's own log lines stay out of the batch's output.
        assert "distributed." not in result.stderr and "Traceback" not in result.stderr, result.stderr


def test_a_worker_killed_in_the_middle(inputs, reference, tmp_path):
    out = str(tmp_path / "out")
    cluster, client = local_client(4)
    with cluster, client:
        victim = next(iter(client.run(os.getpid).values()))
        killed_at = []

        def kill():
            wait_for_lines(out, 40)
            with open(os.path.join(out, manifest.MANIFEST), "rb") as stream:
                killed_at.append(stream.read().count(b"\n"))
            os.kill(victim, signal.SIGKILL)

        killer = threading.Thread(target=kill)
        killer.start()
        report = batch.nst(inputs.clean, inputs.noise, RATIOS, out, client=client)
        killer.join()
    runs = CLEAN_RECORDS * 2 * len(RATIOS)
    assert killed_at[0] < runs
    assert (len(report.done), report.failed) == (runs, [])
    assert outputs_of(out) == reference
    assert sorted(e["run"] for e in manifest_lines(out)) == report.done


def test_an_interrupted_batch_completes_on_a_rerun(inputs, reference, local_batch, tmp_path):
    out = str(tmp_path / "out")
    arguments = ["nst", "--clean", inputs.clean, "--noise", inputs.noise, "--snr", "12,0,-6", "--out", out,
                 "--workers", "2"]
    # As an interrupt at a terminal: to the whole process group, workers included.
    process = subprocess.Popen([sys.executable, "-m", "tavo.batch", *arguments], env=environment(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    wait_for_lines(out, 40)
    os.killpg(process.pid, signal.SIGINT)
    _, stderr = process.communicate(timeout=120)
    assert process.returncode == 130, stderr
    assert "Traceback" not in stderr
    partial = outputs_of(out)  # no temporary file left
    done = {e["run"] for e in manifest_lines(out)}
    assert 40 <= len(done) < CLEAN_RECORDS * 2 * len(RATIOS)
    # Whatever is under a final name is complete.
    assert all(reference[name] == data for name, data in partial.items())

    result = run_cli(*arguments)
    assert result.returncode == 0, result.stderr
    assert f"{len(done)} already complete" in result.stderr
    assert outputs_of(out) == reference
    assert without_timing(manifest_lines(out)) == without_timing(manifest_lines(local_batch[0]))


def test_bad_inputs_fail_with_their_reason_and_the_rest_completes(inputs, tmp_path):
    clean = tmp_path / "clean"
    clean.mkdir()
    for name in ("r00", "r01"):
        for extension in (".hea", ".dat", ".atr"):
            os.link(os.path.join(inputs.clean, name + extension), clean / (name + extension))
    (clean / "bad.hea").write_text("bad 2 20 6400\nbad.dat 212 200 12 0 0 0 0 lead0\nbad.dat 212 200 12 0 0 0 0 lead1\n")
    noise = tmp_path / "noise"
    noise.mkdir()
    for extension in (".hea", ".dat"):
        os.link(os.path.join(inputs.noise, "em" + extension), noise / ("em" + extension))
    # Noise of no amplitude cannot be scaled to a ratio.
    records.write_record(str(noise), "flat", np.zeros((batch_records.FREQUENCY * 400, 2), int),
                         batch_records.FREQUENCY, fmt=212)
    out = tmp_path / "nst"
    result = run_cli("nst", "--clean", clean, "--noise", noise, "--snr", "6", "--out", out, "--workers", "2",
                     "--progress")
    assert result.returncode == 1
    assert "6/6" in result.stderr and "failed=4" in result.stderr  # the progress bar
    assert "6 runs: 2 done, 0 already complete, 4 failed" in result.stderr
    failed = {e["run"]: e for e in manifest_lines(out) if e["status"] == "failed"}
    assert sorted(failed) == ["bad_em_p006", "bad_flat_p006", "r00_flat_p006", "r01_flat_p006"]
    assert str(clean / "bad.dat") in failed["bad_em_p006"]["error"]
    assert failed["bad_em_p006"]["clean"]["header"] == str(clean / "bad.hea")
    assert re.search("amplitude (of )?0", failed["r00_flat_p006"]["error"])
    assert str(out / "r00_flat_p006" / "r00") in failed["r00_flat_p006"]["error"]
    assert files.TEMPORARY_PREFIX not in result.stderr
    assert sorted(outputs_of(out)) == ["r00_em_p006/r00.dat", "r00_em_p006/r00.hea", "r01_em_p006/r01.dat",
                                       "r01_em_p006/r01.hea"]

    tree = tmp_path / "tree"
    (tree / "a" / "b").mkdir(parents=True)
    batch_records.edf_file(str(tree / "top.edf"), seed=1)
    batch_records.edf_file(str(tree / "a" / "recording_2023_long.edf"), seed=2)
    batch_records.aha_file(str(tree / "a" / "b" / "beats.txt"))
    garbage = tree / "a" / "b" / "garbage from the archive.edf"
    garbage.write_bytes(b"this is no EDF file" * 20)
    open_ended = tree / "a" / "b" / "no_final_line_end.txt"
    open_ended.write_text('1,2,"N"\n3,4,"N"')
    (tree / "a" / "dup.edf").write_bytes((tree / "top.edf").read_bytes())
    batch_records.aha_file(str(tree / "a" / "dup.txt"))
    out = tmp_path / "converted"
    result = run_cli("convert", tree, "--out", out, "--workers", "2")
    assert result.returncode == 1
    entries = {e["run"]: e for e in manifest_lines(out)}
    long_name = naming.output_record_name("recording_2023_long")
    open_name = "a/b/" + naming.output_record_name("no_final_line_end")
    garbage_name = "a/b/" + naming.output_record_name("garbage from the archive")
    assert {r for r, e in entries.items() if e["status"] == "done"} == {"top", f"a/{long_name}", "a/b/beats", open_name}
    assert entries[garbage_name]["input"]["path"] == str(garbage)
    # What went wrong is told of the files as they are named in the tree.
    assert str(garbage) in entries[garbage_name]["error"] and files.TEMPORARY_PREFIX not in result.stderr
    warning, = entries[open_name]["warnings"]
    assert str(open_ended) in warning and f"warning: {open_name}: {warning}" in result.stderr
    assert "same output record" in entries["a/dup"]["error"]
    found = outputs_of(out)
    expected = {}
    for source, directory in (("top.edf", ""), ("a/b/beats.txt", "a/b/")):
        written = tmp_path / "direct" / directory
        written.mkdir(parents=True, exist_ok=True)
        convert = tavo.convert_edf if source.endswith(".edf") else tavo.convert_aha
        convert(str(tree / source), str(written))
        stem = os.path.splitext(os.path.basename(source))[0]
        for extension in (".hea", ".dat"):
            expected[directory + stem + extension] = (written / (stem + extension)).read_bytes()
    renamed = {f"a/{long_name}.hea", f"a/{long_name}.dat", open_name + ".hea", open_name + ".dat"}
    assert set(found) == set(expected) | renamed
    assert {k: found[k] for k in expected} == expected
    assert found[f"a/{long_name}.hea"].startswith(f"{long_name} 2 50 200".encode())

    # Only the failed files are tried again.
    result = run_cli("convert", tree, "--out", out, "--workers", "2")
    assert "7 files: 0 done, 4 already complete, 3 failed" in result.stderr


def test_summary_and_amplitudes_give_one_row_per_record(inputs, tmp_path):
    tree = tmp_path / "tree"
    for name in ("r00", "r01"):
        for extension in (".hea", ".dat", ".atr"):
            (tree / "clean").mkdir(parents=True, exist_ok=True)
            os.link(os.path.join(inputs.clean, name + extension), tree / "clean" / (name + extension))
    for extension in (".hea", ".dat"):
        os.link(os.path.join(inputs.noise, "em" + extension), tree / ("em" + extension))
    (tree / "broken.hea").write_text("")
    result = run_cli("summary", tree, "--workers", "2")
    assert result.returncode == 1 and "broken" in result.stderr
    rows = list(csv.DictReader(io.StringIO(result.stdout)))
    assert [row["record"] for row in rows] == ["broken", "clean/r00", "clean/r01", "em"]
    assert rows[0]["error"] and not any(row["error"] for row in rows[1:])
    for row in rows[1:]:
        with tavo.Record(str(tree / (row["record"] + ".hea"))) as record:
            assert float(row["frequency"]) == record.frequency
            assert int(row["frames"]) == record.frames
            assert float(row["duration"]) == record.duration
            assert int(row["signals"]) == len(record.signals)
            assert [float(a) for a in row["amplitudes"].split()] == list(record.amplitudes())
            codes = collections.Counter(int(c) for c in record.annotations()["code"])
        assert int(row["annotations"]) == sum(codes.values())
        assert row["codes"] == " ".join(f"{c}:{n}" for c, n in sorted(codes.items()))
    assert rows[1]["codes"].startswith("1:")

    csv_path = tmp_path / "amplitudes.csv"
    result = run_cli("amplitudes", tree, "--out", csv_path, "--workers", "2")
    with open(csv_path, newline="") as stream:
        amplitude_rows = list(csv.DictReader(stream))
    assert list(amplitude_rows[0]) == list(batch.AMPLITUDE_COLUMNS)
    assert [r["amplitudes"] for r in amplitude_rows] == [r["amplitudes"] for r in rows]


def closed_port():
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize(
    "case, arguments, message",
    [
        ("unreachable scheduler", ["--scheduler", "tcp://127.0.0.1:{port}"], "cannot reach the scheduler"),
        ("output is an input directory", ["--out", "{clean}"], "must not be an input directory"),
        ("output is a file", ["--out", "{file}"], "is not a directory"),
        ("output cannot be written", ["--out", "/proc/tavo-batch-out"], "cannot be written"),
        ("ratio not a number", ["--snr", "nan"], "not a finite number"),
        ("ratio infinite", ["--snr", "6,-inf"], "not a finite number"),
        ("ratio in words", ["--snr", "twelve"], '"twelve" is not a ratio'),
        ("ratio in words after one", ["--snr", "6 twelve"], '"twelve" is not a ratio'),
        ("scheduler without a port", ["--scheduler", "tcp://127.0.0.1"], "is not a scheduler's address"),
        ("scheduler port not a number", ["--scheduler", "10.0.0.1:port"], "is not a scheduler's address"),
        ("threads for a scheduler's workers", ["--scheduler", "tcp://127.0.0.1:{port}", "--threads", "2"],
         "set where they start"),
    ],
)
def test_batches_that_cannot_run_are_refused_before_any_run(inputs, tmp_path, case, arguments, message):
    out = str(tmp_path / "out")
    given = {"--out": out, "--snr": "6"}
    extra = []
    plain_file = tmp_path / "file"
    plain_file.write_text("")
    for flag, value in zip(arguments[::2], arguments[1::2]):
        value = value.format(port=closed_port(), clean=inputs.clean, file=plain_file)
        if flag in given:
            given[flag] = value
        else:
            extra += [flag, value]
    before = sorted(os.listdir(inputs.clean))
    start = time.monotonic()
    result = run_cli("nst", "--clean", inputs.clean, "--noise", inputs.noise, "--snr", *given["--snr"].split(),
                     "--out", given["--out"], *extra, timeout=60)
    assert result.returncode == 2, result.stderr
    assert message in result.stderr and "Traceback" not in result.stderr
    assert time.monotonic() - start < 20
    assert not os.path.exists(out)
    assert sorted(os.listdir(inputs.clean)) == before


def test_a_scheduler_without_workers_is_told_after_the_wait(inputs, tmp_path):
    with dask_processes() as start:
        address = start_scheduler(start, str(tmp_path))
        began = time.monotonic()
        result = run_cli("nst", "--clean", os.path.join(inputs.clean, "r00"), "--noise", inputs.noise, "--snr", 6,
                         "--out", tmp_path / "out", "--scheduler", address, "--worker-wait", 2, timeout=60)
    assert result.returncode == 2
    assert f"the scheduler at {address} has no workers after 2 s" in result.stderr, result.stderr
    assert time.monotonic() - began < 20 and "Traceback" not in result.stderr
    assert not os.path.exists(tmp_path / "out")


def link_record(source, name, directory, extensions=(".hea", ".dat", ".atr")):
    os.makedirs(directory, exist_ok=True)
    for extension in extensions:
        if os.path.exists(os.path.join(source, name + extension)):
            os.link(os.path.join(source, name + extension), os.path.join(directory, name + extension))
    return os.path.join(directory, name)


def digests(*directories):
    """Path -> SHA-256 of every file under the directories (temporaries and the batch's own files aside)."""
    found = {}
    for top in directories:
        for directory, _, names in os.walk(top):
            for name in names:
                if name not in (manifest.MANIFEST, files.LOCK_NAME, batch.RUN_SUMMARY):
                    found[os.path.join(directory, name)] = files.sha256(os.path.join(directory, name))
    return found


def test_no_run_replaces_an_input_or_another_batchs_run(inputs, tmp_path):
    out = tmp_path / "out"
    # r00 lies where its own 6 dB run writes its output record; the noise
    # lies in the directory of r01's 6 dB run, which that run would replace.
    r00 = link_record(inputs.clean, "r00", out / "r00_em_p006")
    r01 = link_record(inputs.clean, "r01", tmp_path / "clean")
    em = link_record(inputs.noise, "em", out / "r01_em_p006")
    before = digests(out, tmp_path / "clean")
    result = run_cli("nst", "--clean", r00, r01, "--noise", em, "--snr", "6,0", "--out", out, "--workers", 2)
    assert result.returncode == 1
    assert "4 runs: 2 done, 0 already complete, 2 failed" in result.stderr
    assert f"failed: r00_em_p006: {out / 'r00_em_p006'}: writing this run would replace its input {r00}." in result.stderr
    assert f"failed: r01_em_p006: {out / 'r01_em_p006'}: writing this run would replace its input {em}.hea" in result.stderr
    after = digests(out, tmp_path / "clean")
    assert {path: after.get(path) for path in before} == before
    assert sorted(e["run"] for e in manifest_lines(out)) == ["r00_em_p000", "r01_em_p000"]

    # Another site's record of the same name into the same output directory.
    shared = tmp_path / "shared"
    site_a = batch_records.clean_record(str(tmp_path / "siteA"), "c10m", 40, seed=1)
    site_b = batch_records.clean_record(str(tmp_path / "siteB"), "c10m", 40, seed=2)
    assert run_cli("nst", "--clean", site_a, "--noise", em, "--snr", 6, "--out", shared, "--workers", 1).returncode == 0
    made = digests(shared)
    first = manifest_lines(shared)
    result = run_cli("nst", "--clean", site_b, "--noise", em, "--snr", 6, "--out", shared, "--workers", 1)
    assert result.returncode == 1
    assert f"made from the clean input {site_a}, not {site_b}" in result.stderr
    assert digests(shared) == made and manifest_lines(shared) == first
    # Once that run's directory is gone, the name is free.
    files.remove(str(shared / "c10m_em_p006"))
    assert run_cli("nst", "--clean", site_b, "--noise", em, "--snr", 6, "--out", shared, "--workers", 1).returncode == 0
    assert manifest_lines(shared)[0]["clean"]["header"] == site_b

    # The same for conversions: siteB's archive does not take over siteA's records.
    for site, seed in (("A", 1), ("B", 2)):
        (tmp_path / f"archive{site}" / "day1").mkdir(parents=True)
        batch_records.edf_file(str(tmp_path / f"archive{site}" / "day1" / "p01.edf"), seed=seed)
    converted = tmp_path / "converted"
    assert batch.convert(tmp_path / "archiveA", converted, workers=1).done == ["day1/p01"]
    made = digests(converted)
    report = batch.convert(tmp_path / "archiveB", converted, workers=1)
    (run, reason), = report.failed
    assert run == "day1/p01" and f"made from the input {tmp_path / 'archiveA' / 'day1' / 'p01.edf'}" in reason
    assert digests(converted) == made


def test_a_batch_is_refused_in_the_tree_of_a_running_batch(inputs, reference, tmp_path):
    outer = tmp_path / "out"
    inner = outer / "inner"
    running = subprocess.Popen(
        [sys.executable, "-m", "tavo.batch", "nst", "--clean", inputs.clean, "--noise", inputs.noise, "--snr",
         "12,0,-6", "--out", str(inner), "--workers", "2"],
        env=environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )
    try:
        wait_for_lines(str(inner), 10)
        for other, where in ((outer, "a directory inside it"), (inner / "deeper", "a directory above it")):
            result = run_cli("nst", "--clean", os.path.join(inputs.clean, "r00"), "--noise", inputs.noise, "--snr",
                             6, "--out", other, "--workers", 1)
            assert result.returncode == 2 and f"another batch is writing into {where}" in result.stderr
        assert running.poll() is None  # the refusals came while it ran
    finally:
        _, stderr = running.communicate(timeout=300)
    assert running.returncode == 0, stderr
    assert outputs_of(str(inner)) == reference
    assert sorted(os.listdir(outer)) == ["inner"]


@pytest.mark.parametrize("mask", [0o022, 0o027, 0o002])
def test_everything_a_batch_writes_follows_the_umask(inputs, tmp_path, mask):
    tree = tmp_path / "tree"
    (tree / "sub").mkdir(parents=True)
    batch_records.edf_file(str(tree / "sub" / "one.edf"))
    commands = [
        ["nst", "--clean", os.path.join(inputs.clean, "r00"), "--noise", os.path.join(inputs.noise, "em"), "--snr",
         6, "--out", tmp_path / "out" / "nst"],
        ["convert", tree, "--out", tmp_path / "out" / "converted"],
        ["summary", tmp_path / "out" / "converted", "--out", tmp_path / "out" / "summary.csv"],
    ]
    for command in commands:
        result = subprocess.run([sys.executable, "-m", "tavo.batch", *map(str, command), "--workers", "1"],
                                env=environment(), capture_output=True, text=True, timeout=300,
                                preexec_fn=lambda: os.umask(mask))
        assert result.returncode == 0, result.stderr
    modes = {}
    for directory, subdirectories, names in os.walk(tmp_path / "out"):
        for name in subdirectories + names:
            path = os.path.join(directory, name)
            modes[os.path.relpath(path, tmp_path)] = os.stat(path).st_mode & 0o777
    assert {"out/nst/r00_em_p006", "out/nst/manifest.jsonl", "out/nst/r00_em_p006/r00.dat", "out/converted/sub",
            "out/converted/sub/one.hea", "out/summary.csv"} <= set(modes)
    expected = {p: (0o777 if os.path.isdir(tmp_path / p) else 0o666) & ~mask for p in modes}
    assert modes == expected


def blocked_scandir(monkeypatch, blocked):
    """os.scandir refusing one directory, as for a directory this user may not read."""
    real = os.scandir

    def scandir(path="."):
        if os.fspath(path) == str(blocked):
            raise PermissionError(13, "Permission denied", str(blocked))
        return real(path)

    monkeypatch.setattr(os, "scandir", scandir)


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """An archive of EDF files and AHA text in any case, with a README.txt and other files among them."""
    tree = tmp_path_factory.mktemp("archive")
    (tree / "sub").mkdir()
    (tree / "locked").mkdir()
    batch_records.edf_file(str(tree / "A.EDF"), seed=1)
    batch_records.edf_file(str(tree / "sub" / "c.edf"), seed=2)
    batch_records.aha_file(str(tree / "sub" / "b.TXT"))
    batch_records.edf_file(str(tree / "locked" / "d.edf"), seed=3)
    (tree / "README.txt").write_text("Recordings of the 2024 study.\n2,3,\"N\" is how each line reads.\n")
    (tree / "empty.txt").write_text("")
    (tree / "notes.pdf").write_bytes(b"%PDF-1.4\n")
    return tree


CONVERTED = {"A", "sub/c", "sub/b", "locked/d"}


@pytest.mark.parametrize(
    "patterns, taken",
    [
        ({}, CONVERTED),
        ({"exclude": ["*.TXT"]}, CONVERTED - {"sub/b"}),
        ({"include": ["sub/*"]}, {"sub/c", "sub/b"}),
        ({"include": ["*.edf", "*.EDF"], "exclude": ["locked/*"]}, {"A", "sub/c"}),
        ({"include": ["*.edf"]}, {"sub/c", "locked/d"}),  # patterns are case-sensitive
    ],
)
def test_convert_takes_extensions_in_any_case_and_the_patterns(archive, tmp_path, patterns, taken):
    report = batch.convert(archive, tmp_path / "out", workers=1, **patterns)
    assert (report.done, report.failed) == (sorted(taken), [])
    reasons = dict(report.ignored)
    for left in CONVERTED - taken:
        path = str(archive / (left + (".TXT" if left == "sub/b" else ".EDF" if left == "A" else ".edf")))
        assert "--include" in reasons[path] or "--exclude" in reasons[path]


def test_nothing_is_passed_over_in_silence(archive, tmp_path, monkeypatch):
    result = run_cli("convert", archive, "--out", tmp_path / "out", "--workers", 1)
    assert result.returncode == 0, result.stderr
    assert "4 files: 4 done, 0 already complete, 0 failed" in result.stderr
    assert f'skipped: {archive / "README.txt"}: not AHA text: its first line is not FIRST,SECOND,"LABEL' in result.stderr
    assert f"skipped: {archive / 'empty.txt'}: not AHA text: its first line is empty" in result.stderr
    assert f"skipped: {archive / 'notes.pdf'}: neither EDF (.edf) nor AHA text (.txt)" in result.stderr
    assert "3 skipped: 2 not AHA text, 1 neither EDF (.edf) nor AHA text (.txt)" in result.stderr

    # A directory that cannot be read is passed over and told, by convert and summary alike.
    blocked_scandir(monkeypatch, archive / "locked")
    report = batch.convert(archive, tmp_path / "again", workers=1)
    assert report.done == sorted(CONVERTED - {"locked/d"})
    assert (str(archive / "locked"), "directory cannot be read: Permission denied") in report.ignored
    blocked_scandir(monkeypatch, tmp_path / "out" / "sub")
    ignored = []
    rows = batch.summary(tmp_path / "out", workers=1, exclude=["A*"], ignored=ignored)
    assert [row["record"] for row in rows] == ["locked/d"]
    assert sorted(ignored) == [(str(tmp_path / "out" / "A.hea"), "matched by --exclude"),
                               (str(tmp_path / "out" / "sub"), "directory cannot be read: Permission denied")]


def in_small_file_system(directory, kilobytes, command):
    """Runs ``command`` (a shell line) with a tmpfs of that size mounted on
    ``directory``, in a mount namespace of its own; None where this system
    allows none."""
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", f"mount -t tmpfs -o size=4k tmpfs {directory}"],
                           capture_output=True)
    if probe.returncode != 0:
        return None
    line = f"mount -t tmpfs -o size={kilobytes}k tmpfs {directory} && {command}"
    return subprocess.run(["unshare", "-rm", "sh", "-c", line], env=environment(), capture_output=True, text=True,
                          timeout=300)


def test_a_full_disk_is_named_per_run_and_a_manifest_that_cannot_be_written_stops_the_batch(inputs, tmp_path):
    full = tmp_path / "full"
    full.mkdir()
    # Records of 180 kB each.
    clean = [batch_records.clean_record(str(tmp_path / "clean"), f"r0{i}", 3000, seed=i) for i in range(3)]
    batch_command = (f"{sys.executable} -m tavo.batch nst --clean {' '.join(clean)} --noise "
                     f"{os.path.join(inputs.noise, 'em')} --snr 6 --out {full}/out --workers 2")
    # Room for the manifest, none for a record.
    result = in_small_file_system(full, 64, batch_command + f"; echo status $?; cat {full}/out/manifest.jsonl")
    if result is None:
        pytest.skip("no mount namespace for a small file system here")
    assert "status 1" in result.stdout, result.stderr
    entries = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
    assert [e["status"] for e in entries] == ["failed"] * 3
    assert all(e["error"].startswith("no space left on device") for e in entries)
    assert "3 runs: 0 done, 0 already complete, 3 failed" in result.stderr and "Traceback" not in result.stderr
    # No room left at all: the first manifest line cannot be written.
    result = in_small_file_system(full, 64, f"mkdir {full}/out && head -c 65536 /dev/zero > {full}/filler; "
                                           f"{batch_command}; echo status $?")
    assert "status 2" in result.stdout, result.stderr
    assert f"tavo.batch: {full}/out/manifest.jsonl: the manifest cannot be written: No space left on device" in \
        result.stderr
    assert "Traceback" not in result.stderr


def documented_python_example():
    with open(os.path.join(PYTHON_DIRECTORY, "..", "docs", "batch.md"), encoding="utf-8") as stream:
        text = stream.read()
    return text.split("```python\n", 1)[1].split("```", 1)[0]


def test_the_documented_python_example_runs_as_a_saved_script(inputs, tmp_path):
    link_record(inputs.clean, "r00", tmp_path / "db" / "clean")
    link_record(inputs.clean, "r01", tmp_path / "db" / "clean")
    link_record(inputs.noise, "em", tmp_path / "db" / "noise" / "em")
    script = tmp_path / "stress.py"
    script.write_text(documented_python_example())
    assert 'if __name__ == "__main__":' in script.read_text()
    # Each worker of a local cluster starts by importing the script as __main__.
    result = subprocess.run([sys.executable, str(script)], cwd=tmp_path, env=environment(), capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("6 done, 0 already complete, []"), result.stdout
    assert len(manifest_lines(tmp_path / "st")) == 6


def test_a_cluster_from_a_virtual_environment(inputs, tmp_path):
    """The package in a virtual environment only: workers started with the
    system's Python cannot import it, and the batch says so at once; workers
    started with the environment's Python run the batch."""
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
                          capture_output=True, text=True, check=True).stdout.strip()
    with open(os.path.join(site, "tavo-source.pth"), "w") as stream:
        stream.write(PYTHON_DIRECTORY + "\n")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    clean = os.path.join(inputs.clean, "r00")
    arguments = ["-m", "tavo.batch", "nst", "--clean", clean, "--noise", inputs.noise, "--snr", "6",
                 "--out", str(tmp_path / "out")]
    with dask_processes() as start:
        address = start_scheduler(start, str(tmp_path))
        start_worker(start, address, python=sys.executable, env=env)
        began = time.monotonic()
        result = subprocess.run([python, *arguments, "--scheduler", address], env=env, cwd="/", capture_output=True,
                                text=True, timeout=120)
        assert result.returncode == 2, result.stderr
        assert "1 of 1 workers cannot run the batch" in result.stderr and sys.executable in result.stderr
        assert "No module named 'tavo'" in result.stderr and "the virtual environment's bin/python" in result.stderr
        assert time.monotonic() - began < 30 and not os.path.exists(tmp_path / "out")
    with dask_processes() as start:
        address = start_scheduler(start, str(tmp_path))
        start_worker(start, address, python=python, env=env)
        result = subprocess.run([python, *arguments, "--scheduler", address], env=env, cwd="/", capture_output=True,
                                text=True, timeout=120)
        assert result.returncode == 0, result.stderr
    assert [e["status"] for e in manifest_lines(tmp_path / "out")] == ["done", "done"]


def test_the_stress_report_declarations_match_the_boundary_header():
    header = os.environ.get("TAVO_HEADER", os.path.join(PYTHON_DIRECTORY, "..", "include", "tavo.h"))
    with open(header) as stream:
        text = stream.read()
    if "TAVORunStressTest" not in text:
        pytest.skip("the header declares no one-call stress test (TAVORunStressTest)")
    structs = {"TAVOSignalMeasure": _report.SignalMeasure, "TAVOAmplitudeReport": _report.AmplitudeReport,
               "TAVONoiseReport": _report.NoiseReport, "TAVOStressReport": _report.StressReport,
               "TAVONoiseInput": _report.NoiseInput, "TAVOStressRequest": _report.StressRequest,
               "TAVOStressSegment": _report.StressSegment}
    pointer = str(ctypes.sizeof(ctypes.c_void_p))
    checked = collections.Counter()
    for kind, inner, value in re.findall(r"TAVO_LAYOUT_CHECK\((sizeof|offsetof)\(([^)]*)\) == ([^,]+),", text):
        name, _, field = (part.strip() for part in inner.partition(","))
        if name not in structs:
            continue
        expression = value.replace("sizeof(void*)", pointer)
        assert re.fullmatch(r"[\d\s+*]+", expression), value
        expected = eval(expression)  # digits, + and * only
        actual = ctypes.sizeof(structs[name]) if kind == "sizeof" else getattr(structs[name], field).offset
        assert actual == expected, f"{name} {field}"
        checked[name] += 1
    assert set(checked) == set(structs)
    assert _report.layout_errors() == []


def test_each_runs_quality_is_on_record_as_the_library_reports_it(inputs, tmp_path):
    f = batch_records.FREQUENCY
    clean, noise = tmp_path / "clean", tmp_path / "noise"
    link_record(inputs.clean, "r00", clean)
    records.write_record(str(clean), "loud", records.ecg_like(320 * f, 2, f, seed=5, amplitude=1600), f, fmt=212)
    records.write_annotations(str(clean / "loud.atr"), [(t, 1) for t in range(f // 3, 320 * f, f)])
    batch_records.clean_record(str(clean), "short", 120, seed=6)  # 120 beats, and over before the noise is on
    link_record(inputs.noise, "em", noise)  # 360 s
    link_record(inputs.noise, "ma", noise)  # 300 s: shorter than the 320-s records
    records.write_record(str(noise), "fast", records.noise_like(400 * 2 * f, 2, seed=9), 2 * f, fmt=212)
    out = tmp_path / "out"
    result = run_cli("nst", "--clean", clean, "--noise", noise, "--snr", 6, "--out", out, "--workers", 2)
    assert result.returncode == 0, result.stderr
    entries = {e["run"]: e for e in manifest_lines(out)}
    assert len(entries) == 9
    for run, entry in entries.items():
        direct = tmp_path / "direct" / run
        direct.mkdir(parents=True)
        output = str(direct / entry["record"])
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            report = tavo.noise_stress_test(entry["clean"]["header"], [(entry["noise"]["header"], 6)], output).report
        noise_report, = report["noises"]
        assert entry["clipped"] == report["clipped"] and entry["restarts"] == noise_report["restarts"]
        assert entry["measured"] == {"clean": [s["measured"] for s in report["clean"]["signals"]],
                                     "noise": [s["measured"] for s in noise_report["amplitudes"]["signals"]]}
        assert entry["scales"] == noise_report["scales"] and entry["frames"] == report["frames"]
        assert entry["frequency"] == {"clean": f, "noise": 2 * f if "_fast_" in run else f}
        # The package's warnings of the same run, naming the output as the
        # manifest does;
        # then the batch's own one, of noise never switched on.
        warned = entry.get("warnings", [])
        package = [str(w.message).replace(output, f"{run}/{entry['record']}")
                   for w in caught if issubclass(w.category, tavo.TavoWarning)]
        assert warned[:len(package)] == package, run
        clean_name, noise_name, _ = run.split("_")
        never_on = [f"{run}/{entry['record']}: the noise is never on: the clean record {clean_name} ends "
                    "within the first 300 s, while the noise is off"]
        assert warned[len(package):] == (never_on if clean_name == "short" else []), run
        said = " ".join(warned)
        assert (sum(entry["clipped"]) > 0) == (f"{sum(entry['clipped'])} output samples were clipped" in said), run
        assert sum(entry["clipped"]) > 0 or clean_name != "loud", run
        restarts = noise_name == "ma" and clean_name != "short"
        assert (entry["restarts"] > 0) == restarts == ("starts it again from its first frame" in said), run
        assert (min(entry["measured"]["clean"]) < 300) == (clean_name == "short") == \
            ("the clean record: the amplitude comes from" in said), run
        # The noise records are too short for 300 RMS windows.
        assert max(entry["measured"]["noise"]) < 300, run
        assert f"noise record {noise_name}: the amplitude comes from" in said, run
        assert (noise_name == "fast") == (f"noise record fast is at {2 * f} Hz, the clean record at {f} Hz" in said), run
    warned = sorted(run for run, e in entries.items() if e.get("warnings"))
    assert f"9 runs: 9 done, 0 already complete, 0 failed, {len(warned)} done with warnings" in result.stderr
    for run in warned:
        assert f"warning: {run}: " in result.stderr
    with open(out / batch.RUN_SUMMARY, newline="") as stream:
        rows = list(csv.DictReader(stream))
    assert [row["run"] for row in rows] == sorted(entries)
    for row in rows:
        entry = entries[row["run"]]
        assert (row["clean"], row["noise"], float(row["snr"]), int(row["frames"]), int(row["clipped"])) == \
            (entry["clean"]["header"], entry["noise"]["header"], 6.0, entry["frames"], sum(entry["clipped"]))
        assert row["warnings"] == " | ".join(entry.get("warnings", []))
