"""The package's exceptions: each names the file and what went wrong.

Each kind is also the built-in exception a Python user would catch for
it: a missing file is a FileNotFoundError (an OSError), a file that cannot
be read as what it should be a ValueError, a run that failed a
RuntimeError.
"""
import errno
import os


class TavoError(Exception):
    """A record or file that the library could not use.

    ``path`` is the file concerned, ``reason`` what was wrong with it or
    what the library reported.
    """

    def __init__(self, path, reason):
        self.path = os.fsdecode(path) if isinstance(path, bytes) else str(path)
        self.reason = reason
        super().__init__(f"{self.path}: {reason}")

    def __str__(self):
        return f"{self.path}: {self.reason}"


class RecordNotFound(TavoError, FileNotFoundError):
    """A record's header file, its signal file or an input file does not exist."""

    def __init__(self, path, reason):
        super().__init__(path, reason)
        self.errno = errno.ENOENT
        self.strerror = reason
        self.filename = self.path


class InvalidRecord(TavoError, ValueError):
    """A file exists but the library cannot read it as what it should be."""


class ConversionFailed(TavoError, RuntimeError):
    """A conversion into a record failed; nothing was written."""


class StressTestFailed(TavoError, RuntimeError):
    """A noise stress test failed; nothing was written."""


class TavoWarning(UserWarning):
    """Something the library did that a caller should know of: a result from
    fewer measurements than it needs, samples clipped, a file shorter than
    its header says."""
