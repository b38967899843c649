"""What a worker does for one run: a stress test, a conversion, a record's
summary. Every function takes and returns plain data, never raises for bad
input (a failed run is a result, with its reason). A stress test through
the library's one-call export (TAVORunStressTest) shares nothing with
others, so a worker of several threads runs several at once; everything
else holds one lock for the whole run, so that two such runs never overlap
in one process, whatever the number of threads: a conversion's warnings
are caught through Python's process-wide warning filters, and a summary
measures amplitudes on the library's process-wide annotation stream."""
import contextlib
import os
import socket
import threading
import time
import warnings

from . import _report, files

_library = threading.RLock()


def worker_name():
    try:
        from distributed import get_worker

        return get_worker().address
    except (ImportError, ValueError):
        return f"{socket.gethostname()}:{os.getpid()}"


def _described(path):
    return {"path": os.path.abspath(path), "sha256": files.sha256(path)}


def record_files(header):
    """The files of the record whose header file is ``header``, as the library
    reads them: the header, the signal file and the annotation file when
    there is one."""
    import tavo

    with tavo.Record(header) as record:
        return [record.path, record.signal_file] + ([record.annotation_file] if record.annotation_file else [])


def named_record(header):
    """The record's name as a batch shows it (its header file's name without
    ".hea") and the header's full path."""
    return {"record": os.path.basename(header)[: -len(".hea")], "header": os.path.abspath(header)}


def describe_record(header):
    """The record's name, header path and files with their SHA-256; for a
    record that cannot be read, the reason under "error"."""
    with _library:
        try:
            return dict(named_record(header), files=[_described(p) for p in record_files(header)])
        except Exception as error:  # reported by every run of the record
            return dict(named_record(header), error=_reason(error))


def describe_input(job):
    return describe_record(job["header"])


def _readable(description):
    if "error" in description:
        raise RunFailed(description["error"])
    return description


class RunFailed(Exception):
    """A run's failure whose reason is already told in full."""

    def __str__(self):
        return self.args[0]


def _outputs(base, paths):
    return [
        {"file": os.path.relpath(p, base).replace(os.sep, "/"), "sha256": files.sha256(p), "bytes": os.path.getsize(p)}
        for p in paths
    ]


def _outputs_complete(out, outputs):
    for output in outputs:
        path = os.path.join(out, *output["file"].split("/"))
        if not os.path.isfile(path) or os.path.getsize(path) != output["bytes"] or files.sha256(path) != output["sha256"]:
            return False
    return True


def _reason(error):
    text = str(error)
    if isinstance(error, RunFailed):
        return text
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


def _needed_bytes(job):
    """About what a run's outputs take: its input's signal data."""
    try:
        if job["command"] == "nst":
            return sum(os.path.getsize(f["path"]) for f in job["clean_files"]["files"][1:2])
        if job["command"] == "convert":
            return os.path.getsize(job["input"])
    except (KeyError, IndexError, OSError):
        pass
    return None


def _no_space(job):
    """'no space left on device' when the output's file system lacks the room
    a failed run needed: the library's stress test and conversions fail
    with no reason of their own then."""
    needed = _needed_bytes(job)
    if not needed or "out" not in job:
        return None
    try:
        status = os.statvfs(job["out"])
    except (OSError, AttributeError):
        return None
    free = status.f_bavail * status.f_frsize
    if free >= needed:
        return None
    return f"no space left on device: {free} bytes free where {job['out']} lies, the run needs about {needed}"


def _run(job, body, locked=True):
    """Runs ``body(job)`` (under the library lock when ``locked``) and wraps
    what it gives, or the error that stopped it, in a manifest entry."""
    with _library if locked else contextlib.nullcontext():
        start = time.perf_counter()
        entry = {"run": job["run"], "command": job["command"]}
        try:
            entry.update(body(job))
            entry.setdefault("status", "done")
        except Exception as error:  # any failure of one run is that run's result
            entry.update(job.get("failed", {}))
            entry["status"] = "failed"
            entry["error"] = _reason(error)
            full = None if "no space left" in entry["error"].lower() else _no_space(job)
            if full:
                entry["error"] = f"{full} ({entry['error']})"
        if entry.pop("skipped", False):
            return {"skipped": True, "entry": job["previous"]}
        entry["wall_time"] = round(time.perf_counter() - start, 6)
        entry["worker"] = worker_name()
        return {"skipped": False, "entry": entry}


def _unchanged(previous, current, out):
    """True when the previous entry of a run is complete and was made from
    inputs identical to ``current``."""
    if not previous or previous.get("status") != "done":
        return False
    if any(previous.get(key) != value for key, value in current.items()):
        return False
    return _outputs_complete(out, previous.get("outputs", []))


@contextlib.contextmanager
def _told_as_known(renames, current):
    """Failures and warnings of the package within, with the staged paths
    that they name (``renames``: staged, known pairs, filled as staging
    goes) told as the user knows them; warnings go to current["warnings"]."""
    import tavo

    def known(text):
        for staged, name in renames:
            text = text.replace(staged, name)
        return text

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            yield
        except tavo.TavoError as error:
            raise RunFailed(known(_reason(error))) from None
    if caught:
        current["warnings"] = [known(str(w.message)) for w in caught]


