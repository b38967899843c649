"""Batches of stress tests, conversions and record summaries on Dask.

    tavo.batch.nst(clean, noise, snr, out)      every clean record x noise record x ratio
    tavo.batch.convert(tree, out)               every .edf and .txt file of a tree
    tavo.batch.summary(directory)               one row per record of a tree

The work runs on a ``distributed.Client``: a LocalCluster of one worker
process per core by default, or the cluster whose scheduler is given. A
worker of several threads runs as many stress tests at once; conversions
and summaries take turns (see tasks).
"""
import collections
import contextlib
import fnmatch
import os
import re
import warnings

from . import engine, files, manifest, naming, tasks
from .engine import BatchError

__all__ = ["BatchError", "Report", "nst", "convert", "summary", "SUMMARY_COLUMNS", "AMPLITUDE_COLUMNS"]

Report = collections.namedtuple("Report", "out done skipped failed warned ignored", defaults=((),))
Report.__doc__ = """What a batch did: runs done now, runs skipped because an
earlier batch completed them, (run, reason) of every failed or refused run,
(run, warnings) of every run done now with warnings, and (path, reason) of
every input file or directory that the batch passed over."""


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
def _output_batch(out, input_directories, nested_inputs, client, scheduler, workers, batch, worker_wait=None,
                  threads=None, serial=True):
    """The output directory and the client of one batch. The directory is
    checked and created, then held (locked, with the tree under it) for the
    batch and cleared of what earlier batches left under temporary names;
    its manifest is compacted at the start and at the end. Yields the
    directory, the client and the previous manifest entries."""
    if client is None and scheduler is not None:
        engine.check_address(scheduler)
    out, created = prepare_output(out, input_directories, nested_inputs)
    try:
        lock = files.BatchLock(out)
    except RuntimeError as error:
        if created:
            files.remove(os.path.join(out, files.LOCK_NAME))
            with contextlib.suppress(OSError):
                os.rmdir(out)
        raise BatchError(str(error)) from None
    with contextlib.ExitStack() as stack:
        stack.callback(lock.release)
        files.remove_temporaries(out)
        manifest.compact(out)
        # Run last to first: the cluster closes first, so that what a worker
        # stopped in a run left under a temporary name is then removed.
        stack.callback(manifest.compact, out)
        stack.callback(files.remove_temporaries, out, batch)
        try:
            active = stack.enter_context(_client(client, scheduler, workers, worker_wait, threads))
        except BaseException:
            if created:
                stack.close()
                files.remove(os.path.join(out, files.LOCK_NAME))
                with contextlib.suppress(OSError):
                    os.rmdir(out)
            raise
        crowded = engine.multithreaded_workers(active) if serial else []
        if crowded:
            warnings.warn(
                f"workers with more than one thread run one task at a time (each run's warnings are caught "
                f"process-wide): {', '.join(crowded)}",
                stacklevel=3,
            )
        yield out, active, manifest.load(out)


def _client(client, scheduler, workers, worker_wait=None, threads=None):
    if client is not None:
        return contextlib.nullcontext(client)
    return engine.connect(scheduler=scheduler, workers=workers, worker_wait=worker_wait, threads=threads)


def _key(command, run, batch):
    return f"tavo-{command}-{batch}-{run}"


def _run_jobs(active, function, jobs, out, label, progress, early_failures=(), refused=(), ignored=()):
    """Runs the jobs, appending each result to the manifest. ``early_failures``
    are failed runs' entries known before any run; ``refused`` (run, reason)
    the runs not made, which leave the manifest as it is."""
    done, skipped, failed, warned = [], [], list(refused), []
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
    return Report(out, sorted(done), sorted(skipped), sorted(failed), sorted(warned), list(ignored))


def _identity(path):
    try:
        status = os.stat(path)
    except OSError:
        return None
    return status.st_dev, status.st_ino


