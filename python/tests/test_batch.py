"""Batches on Dask: stress tests and conversions on a local cluster and on a
scheduler with separately started workers, a worker killed and a batch
interrupted in the middle, bad inputs, and the record summaries."""
import collections
import csv
import io
import json
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import batch_records
import records
import tavo
import tavo.batch as batch
from tavo.batch import files, manifest, naming, tasks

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
            if name in (manifest.MANIFEST, files.LOCK_NAME):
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
        assert entry["scales"] == tasks.noise_scales(entry["amplitudes"]["clean"], entry["amplitudes"]["noise"], entry["snr"])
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


def test_a_worker_with_two_threads_runs_one_task_at_a_time(inputs, reference, tmp_path):
    cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=True,
                                       dashboard_address="127.0.0.1:0", silence_logs=40)
    with cluster, distributed.Client(cluster) as client:
        start = time.perf_counter()
        with pytest.warns(UserWarning, match="run one task at a time"):
            report = batch.nst([os.path.join(inputs.clean, f"r{i:02d}") for i in range(20)], inputs.noise, RATIOS,
                               str(tmp_path / "out"), client=client)
        elapsed = time.perf_counter() - start
    assert len(report.done) == 20 * 2 * len(RATIOS)
    found = outputs_of(str(tmp_path / "out"))
    assert found == {name: reference[name] for name in found} and len(found) == 2 * len(report.done)
    # A run's wall time is the time it held the library: runs that never
    # overlap take no more, all together, than the batch.
    assert sum(e["wall_time"] for e in manifest_lines(str(tmp_path / "out"))) <= elapsed


def test_a_scheduler_with_two_separately_started_workers(inputs, reference, tmp_path):
    env = environment()
    scheduler_file = str(tmp_path / "scheduler.json")
    processes = []
    try:
        processes.append(
            subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                 "--no-dashboard", "--scheduler-file", scheduler_file],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            )
        )
        deadline = time.monotonic() + 60
        while not os.path.exists(scheduler_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(scheduler_file) as stream:
            address = json.load(stream)["address"]
        for _ in range(2):
            processes.append(
                subprocess.Popen(
                    [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
                     "--no-dashboard", "--host", "127.0.0.1"],
                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                )
            )
        with distributed.Client(address, timeout=30) as client:
            client.wait_for_workers(2, timeout=60)
            workers = set(client.scheduler_info()["workers"])
        out = str(tmp_path / "out")
        result = run_cli("nst", "--clean", inputs.clean, "--noise", inputs.noise, "--snr", *RATIOS,
                         "--out", out, "--scheduler", address)
        assert result.returncode == 0, result.stderr
        assert outputs_of(out) == reference
        assert {e["worker"] for e in manifest_lines(out)} == workers
    finally:
        for process in reversed(processes):
            process.terminate()
        for process in processes:
            process.wait(timeout=60)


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
    assert "amplitude 0" in failed["r00_flat_p006"]["error"]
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
    result = run_cli("nst", "--clean", inputs.clean, "--noise", inputs.noise, "--snr", given["--snr"],
                     "--out", given["--out"], *extra, timeout=60)
    assert result.returncode == 2, result.stderr
    assert message in result.stderr
    assert time.monotonic() - start < 20
    assert not os.path.exists(out)
    assert sorted(os.listdir(inputs.clean)) == before