def _stress_test(job):
    current = {
        "clean": _readable(job["clean_files"]),
        "noise": _readable(job["noise_files"]),
        "snr": job["snr"],
        "record": job["record"],
    }
    if _unchanged(job.get("previous"), current, job["out"]):
        return {"skipped": True}
    return _stress_run(job, current)


class _Described:
    """An input record as the package's warnings name it, from the batch's
    description of it: header path, name and signal file."""

    def __init__(self, description):
        self.path = description["header"]
        self.name = description["record"]
        self.signal_file = description["files"][1]["path"]


def _moved_into_place(job, staging, output):
    """The run's output files described, and its directory moved into place."""
    outputs = _outputs(staging, [output + ".dat", output + ".hea"])
    for item in outputs:
        item["file"] = job["run"] + "/" + item["file"]
    files.replace_directory(staging, os.path.join(job["out"], job["run"]), job.get("batch"))
    return outputs


def _stress_run(job, current):
    """The stress test in one call of the library, with what its report tells
    of the run in the manifest entry."""
    out = job["out"]
    staging = files.temporary_directory(out, "nst", job.get("batch"))
    final = os.path.join(out, job["run"])
    target = os.path.join(final, job["record"])
    try:
        output = os.path.join(staging, job["record"])
        report = _report.run(job["clean"], [(job["noise"], job["snr"])], output)
        if report["result"] != 0:
            reason = report["error"].replace(staging, final) or f"the stress test failed ({report['result']})"
            raise RunFailed(reason if target in reason else f"{target}: {reason}")
        outputs = _moved_into_place(job, staging, output)
    finally:
        files.remove(staging)
    noise, = report["noises"]
    current.update(
        outputs=outputs,
        frames=report["frames"],
        format=report["format"],
        amplitudes={"clean": [s["amplitude"] for s in report["clean"]["signals"]],
                    "noise": [s["amplitude"] for s in noise["amplitudes"]["signals"]]},
        measured={"clean": [s["measured"] for s in report["clean"]["signals"]],
                  "noise": [s["measured"] for s in noise["amplitudes"]["signals"]]},
        method={"clean": report["clean"]["method"], "noise": noise["amplitudes"]["method"]},
        scales=noise["scales"],
        clipped=report["clipped"],
        restarts=noise["restarts"],
        frequency={"clean": report["frequency"], "noise": noise["frequency"]},
    )
    # The output named as the manifest names outputs: within the output directory.
    said = _report.warnings_of(report, _Described(current["clean"]), [_Described(current["noise"])],
                               job["run"] + "/" + job["record"])
    if said:
        current["warnings"] = said
    return current


def stress_test(job):
    return _run(job, _stress_test, locked=False)


def _conversion(job):
    import tavo

    out, source = job["out"], job["input"]
    current = {"input": _described(source), "record": job["run"]}
    if _unchanged(job.get("previous"), current, out):
        return {"skipped": True}
    directory = os.path.join(out, *job["run"].split("/")[:-1])
    name = job["run"].split("/")[-1]
    os.makedirs(directory, exist_ok=True)
    staging = files.temporary_directory(directory, "convert", job.get("batch"))
    renames = []
    try:
        extension = os.path.splitext(source)[1]
        given = source
        if os.path.splitext(os.path.basename(source))[0] != name or extension != extension.lower():
            # The library names a record after its input file, and the
            # package takes the extensions in lower case: give it the input
            # under the record's name and such an extension.
            link = os.path.join(staging, "input")
            os.mkdir(link)
            link = os.path.join(link, name + extension.lower())
            os.symlink(os.path.abspath(source), link)
            renames.append((link, source))
            given = link
        written = os.path.join(staging, "record")
        os.mkdir(written)
        renames.append((written, directory))
        convert = tavo.convert_edf if extension.lower() == ".edf" else tavo.convert_aha
        with _told_as_known(renames, current):
            convert(given, written)
        produced = [os.path.join(written, name + ".dat"), os.path.join(written, name + ".hea")]
        with tavo.Record(produced[1]) as record:
            frames = int(record.frames)
        outputs = _outputs(written, produced)
        # The signal file first: the record is there once its header is.
        for path, item in zip(produced, outputs):
            final = os.path.join(directory, os.path.basename(path))
            os.replace(path, final)
            item["file"] = os.path.relpath(final, out).replace(os.sep, "/")
    finally:
        files.remove(staging)
    current.update(outputs=outputs, frames=frames)
    return current


def conversion(job):
    return _run(job, _conversion)


def _summary(job):
    import tavo

    header = job["header"]
    with tavo.Record(header) as record:
        row = {
            "frequency": int(record.frequency),
            "frames": int(record.frames),
            "duration": float(record.duration),
            "signals": len(record.signals),
            "amplitudes": [float(a) for a in record.amplitudes()],
        }
        annotations = record.annotations()
    codes = {}
    for code in annotations["code"]:
        codes[int(code)] = codes.get(int(code), 0) + 1
    row["annotations"] = int(len(annotations))
    row["codes"] = codes
    return row


def summary(job):
    return _run(job, _summary)
