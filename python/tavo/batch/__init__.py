"""Batches of stress tests, conversions and record summaries on Dask.

    tavo.batch.nst(clean, noise, snr, out)      every clean record x noise record x ratio
    tavo.batch.convert(tree, out)               every .edf and .txt file of a tree
    tavo.batch.summary(directory)               one row per record of a tree

The work runs on a ``distributed.Client``: a LocalCluster of one worker
process per core by default, or the cluster whose scheduler is given. A
worker runs one task at a time: the library's stress-test configuration and
annotation stream are process-wide.
"""
import collections
import contextlib
import os
import uuid
import warnings

from . import engine, files, manifest, naming, tasks
from .engine import BatchError

__all__ = ["BatchError", "Report", "nst", "convert", "summary", "SUMMARY_COLUMNS", "AMPLITUDE_COLUMNS"]

Report = collections.namedtuple("Report", "out done skipped failed warned")
Report.__doc__ = """What a batch did: runs done now, runs skipped because an
earlier batch completed them, (run, reason) of every failed run and (run,
warnings) of every run done now with warnings."""


def _header_path(path):
    return path if path.endswith(".hea") else path + ".hea"


def records_of(sources, role):
    """The header files named by ``sources``: record paths (with or without
    ".hea") and directories, whose header files are all taken."""
    if isinstance(sources, (str, os.PathLike)):
        sources = [sources]
    headers = []
    for source in map(os.fspath, sources):
        if os.path.isdir(source):
            found = sorted(e.path for e in os.scandir(source) if e.name.endswith(".hea") and e.is_file())
            if not found:
                raise BatchError(f"{source}: no header file (.hea) in this directory")
            headers.extend(found)
        elif os.path.isfile(_header_path(source)):
            headers.append(_header_path(source))
        else:
            raise BatchError(f"{source}: no such {role} record or directory")
    if not headers:
        raise BatchError(f"no {role} record given")
    seen = {}
    for header in headers:
        name = os.path.basename(header)[: -len(".hea")]
        other = seen.setdefault(name.casefold(), header)
        if other != header:
            raise BatchError(f"the {role} records {other} and {header} have the same name")
    return [os.path.abspath(h) for h in headers]


def _ratios(values):
    if isinstance(values, (int, float, str)):
        values = [values]
    ratios = []
    for value in values:
        try:
            ratio = naming.check_ratio(value)
        except ValueError as error:
            raise BatchError(str(error)) from None
        if ratio not in ratios:
            ratios.append(ratio)
    if not ratios:
        raise BatchError("no signal-to-noise ratio given")
    return ratios


def _inside(path, directory):
    return path == directory or path.startswith(directory.rstrip(os.sep) + os.sep)


def prepare_output(out, input_directories, nested_inputs=False):
    """Creates the output directory if needed and refuses one that is an input
    directory (or lies in one; with ``nested_inputs``, that holds one either),
    or that cannot be written. Gives the directory's absolute path and whether
    it was created."""
    out = os.path.abspath(os.fspath(out))
    real = os.path.realpath(out)
    for directory in input_directories:
        directory = os.path.realpath(directory)
        if _inside(real, directory) or (nested_inputs and _inside(directory, real)):
            raise BatchError(f"{out}: the output directory must not be an input directory or lie in one ({directory})")
    if os.path.exists(out) and not os.path.isdir(out):
        raise BatchError(f"{out}: is not a directory")
    created = not os.path.exists(out)
    try:
        os.makedirs(out, exist_ok=True)
        probe = files.temporary_directory(out, "probe")
        os.rmdir(probe)
    except OSError as error:
        raise BatchError(f"{out}: the output directory cannot be written ({error.strerror or error})") from None
    return out, created


