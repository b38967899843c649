"""Paths as the library takes them, and outputs made out of sight.

The library takes narrow strings: file-system bytes on POSIX, the ANSI code
page on Windows. Outputs are written into a private folder beside their
destination and moved into place only when everything succeeded, so that a
failure or an interrupt leaves nothing behind.
"""
import os
import shutil
import tempfile
from contextlib import contextmanager

def encode(path, what="path"):
    """The path as the library's narrow string; refuses what cannot pass."""
    text = os.fspath(path)
    if isinstance(text, bytes):
        data = text
    elif os.name == "nt":
        try:
            data = text.encode("mbcs", "strict")
        except UnicodeEncodeError:
            raise ValueError(f"{text}: the {what} has characters outside the system's code page") from None
    else:
        data = os.fsencode(text)
    if b"\0" in data:
        raise ValueError(f"{os.fsdecode(data)!r}: the {what} holds a NUL character")
    if not data:
        raise ValueError(f"the {what} is empty")
    return data


def readable_name(data):
    """True when a record name reads back from a header line as itself: not
    empty, no blank (blanks separate the fields), no leading '#' (a comment)."""
    return bool(data) and not data.startswith(b"#") and not any(c in data for c in b" \t\r\n")


def decode(data):
    """A narrow string from the library as text."""
    if os.name == "nt":
        return data.decode("mbcs", "replace")
    return os.fsdecode(data)


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def refuse_inputs(outputs, inputs, error):
    """Raises error(output) when an output would replace one of the inputs."""
    for output in outputs:
        for source in inputs:
            if source is not None and same_file(output, source):
                raise error(output, "is an input of this run; choose another output")


@contextmanager
def staging(directory, error):
    """A fresh folder inside directory, removed with whatever is left in it."""
    if not os.path.isdir(directory):
        raise error(directory, "no such directory")
    try:
        folder = tempfile.mkdtemp(prefix=".tavo-staging-", dir=directory)
    except OSError as failure:
        raise error(directory, f"cannot write in this directory ({failure.strerror})") from None
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def commit(folder, directory, names, error):
    """Moves the named files of folder into directory, the last one last."""
    for name in names:
        source = os.path.join(folder, name)
        target = os.path.join(directory, name)
        try:
            os.replace(source, target)
        except OSError as failure:
            raise error(target, f"cannot write the file ({failure.strerror})") from None
