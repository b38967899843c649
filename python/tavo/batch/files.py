"""File handling of batches: digests, temporary names, moving outputs into
place, and the lock that keeps two batches out of one output tree.

Everything a batch creates gets the mode the umask gives (0777 or 0666
less the umask), as any program's outputs do, so that others can read the
results where the umask lets them."""
import errno
import hashlib
import os
import shutil
import uuid

# Every temporary file or directory of a batch starts with this prefix and
# the batch's id, so that what a killed worker or an interrupted batch left
# can be found and removed, and a batch removes only its own; no final name
# starts so.
TEMPORARY_PREFIX = ".tavo-tmp-"
LOCK_NAME = ".tavo-batch.lock"
UNNAMED_BATCH = "0"


def new_batch_id():
    return uuid.uuid4().hex[:12]


def _temporary_name(parent, label, batch):
    return os.path.join(parent, f"{TEMPORARY_PREFIX}{batch or UNNAMED_BATCH}-{label}-{uuid.uuid4().hex[:8]}")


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


def temporary_directory(parent, label, batch=None):
    """A new directory under a temporary name of ``batch``, of the umask's
    mode: it becomes a run's directory when moved into place."""
    while True:
        path = _temporary_name(parent, label, batch)
        try:
            os.mkdir(path, 0o777)
            return path
        except FileExistsError:
            continue


def write_atomically(path, data, batch=None):
    """Writes ``path`` whole or not at all, a file of the umask's mode."""
    directory = os.path.dirname(path) or "."
    while True:
        temporary = _temporary_name(directory, "file", batch)
        try:
            descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0), 0o666)
            break
        except FileExistsError:
            continue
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


def replace_directory(source, destination, batch=None):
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
    aside = temporary_directory(parent, "old", batch)
    old = os.path.join(aside, "old")
    try:
        os.rename(destination, old)
        os.rename(source, destination)
    finally:
        remove(aside)


def remove_temporaries(top, batch=None):
    """Removes the temporary entries of ``batch`` in the tree under ``top``;
    with no batch given, those of every batch, but none in a directory that
    another batch writes into (one that holds a lock file of its own)."""
    prefix = TEMPORARY_PREFIX + (f"{batch}-" if batch else "")
    for directory, subdirectories, names in os.walk(top):
        if batch is None and directory != top and LOCK_NAME in names:
            subdirectories[:] = []
            continue
        for name in names + subdirectories:
            if name.startswith(prefix):
                remove(os.path.join(directory, name))
        subdirectories[:] = [d for d in subdirectories if not d.startswith(TEMPORARY_PREFIX)]


def _held(path):
    """True when a running batch holds the lock file ``path``."""
    import fcntl

    try:
        descriptor = os.open(path, os.O_RDONLY)
    except OSError:
        return False
    try:
        fcntl.flock(descriptor, fcntl.LOCK_SH | fcntl.LOCK_NB)
    except OSError:
        return True
    finally:
        os.close(descriptor)  # releases the probe's lock at once
    return False


def _locks_around(out):
    """The lock files of the directories above ``out`` and of those under it:
    a batch writing there writes into the tree of a batch into ``out``, or
    the other way round."""
    real = os.path.realpath(out)
    parent = os.path.dirname(real)
    while True:
        candidate = os.path.join(parent, LOCK_NAME)
        if os.path.isfile(candidate):
            yield candidate, parent
        up = os.path.dirname(parent)
        if up == parent:
            break
        parent = up
    for directory, subdirectories, names in os.walk(real):
        subdirectories[:] = [d for d in subdirectories if not d.startswith(TEMPORARY_PREFIX)]
        if directory != real and LOCK_NAME in names:
            yield os.path.join(directory, LOCK_NAME), directory


class BatchLock:
    """An exclusive lock on the tree of an output directory for the life of a
    batch: refused while another batch writes into the directory, into one
    above it or into one under it. Each batch takes its own lock before it
    looks at the others', so that of two starting at once at most one goes
    on."""

    def __init__(self, out):
        path = os.path.join(out, LOCK_NAME)
        try:
            self._descriptor = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o666)
            created = True
        except FileExistsError:
            self._descriptor = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
            created = False
        try:
            import fcntl
        except ImportError:  # no advisory locks here: batches must not overlap
            return
        try:
            fcntl.flock(self._descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            self.release()
            raise RuntimeError(f"{out}: another batch is writing into this directory") from None
        for lock, directory in _locks_around(out):
            if _held(lock):
                self.release()
                if created:
                    remove(path)
                where = "a directory above it" if _inside(out, directory) else "a directory inside it"
                raise RuntimeError(f"{out}: another batch is writing into {where}, {directory}; "
                                   "batches into one tree must not overlap") from None

    def release(self):
        if self._descriptor is not None:
            os.close(self._descriptor)
            self._descriptor = None


def _inside(path, directory):
    path, directory = os.path.realpath(path), os.path.realpath(directory)
    return path == directory or path.startswith(directory.rstrip(os.sep) + os.sep)
