"""The package's exceptions: each names the file and what went wrong."""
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


class RecordNotFound(TavoError):
    """A record's header file, its signal file or an input file does not exist."""


class InvalidRecord(TavoError):
    """A file exists but the library cannot read it as what it should be."""


class ConversionFailed(TavoError):
    """A conversion into a record failed; nothing was written."""


class StressTestFailed(TavoError):
    """A noise stress test failed; nothing was written."""