@contextlib.contextmanager
def _output_batch(out, input_directories, nested_inputs, client, scheduler, workers):
    """The output directory and the client of one batch. The directory is
    checked and created, then held (locked) for the batch and cleared of what
    an earlier batch left under temporary names; its manifest is compacted at
    the start and at the end. Yields the directory, the client and the
    previous manifest entries."""
    out, created = prepare_output(out, input_directories, nested_inputs)
    try:
        lock = files.BatchLock(out)
    except RuntimeError as error:
        raise BatchError(str(error)) from None
    with contextlib.ExitStack() as stack:
        stack.callback(lock.release)
        files.remove_temporaries(out)
        manifest.compact(out)
        # Run last to first: the cluster closes first, so that what a worker
        # stopped in a run left under a temporary name is then removed.
        stack.callback(manifest.compact, out)
        stack.callback(files.remove_temporaries, out)
        try:
            active = stack.enter_context(_client(client, scheduler, workers))
        except BaseException:
            if created:
                stack.close()
                files.remove(os.path.join(out, files.LOCK_NAME))
                with contextlib.suppress(OSError):
                    os.rmdir(out)
            raise
        crowded = engine.multithreaded_workers(active)
        if crowded:
            warnings.warn(
                f"workers with more than one thread run one task at a time (the library's stress-test "
                f"configuration and annotation stream are process-wide): {', '.join(crowded)}",
                stacklevel=3,
            )
        yield out, active, manifest.load(out)


def _client(client, scheduler, workers):
    if client is not None:
        return contextlib.nullcontext(client)
    return engine.connect(scheduler=scheduler, workers=workers)


def _key(command, run, batch):
    return f"tavo-{command}-{batch}-{run}"


def _run_jobs(active, function, jobs, out, label, progress, early_failures=()):
    done, skipped, failed, warned = [], [], [], []
    appender = manifest.Appender(out)
    try:
        for entry in early_failures:
            appender.append(entry)
            failed.append((entry["run"], entry["error"]))

        def collect(job, result):
            entry = result["entry"]
            if result["skipped"]:
                skipped.append(entry["run"])
                return
            appender.append(entry)
            if entry["status"] == "done":
                done.append(entry["run"])
                if entry.get("warnings"):
                    warned.append((entry["run"], entry["warnings"]))
            else:
                failed.append((entry["run"], entry["error"]))

        engine.run_all(active, function, jobs, collect, label, progress)
    finally:
        appender.close()
    return Report(out, sorted(done), sorted(skipped), sorted(failed), sorted(warned))


def nst(clean, noise, snr, out, *, scheduler=None, workers=None, client=None, progress=None):
    """Stress tests of every clean record with every noise record at every
    ratio (dB), each into ``out/<clean>_<noise>_<ratio>/``, with one manifest
    line per run in ``out/manifest.jsonl``. Runs that an earlier batch into
    ``out`` completed from the same inputs are skipped."""
    ratios = _ratios(snr)
    cleans = records_of(clean, "clean")
    noises = records_of(noise, "noise")
    directories = {os.path.dirname(h) for h in cleans + noises}
    batch = uuid.uuid4().hex[:12]
    with _output_batch(out, directories, False, client, scheduler, workers) as (out, active, previous):
        # Each input is read and hashed once, on the cluster, for all its runs.
        # The runs get the results as values, not as dependencies, which
        # would tie each run to the workers that read its inputs.
        descriptions = {}
        engine.run_all(
            active,
            tasks.describe_input,
            [{"key": _key("describe", h, batch), "header": h} for h in dict.fromkeys(cleans + noises)],
            lambda job, result: descriptions.__setitem__(job["header"], result),
            "inputs",
            progress,
            unit="record",
            lost=engine.lost_input,
            failed=lambda result: "error" in result,
        )
        jobs = []
        for c in cleans:
            for n in noises:
                for ratio in ratios:
                    clean_name = os.path.basename(c)[: -len(".hea")]
                    noise_name = os.path.basename(n)[: -len(".hea")]
                    run = naming.run_name(clean_name, noise_name, ratio)
                    jobs.append(
                        {
                            "key": _key("nst", run, batch),
                            "command": "nst",
                            "run": run,
                            "out": out,
                            "clean": c,
                            "noise": n,
                            "clean_files": descriptions[c],
                            "noise_files": descriptions[n],
                            "snr": ratio,
                            "record": naming.output_record_name(clean_name),
                            "previous": previous.get(run),
                            "failed": {"clean": tasks.named_record(c), "noise": tasks.named_record(n), "snr": ratio},
                        }
                    )
        return _run_jobs(active, tasks.stress_test, jobs, out, "nst", progress)