def _replaced_input(inputs, run_directory, targets):
    """The first of ``inputs`` (paths) that writing the run would replace or
    remove: one of the ``targets`` by file identity, or, when the run moves a
    whole directory into place (``run_directory``), a file in the directory
    there now. None when there is none."""
    doomed = {_identity(t) for t in targets} - {None}
    if run_directory is not None and os.path.isdir(run_directory):
        for directory, subdirectories, names in os.walk(run_directory):
            doomed.update(_identity(os.path.join(directory, n)) for n in names + subdirectories)
        doomed.discard(None)
        real = os.path.realpath(run_directory)
    else:
        real = None
    for path in inputs:
        if _identity(path) in doomed or (real is not None and files._inside(path, real)):
            return path
    return None


def _same_files(previous, current):
    return [f.get("sha256") for f in previous.get("files", [previous])] == [
        f.get("sha256") for f in current.get("files", [current])
    ]


def _made_from_other_inputs(previous, inputs, out, run):
    """The reason to refuse a run whose name a complete earlier run in ``out``
    holds, made from other records: other paths and other contents (a record
    changed in place, or the same files from another place, are the same
    inputs). ``inputs``: role -> (path, description) of this run's inputs."""
    if not previous or previous.get("status") != "done" or not os.path.exists(os.path.join(out, run)):
        return None
    for role, (path, description) in inputs.items():
        before = previous.get(role) or {}
        earlier = before.get("header", before.get("path"))
        if earlier is not None and earlier != path and not _same_files(before, description):
            what = "input" if role == "input" else f"{role} input"
            return (f"{os.path.join(out, run)}: holds the run of this name made from the {what} "
                    f"{earlier}, not {path}; a batch does not replace another's runs: give another "
                    "output directory, or remove that run's directory to make it anew")
    return None


def nst(clean, noise, snr, out, *, scheduler=None, workers=None, client=None, progress=None,
        worker_wait=None, threads=None):
    """Stress tests of every clean record with every noise record at every
    ratio (dB), each into ``out/<clean>_<noise>_<ratio>/``, with one manifest
    line per run in ``out/manifest.jsonl``. Runs that an earlier batch into
    ``out`` completed from the same inputs are skipped. A run that would
    replace one of its inputs, or one of another batch's runs made from
    other records, is refused before anything of it is written."""
    ratios = _ratios(snr)
    cleans = records_of(clean, "clean")
    noises = records_of(noise, "noise")
    directories = {os.path.dirname(h) for h in cleans + noises}
    batch = files.new_batch_id()
    with _output_batch(out, directories, False, client, scheduler, workers, batch, worker_wait, threads, False) as (
        out, active, previous
    ):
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
        jobs, refused = [], []
        for c in cleans:
            for n in noises:
                for ratio in ratios:
                    clean_name = descriptions[c]["record"]
                    run = naming.run_name(clean_name, descriptions[n]["record"], ratio)
                    record = naming.output_record_name(clean_name)
                    final = os.path.join(out, run)
                    inputs = [f["path"] for d in (descriptions[c], descriptions[n]) for f in d.get("files", [])]
                    replaced = _replaced_input(inputs, final, [os.path.join(final, record + e) for e in (".dat", ".hea")])
                    if replaced is not None:
                        refused.append((run, f"{final}: writing this run would replace its input {replaced}; "
                                             "give an output directory that holds none of the inputs"))
                        continue
                    other = _made_from_other_inputs(
                        previous.get(run), {"clean": (c, descriptions[c]), "noise": (n, descriptions[n])}, out, run
                    )
                    if other is not None:
                        refused.append((run, other))
                        continue
                    jobs.append(
                        {
                            "key": _key("nst", run, batch),
                            "command": "nst",
                            "batch": batch,
                            "run": run,
                            "out": out,
                            "clean": c,
                            "noise": n,
                            "clean_files": descriptions[c],
                            "noise_files": descriptions[n],
                            "snr": ratio,
                            "record": record,
                            "previous": previous.get(run),
                            "failed": {"clean": tasks.named_record(c), "noise": tasks.named_record(n), "snr": ratio},
                        }
                    )
        report = _run_jobs(active, tasks.stress_test, jobs, out, "nst", progress, refused=refused)
        write_run_summary(out)
        return report


RUN_SUMMARY = "summary.csv"
RUN_SUMMARY_COLUMNS = ("run", "status", "clean", "noise", "snr", "frames", "clipped", "warnings")


