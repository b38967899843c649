"""File handling of batches: digests, temporary names, moving outputs into
place, and the lock that keeps two batches out of one output directory."""
import errno
import hashlib
import os
import shutil
import tempfile

# Every temporary file or directory of a batch starts with this prefix, so
# that what a killed worker or an interrupted batch left can be found and
# removed; no final name does.
TEMPORARY_PREFIX = ".tavo-tmp-"
LOCK_NAME = ".tavo-batch.lock"


def sha256(path):
    digest = hashlib.sha256()
    block = bytearray(1 << 20)  # one buffer, read into: memory stays flat whatever the file's size
    view = memoryview(block)
    with open(path, "rb") as stream:
        while True:
            count = stream.readinto(block)
            if not count:
                break
            digest.update(view[:count])
    return digest.hexdigest()


def temporary_directory(parent, label):
    return tempfile.mkdtemp(prefix=f"{TEMPORARY_PREFIX}{label}-", dir=parent)


def write_atomically(path, data):
    directory = os.path.dirname(path) or "."
    descriptor, temporary = tempfile.mkstemp(prefix=TEMPORARY_PREFIX, dir=directory)
    try:
        with os.fdopen(descriptor, "wb") as stream:
            stream.write(data)
            stream.flush()
            os.fsync(stream.fileno())
        os.replace(temporary, path)
    except BaseException:
        remove(temporary)
        raise


def remove(path):
    """Removes a file or a directory tree; nothing when it is gone."""
    try:
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)
    except FileNotFoundError:
        pass


def replace_directory(source, destination):
    """Moves the directory ``source`` to ``destination``, replacing a directory
    that is there: the old one is first moved aside under a temporary name, so
    that ``destination`` never holds a mix of the two."""
    try:
        os.rename(source, destination)
        return
    except OSError as error:
        if error.errno not in (errno.EEXIST, errno.ENOTEMPTY, errno.EISDIR, errno.ENOTDIR):
            raise
    parent = os.path.dirname(destination) or "."
    aside = tempfile.mkdtemp(prefix=TEMPORARY_PREFIX + "old-", dir=parent)
    old = os.path.join(aside, "old")
    try:
        os.rename(destination, old)
        os.rename(source, destination)
    finally:
        remove(aside)


def remove_temporaries(top):
    """Removes every temporary entry in the tree under ``top``."""
    for directory, subdirectories, names in os.walk(top):
        for name in names + subdirectories:
            if name.startswith(TEMPORARY_PREFIX):
                remove(os.path.join(directory, name))
        subdirectories[:] = [d for d in subdirectories if not d.startswith(TEMPORARY_PREFIX)]


class BatchLock:
    """An exclusive lock on an output directory for the life of a batch."""

    def __init__(self, out):
        self._stream = open(os.path.join(out, LOCK_NAME), "a")
        try:
            import fcntl
        except ImportError:  # no advisory locks here: batches must not overlap
            return
        try:
            fcntl.flock(self._stream.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            self._stream.close()
            raise RuntimeError(f"{out}: another batch is writing into this directory") from None

    def release(self):
        self._stream.close()