CONVERTED_EXTENSIONS = (".edf", ".txt")


def convert(tree, out, *, scheduler=None, workers=None, client=None, progress=None):
    """Every .edf and .txt file under ``tree`` converted into a record under
    ``out`` at the same place in the tree, with one manifest line per file."""
    tree = os.path.abspath(os.fspath(tree))
    if not os.path.isdir(tree):
        raise BatchError(f"{tree}: no such directory")
    sources = []
    for directory, subdirectories, names in os.walk(tree):
        subdirectories.sort()
        for name in sorted(names):
            if name.endswith(CONVERTED_EXTENSIONS) and os.path.isfile(os.path.join(directory, name)):
                sources.append(os.path.join(directory, name))
    batch = uuid.uuid4().hex[:12]
    with _output_batch(out, [tree], True, client, scheduler, workers) as (out, active, previous):
        by_output = collections.defaultdict(list)
        for source in sources:
            relative = os.path.relpath(os.path.dirname(source), tree)
            parts = [] if relative == "." else relative.split(os.sep)
            stem = os.path.splitext(os.path.basename(source))[0]
            run = "/".join(parts + [naming.output_record_name(stem)])
            by_output[run.casefold()].append((run, source))
        jobs, early = [], []
        for group in by_output.values():
            for run, source in group:
                failed = {"input": {"path": source}}
                if len(group) > 1:
                    others = ", ".join(s for _, s in group if s != source)
                    early.append(
                        dict(
                            run=run,
                            command="convert",
                            status="failed",
                            error=f"{source}: gives the same output record as {others}",
                            **failed,
                        )
                    )
                    continue
                jobs.append(
                    {
                        "key": _key("convert", run, batch),
                        "command": "convert",
                        "run": run,
                        "out": out,
                        "input": source,
                        "previous": previous.get(run),
                        "failed": failed,
                    }
                )
        jobs.sort(key=lambda job: job["run"])
        return _run_jobs(active, tasks.conversion, jobs, out, "convert", progress, early)


SUMMARY_COLUMNS = ("record", "frequency", "frames", "duration", "signals", "amplitudes", "annotations", "codes", "error")
AMPLITUDE_COLUMNS = ("record", "signals", "amplitudes", "error")


def summary(directory, *, scheduler=None, workers=None, client=None, progress=None):
    """One row per record under ``directory`` (every header file of the
    tree), sorted by record: a dict of the SUMMARY_COLUMNS values, with the
    reason in "error" for a record that could not be read."""
    directory = os.path.abspath(os.fspath(directory))
    if not os.path.isdir(directory):
        raise BatchError(f"{directory}: no such directory")
    jobs = []
    batch = uuid.uuid4().hex[:12]
    for top, subdirectories, names in os.walk(directory):
        subdirectories[:] = sorted(d for d in subdirectories if not d.startswith(files.TEMPORARY_PREFIX))
        for name in sorted(names):
            if name.endswith(".hea"):
                header = os.path.join(top, name)
                record = os.path.relpath(header, directory)[: -len(".hea")].replace(os.sep, "/")
                jobs.append(
                    {"key": _key("summary", record, batch), "command": "summary", "run": record, "header": header}
                )
    rows = []

    def collect(job, result):
        rows.append(result["entry"])

    with _client(client, scheduler, workers) as active:
        engine.run_all(active, tasks.summary, jobs, collect, "summary", progress)
    out = []
    for entry in sorted(rows, key=lambda e: e["run"]):
        row = {column: entry.get(column, "") for column in SUMMARY_COLUMNS}
        row["record"] = entry["run"]
        out.append(row)
    return out