def write_run_summary(out):
    """OUT/summary.csv: one row per run of the manifest, sorted by run: its
    records, the ratio asked, frames written, samples clipped (all signals),
    and its warnings (or, for a failed run, the reason) joined by ' | '."""
    import csv
    import io

    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(RUN_SUMMARY_COLUMNS)
    for run, entry in sorted(manifest.load(out).items()):
        if entry.get("command") != "nst":
            continue
        said = entry.get("warnings", []) if entry.get("status") == "done" else [entry.get("error", "")]
        clipped = entry.get("clipped")
        writer.writerow([
            run, entry.get("status", ""), (entry.get("clean") or {}).get("header", ""),
            (entry.get("noise") or {}).get("header", ""), entry.get("snr", ""), entry.get("frames", ""),
            "" if clipped is None else sum(clipped), " | ".join(said),
        ])
    try:
        files.write_atomically(os.path.join(out, RUN_SUMMARY), text.getvalue().encode("utf-8"))
    except OSError as error:
        raise BatchError(f"{os.path.join(out, RUN_SUMMARY)}: cannot be written: {error.strerror or error}") from None


CONVERTED_EXTENSIONS = (".edf", ".txt")

# The first line of AHA text: two integers and the label's opening quote.
_AHA_LINE = re.compile(rb"^[ \t]*[-+]?[0-9]+,[ \t]*[-+]?[0-9]+,\"")


def _patterns(values):
    if values is None:
        return ()
    if isinstance(values, str):
        values = [values]
    return tuple(values)


def _matches(relative, patterns):
    """A pattern with a '/' is matched against the path in the tree, one
    without against the file's name (shell-style, case-sensitive)."""
    name = relative.rsplit("/", 1)[-1]
    return any(fnmatch.fnmatchcase(relative if "/" in p else name, p) for p in patterns)


def _tree_files(tree, include, exclude, ignored, candidate=lambda name: True):
    """Every file under ``tree`` whose name ``candidate`` takes and that the
    patterns let through, sorted, as (path, path in the tree with '/'). What
    is passed over of the rest goes to
    ``ignored`` as (path, reason): directories that cannot be read, files
    left out by the patterns, what is not a regular file. Temporary entries
    of batches are not inputs."""
    include, exclude = _patterns(include), _patterns(exclude)

    def unreadable(error):
        ignored.append((error.filename, f"directory cannot be read: {error.strerror or error}"))

    found = []
    for directory, subdirectories, names in os.walk(tree, onerror=unreadable):
        subdirectories[:] = sorted(d for d in subdirectories if not d.startswith(files.TEMPORARY_PREFIX))
        for name in sorted(names):
            if name.startswith(files.TEMPORARY_PREFIX) or name == files.LOCK_NAME or not candidate(name):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, tree).replace(os.sep, "/")
            if include and not _matches(relative, include):
                ignored.append((path, "not matched by --include"))
            elif exclude and _matches(relative, exclude):
                ignored.append((path, "matched by --exclude"))
            elif not os.path.isfile(path):
                ignored.append((path, "not a regular file"))
            else:
                found.append((path, relative))
    return found


def _aha_text(path):
    """None when the file's first line reads as AHA text, else why not."""
    try:
        with open(path, "rb") as stream:
            first = stream.readline(130)
    except OSError as error:
        return f"cannot be read: {error.strerror or error}"
    if not first.strip():
        return "not AHA text: its first line is empty"
    if not _AHA_LINE.match(first):
        return 'not AHA text: its first line is not FIRST,SECOND,"LABEL'
    return None


