"""The batch manifest: one JSON line per run in OUT/manifest.jsonl.

Lines are appended as runs end, so that an interrupted batch keeps what it
did; a later line for a run replaces an earlier one. When a batch ends the
file is rewritten with the last line of every run, sorted by run name, so
that the same batch gives the same manifest however its runs were ordered or
interrupted.
"""
import contextlib
import json
import os

from . import files
from .engine import BatchError

MANIFEST = "manifest.jsonl"


def path_in(out):
    return os.path.join(out, MANIFEST)


def load(out):
    """Run name -> its last manifest entry. Lines that do not parse (the end
    of a file cut short by a killed batch) are ignored: their runs are done
    again."""
    entries = {}
    try:
        with open(path_in(out), encoding="utf-8") as stream:
            for line in stream:
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue
                if isinstance(entry, dict) and isinstance(entry.get("run"), str):
                    entries[entry["run"]] = entry
    except FileNotFoundError:
        pass
    return entries


def _line(entry):
    return json.dumps(entry, sort_keys=True, ensure_ascii=False) + "\n"


@contextlib.contextmanager
def _writing(path):
    """A manifest that cannot be written stops the batch with the reason."""
    try:
        yield
    except OSError as error:
        raise BatchError(f"{path}: the manifest cannot be written: {error.strerror or error}; the batch stopped "
                         "(a re-run completes it)") from None


class Appender:
    """Appends entries to the manifest, one whole line per write."""

    def __init__(self, out):
        self._path = path_in(out)
        self._stream = None
        with _writing(self._path):
            self._stream = open(self._path, "a+b")
            # A line cut short by a killed batch is ended, so that it spoils
            # no line after it.
            if self._stream.tell() > 0:
                self._stream.seek(-1, os.SEEK_END)
                if self._stream.read(1) != b"\n":
                    self._stream.write(b"\n")

    def append(self, entry):
        with _writing(self._path):
            self._stream.write(_line(entry).encode("utf-8"))
            self._stream.flush()

    def close(self):
        if self._stream is None:
            return
        stream, self._stream = self._stream, None
        try:
            stream.close()
        except OSError:
            pass  # what could not be flushed is told by the append that failed


def compact(out, batch=None):
    """Rewrites the manifest with the last entry of each run, sorted by run."""
    entries = load(out)
    if not entries and not os.path.exists(path_in(out)):
        return
    text = "".join(_line(entries[name]) for name in sorted(entries))
    with _writing(path_in(out)):
        files.write_atomically(path_in(out), text.encode("utf-8"), batch)