def convert(tree, out, *, include=None, exclude=None, scheduler=None, workers=None, client=None, progress=None,
        worker_wait=None):
    """Every .edf and .txt file under ``tree`` (the extensions in any case)
    converted into a record under ``out`` at the same place in the tree, with
    one manifest line per file. ``include`` and ``exclude`` are shell-style
    patterns (of the file's name, or of its path in the tree when they hold
    a '/'): only files that match an include pattern, when given, and no
    exclude pattern are taken. Every file passed over is listed in the
    report's ``ignored`` with the reason: a .txt file that is not AHA text,
    a file of another kind, a directory that cannot be read."""
    tree = os.path.abspath(os.fspath(tree))
    if not os.path.isdir(tree):
        raise BatchError(f"{tree}: no such directory")
    ignored, sources = [], []
    for path, relative in _tree_files(tree, include, exclude, ignored):
        extension = os.path.splitext(path)[1].lower()
        if extension not in CONVERTED_EXTENSIONS:
            ignored.append((path, "neither EDF (.edf) nor AHA text (.txt)"))
            continue
        why = _aha_text(path) if extension == ".txt" else None
        if why is not None:
            ignored.append((path, why))
            continue
        sources.append(path)
    batch = files.new_batch_id()
    with _output_batch(out, [tree], True, client, scheduler, workers, batch, worker_wait) as (
        out, active, previous
    ):
        by_output = collections.defaultdict(list)
        for source in sources:
            relative = os.path.relpath(os.path.dirname(source), tree)
            parts = [] if relative == "." else relative.split(os.sep)
            stem = os.path.splitext(os.path.basename(source))[0]
            run = "/".join(parts + [naming.output_record_name(stem)])
            by_output[run.casefold()].append((run, source))
        jobs, early, refused = [], [], []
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
                target = os.path.join(out, *run.split("/"))
                if _replaced_input([source], None, [target + ".dat", target + ".hea"]) is not None:
                    refused.append((run, f"{target}: writing this record would replace its input {source}"))
                    continue
                earlier = previous.get(run)
                moved = earlier and (earlier.get("input") or {}).get("path") not in (None, source)
                described = {"path": source, "sha256": files.sha256(source) if moved else None}
                other = _made_from_other_inputs(earlier, {"input": (source, described)}, out, run + ".hea")
                if other is not None:
                    refused.append((run, other))
                    continue
                jobs.append(
                    {
                        "key": _key("convert", run, batch),
                        "command": "convert",
                        "batch": batch,
                        "run": run,
                        "out": out,
                        "input": source,
                        "previous": previous.get(run),
                        "failed": failed,
                    }
                )
        jobs.sort(key=lambda job: job["run"])
        return _run_jobs(active, tasks.conversion, jobs, out, "convert", progress, early, refused, ignored)


SUMMARY_COLUMNS = ("record", "frequency", "frames", "duration", "signals", "amplitudes", "annotations", "codes", "error")
AMPLITUDE_COLUMNS = ("record", "signals", "amplitudes", "error")


def summary(directory, *, include=None, exclude=None, scheduler=None, workers=None, client=None, progress=None,
        worker_wait=None,
            ignored=None):
    """One row per record under ``directory`` (every header file of the
    tree that the ``include``/``exclude`` patterns let through, as for
    ``convert``), sorted by record: a dict of the SUMMARY_COLUMNS values,
    with the reason in "error" for a record that could not be read. What
    was passed over goes, as (path, reason), to the list ``ignored`` when
    one is given."""
    directory = os.path.abspath(os.fspath(directory))
    if not os.path.isdir(directory):
        raise BatchError(f"{directory}: no such directory")
    passed_over = []
    jobs = []
    batch = files.new_batch_id()
    headers = _tree_files(directory, include, exclude, passed_over, lambda name: name.lower().endswith(".hea"))
    for header, relative in headers:
        if relative.endswith(".hea"):
            record = relative[: -len(".hea")]
            jobs.append({"key": _key("summary", record, batch), "command": "summary", "run": record, "header": header})
        elif relative.lower().endswith(".hea"):
            passed_over.append((header, "a header file's name ends in .hea, in lower case"))
    rows = []

    def collect(job, result):
        rows.append(result["entry"])

    with _client(client, scheduler, workers, worker_wait) as active:
        engine.run_all(active, tasks.summary, jobs, collect, "summary", progress)
    if ignored is not None:
        ignored.extend(passed_over)
    out = []
    for entry in sorted(rows, key=lambda e: e["run"]):
        row = {column: entry.get(column, "") for column in SUMMARY_COLUMNS}
        row["record"] = entry["run"]
        out.append(row)
    return out
