"""Records: the header, the signals as NumPy arrays, the annotations."""
import ctypes
import math
import numbers
import operator
import os
import threading
import warnings
import weakref
from collections import namedtuple
from dataclasses import dataclass

import numpy as np

from . import _header_text, _library
from ._errors import InvalidRecord, RecordNotFound, TavoError, TavoWarning
from ._library import ANNOTATION_DTYPE, lib, library_reason, process_lock
from ._paths import decode, encode

# Frames per library call when reading, annotations per block read:
# large enough that the cost of the Python around them vanishes, small
# enough that an interrupt is seen between them.
_READ_BLOCK = 1 << 18
_ANNOTATION_BLOCK = 1 << 16

_EXTENSIONS = (".hea", ".dat", ".atr")

# A header without units is taken to be in mV, the unit of the default
# gain of 200 ADC units per mV.
DEFAULT_UNITS = "mV"

Annotation = namedtuple("Annotation", ANNOTATION_DTYPE.names)
Annotation.__doc__ = "One annotation: frame time, code, subtype, channel, number and aux text (bytes)."


@dataclass(frozen=True)
class Signal:
    """One signal of a record, as its header file describes it.

    ``units`` and ``description`` are the full texts of the header file
    (units "mV" where the header gives none, the unit of the default gain);
    the others are the library's fields. Physical value = (ADC value -
    baseline) / gain.
    """
    file_name: str
    format: int
    samples_per_frame: int
    skew: int
    byte_offset: int
    gain: float
    baseline: int
    units: str
    adc_resolution: int
    adc_zero: int
    initial_value: int
    checksum: int
    block_size: int
    description: str


def _text(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def _frame_count(frames):
    frames = _index(frames, "frames")
    if frames < -1:
        raise ValueError(f"frames must be -1 (to the end) or a count of at least 0, not {frames}")
    return frames


def _index(value, what):
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None


def resolve(path):
    """(directory, header path) of a record given by name or by any of its files."""
    text = os.fsdecode(os.fspath(path))
    if not text:
        raise ValueError("the record path is empty")
    if os.name == "nt":
        text = os.path.normpath(text)  # the library takes only the backslash for a separator
    stem, extension = os.path.splitext(text)
    if extension in _EXTENSIONS:
        text = stem
    directory, name = os.path.split(text)
    if not name:
        raise ValueError(f"{text}: not a record (no record name)")
    return directory or ".", os.path.join(directory, name + ".hea")


def _signals(header, header_path):
    """The header's signals, with the full units and description texts."""
    try:
        with open(header_path, "rb") as file:
            declared, texts, skipped = _header_text.signal_texts(file.read())
    except OSError:
        declared, texts, skipped = 0, [], 0
    n = header.signalCount
    if declared > n:
        # As the command-line host says it.
        passed = f" ({skipped} line{'' if skipped == 1 else 's'} without .dat in the file name passed over)" \
            if skipped else ""
        warnings.warn(f"{header_path}: declares {declared} signals but has {n} signal line{'' if n == 1 else 's'}"
                      f"{passed}; reading {n}", TavoWarning, stacklevel=4)
    # Where this reading and the library's disagree, the library's holds.
    matches = len(texts) == n and all(texts[i][0] == header.signals[i].fileName for i in range(n))
    signals = []
    for i in range(n):
        slot = header.signals[i]
        units, description = (texts[i][1], texts[i][2]) if matches else (slot.units.rstrip(b"\0"), slot.description)
        signals.append(Signal(decode(slot.fileName), slot.format, slot.samplesPerFrame, slot.skew, slot.byteOffset,
                              slot.gain, slot.baseline, _text(units) or DEFAULT_UNITS, slot.adcResolution,
                              slot.adcZero, slot.initialValue, slot.checksum, slot.blockSize, _text(description)))
    return tuple(signals)


# Volts per unit of the voltage units a header may give.
_VOLTS_PER_UNIT = {"V": 1.0, "mV": 1e-3, "uV": 1e-6, "\u00b5V": 1e-6, "\u03bcV": 1e-6, "nV": 1e-9}


def _channel_names(signals):
    """Unique channel names from the descriptions."""
    names, seen = [], set()
    for i, signal in enumerate(signals):
        name = base = signal.description or f"signal {i}"
        suffix = 2
        while name in seen:
            name = f"{base} ({suffix})"
            suffix += 1
        seen.add(name)
        names.append(name)
    return names


class Record:
    """An open record: its header, its signal file and, on demand, its annotations.

    ``path`` names the record (``dir/name``) or any of its files
    (``dir/name.hea``, ``.dat``, ``.atr``). Use it as a context manager, or
    call :meth:`close`, which closes its files and frees its header.

    Reading starts at frame 0 and moves on with every read; :meth:`seek`
    positions by seconds or by frame, :meth:`tell` gives the position.
    """

    def __init__(self, path):
        self._lock = threading.RLock()
        self._header = None
        self.directory, self.path = resolve(path)
        header_path = encode(self.path, "header path")
        if not os.path.isfile(self.path):
            raise RecordNotFound(self.path, "no such header file")
        header = lib.TAVOReadHeader(header_path)
        if not header:
            raise InvalidRecord(self.path, "not a header file: " + library_reason(
                self.path, "the library read no record line (it needs a name, the number of "
                           "signals, the frequency and the number of frames)"))
        self._header = header
        self._finalizer = weakref.finalize(self, lib.TAVOFreeHeader, header)
        try:
            self._open(header.contents)
        except BaseException:
            self.close()
            raise

    def _open(self, h):
        if h.signalCount < 1:
            raise InvalidRecord(self.path, "the header declares no signal that the library accepts")
        if h.signals[0].format not in (16, 212):
            raise InvalidRecord(self.path, f"signal format {h.signals[0].format} cannot be read "
                                           "(formats 16 and 212 can)")
        if h.frequency < 1:
            raise InvalidRecord(self.path, f"the frequency is {h.frequency}; it must be at least 1 frame a second")
        self.name = decode(h.recordName)
        self.frequency = h.frequency
        self.frames = h.sampleCount
        self.base_time = _text(h.baseTime)
        self.base_date = _text(h.baseDate)
        self.signals = _signals(h, self.path)
        self.signal_file = os.path.join(self.directory, self.signals[0].file_name)
        if not lib.TAVOLoadSignal(encode(self.directory, "record directory"), self._header):
            exists = os.path.isfile(self.signal_file)
            error = InvalidRecord if exists else RecordNotFound
            raise error(self.signal_file, library_reason(self.signal_file, "the library cannot open the signal file")
                        if exists else "no such signal file")
        annotation_file = os.path.join(self.directory, self.name + ".atr")
        plain_name = self.name and os.path.basename(self.name) == self.name and self.name not in (".", "..")
        self.annotation_file = annotation_file if plain_name and os.path.isfile(annotation_file) else None
        spf = np.array([s.samples_per_frame for s in self.signals], dtype=np.int64)
        self._samples_per_frame = spf
        self._width = int(spf.sum())  # samples a frame
        self._position = 0

    # ---- life ----------------------------------------------------------

    def close(self):
        """Closes the record's files and frees its header; later use raises ValueError."""
        with self._lock:
            if self._header is not None:
                self._finalizer()
                self._header = None

    @property
    def closed(self):
        return self._header is None

    def __enter__(self):
        self._check()
        return self

    def __exit__(self, *exc):
        self.close()

    def __copy__(self):
        """A record of its own on the same files, at the same position: the
        native header (and its open files) is never shared."""
        with self._lock:
            self._check()
            position = self._position
        twin = Record(self.path)
        try:
            if position:
                twin._seek_frame(position)
        except BaseException:
            twin.close()
            raise
        return twin

    def __deepcopy__(self, memo):
        return self.__copy__()

    def __repr__(self):
        state = "closed" if self.closed else f"{len(self.signals)} signals at {self.frequency} Hz, {self.frames} frames"
        return f"<tavo.Record {self.path!r}: {state}>"

    def _check(self):
        if self._header is None:
            raise ValueError(f"{self.path}: the record is closed")

    @property
    def duration(self):
        """The declared length in seconds."""
        return self.frames / self.frequency

    # ---- signals -------------------------------------------------------

    def tell(self):
        """The frame that the next read starts at."""
        with self._lock:
            self._check()
            return self._position

    def seek(self, frame=None, *, seconds=None):
        """Positions at a frame, or at a time given by name (``seconds=``);
        returns the frame.

        The position must lie within the declared record (0 to ``frames``).
        A position past the end of the signal file's data stops there.
        """
        if (seconds is None) == (frame is None):
            raise TypeError("seek takes a frame or seconds=, one of them")
        if frame is None:
            if not isinstance(seconds, numbers.Real) or isinstance(seconds, bool):
                raise TypeError(f"seconds must be a number, not {type(seconds).__name__}")
            if not math.isfinite(seconds) or not 0 <= seconds <= self.duration:
                raise ValueError(f"{self.path}: {seconds} s is outside the record (0 to {self.duration:g} s)")
            frame = min(round(seconds * self.frequency), self.frames)
        else:
            frame = _index(frame, "frame")
            if not 0 <= frame <= self.frames:
                raise ValueError(f"{self.path}: frame {frame} is outside the record (0 to {self.frames})")
        with self._lock:
            self._check()
            return self._seek_frame(frame)

    def _seek_frame(self, frame):
        """Positions at frame, or at the end of the signal file's data where that comes first."""
        frame = min(frame, self._frames_held())
        if not lib.TAVOSeekFrame(self._header, frame):
            raise InvalidRecord(self.signal_file, library_reason(
                self.signal_file, f"the library cannot position the signal file at frame {frame}"))
        self._position = frame
        return frame

    def _frames_held(self):
        """The whole frames that the signal file holds."""
        try:
            size = os.path.getsize(self.signal_file)
        except OSError:
            return 0
        samples = size // 2 if self.signals[0].format == 16 else size // 3 * 2
        return samples // int(self._samples_per_frame.sum())

    def _frames_left(self):
        """The frames that the signal file holds from the position on."""
        return max(self._frames_held() - self._position, 0)

    def _warn_if_cut_short(self, frames, got):
        """Warns when a read of frames (-1: to the end) gave got frames because
        the signal file ends before the length that the header declares."""
        if (frames == -1 or got < frames) and self._position < self.frames:
            held = self._frames_held()
            if held < self.frames:
                warnings.warn(f"{self.signal_file}: holds {held} frames, fewer than the {self.frames} that the "
                              f"header declares; the read stops at frame {self._position}", TavoWarning,
                              stacklevel=3)

    def _read_physical(self, out, frames):
        """Reads up to frames frames into out (C order, float64); returns the frames read."""
        width = out.shape[1] * 8
        address = out.ctypes.data
        done = 0
        while done < frames:
            want = min(frames - done, _READ_BLOCK)
            got = lib.TAVONextSample(self._header, address + done * width, want)
            done += max(got, 0)
            if got < want:
                break
        self._position += done
        return done

    def _read_every_sample(self, function, out, frames):
        """Reads up to frames frames, every sample of each, into out (C order)
        through function (TAVOReadSamples or TAVOReadPhysicalSamples); returns
        the frames read."""
        width = out.shape[1] * out.itemsize
        done = 0
        while done < frames:
            want = min(frames - done, _READ_BLOCK)
            got = function(self._header, out.ctypes.data + done * width, want)
            if got < 0:
                self._position += done
                raise InvalidRecord(self.signal_file, library_reason(self.signal_file, "cannot be read"))
            done += got
            if got < want:
                break
        self._position += done
        return done

    def _read_raw_into(self, out, frames):
        return self._read_every_sample(lib.TAVOReadSamples, out, frames)

    def read(self, frames=-1, start=None, raw=False, out=None):
        """Reads frames from the position on: an array of (frames, signals).

        Values are float64 in physical units, one per signal (the mean of a
        frame's samples where a signal has several), or with ``raw=True``
        int32 ADC units as the file holds them, every sample of the frame:
        (frames, samples a frame), a signal of k samples a frame giving k
        columns, signal after signal (one column per signal where each has
        one sample a frame). :meth:`read_signals` gives each signal at its
        own rate. ``frames=-1`` reads to the end: the declared length,
        or the end of the signal file where the header declares none;
        ``start`` (a frame) seeks first; ``out`` is an array to fill, whose length is the count
        when ``frames`` is -1. A request beyond the data gives a shorter
        array (a view of ``out`` when given); where the signal file ends
        before the length that the header declares, a warning says so.
        """
        frames = _frame_count(frames)
        dtype = np.int32 if raw else np.float64
        if out is not None:
            self._check_out(out, dtype, self._width if raw else len(self.signals))
            if frames == -1:
                frames = len(out)
            elif frames > len(out):
                raise ValueError(f"out holds {len(out)} frames; {frames} were asked for")
        with self._lock:
            frames = self._start_reading(frames, start)
            if out is None:
                data = self._read_new(frames, dtype)
            elif raw:
                data = out[:self._read_raw_into(out, frames)]
            else:
                data = out[:self._read_physical(out, frames)]
            self._warn_if_cut_short(frames, len(data))
            return data

    def read_signals(self, frames=-1, start=None, raw=False):
        """Reads frames from the position on, every sample: a list of one
        array per signal at the signal's own rate (frames x its samples a
        frame), float64 physical values or, with ``raw=True``, int32 ADC
        units. ``frames`` and ``start`` as for :meth:`read`."""
        frames = _frame_count(frames)
        with self._lock:
            frames = self._start_reading(frames, start)
            if raw:
                data = self._read_new(frames, np.int32)
            else:
                data = self._read_new(frames, np.float64, lambda out, n: self._read_every_sample(
                    lib.TAVOReadPhysicalSamples, out, n), self._width)
            self._warn_if_cut_short(frames, len(data))
        edges = np.concatenate([[0], np.cumsum(self._samples_per_frame)])
        return [data[:, a:b].reshape(-1) for a, b in zip(edges[:-1], edges[1:])]

    def _start_reading(self, frames, start):
        """Seeks to ``start`` when given and gives the count to read (-1: to
        the end): a record that declares its length ends there, whatever its
        signal file holds. Called with the lock held."""
        self._check()
        if start is not None:
            self.seek(frame=start)
        if self.frames > 0:
            left = max(self.frames - self._position, 0)
            frames = left if frames == -1 else min(frames, left)
        return frames

    def _check_out(self, out, dtype, columns):
        if not isinstance(out, np.ndarray):
            raise TypeError(f"out must be a NumPy array, not {type(out).__name__}")
        if out.dtype != dtype or out.ndim != 2 or out.shape[1] != columns:
            raise ValueError(f"out must be a {np.dtype(dtype).name} array of shape (frames, {columns}), "
                             f"not {out.dtype.name} {out.shape}")
        if not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError("out must be C-contiguous and writeable")

    def _read_new(self, frames, dtype, read=None, columns=None):
        capacity = self._frames_left() + 1
        if frames != -1:
            capacity = min(capacity, frames)
        columns = columns or (self._width if dtype == np.int32 else len(self.signals))
        data = np.empty((capacity, columns), dtype)
        read = read or (self._read_raw_into if dtype == np.int32 else self._read_physical)
        done = read(data, capacity)
        if done < capacity or done == frames:
            return data[:done]
        # The file held more than its size said a moment ago.
        parts = [data]
        while frames == -1 or done < frames:
            want = _READ_BLOCK if frames == -1 else min(_READ_BLOCK, frames - done)
            more = np.empty((want, columns), dtype)
            got = read(more, want)
            parts.append(more[:got])
            done += got
            if got < want:
                break
        return np.concatenate(parts)

    def blocks(self, blocksize, overlap=0, frames=-1, raw=False):
        """Yields arrays of blocksize frames from the position on, each
        starting blocksize - overlap frames after the one before; the last
        may be shorter. ``frames`` limits the frames read (-1: to the end)."""
        blocksize = _index(blocksize, "blocksize")
        overlap = _index(overlap, "overlap")
        frames = _index(frames, "frames")
        if blocksize < 1:
            raise ValueError(f"blocksize must be at least 1, not {blocksize}")
        if not 0 <= overlap < blocksize:
            raise ValueError(f"overlap must be at least 0 and below blocksize ({blocksize}), not {overlap}")
        if frames < -1:
            raise ValueError(f"frames must be -1 (to the end) or a count of at least 0, not {frames}")
        self._check()
        return self._blocks(blocksize, overlap, frames, raw)

    def _blocks(self, blocksize, overlap, frames, raw):
        left = frames
        kept = None
        while left != 0:
            want = blocksize if kept is None else blocksize - overlap
            if left > 0:
                want = min(want, left)
            new = self.read(want, raw=raw)
            if left > 0:
                left -= len(new)
            if len(new) == 0:
                return
            block = new if kept is None else np.concatenate([kept, new])
            yield block
            if len(new) < want:
                return
            if overlap:
                kept = block[len(block) - overlap:].copy()

    # ---- annotations ---------------------------------------------------

    def _load_annotations(self):
        """Opens the annotation file afresh as the process-wide stream (for
        the amplitude measurement); False when there is none."""
        if self.annotation_file is None:
            return False
        if not lib.TAVOLoadAnnotation(encode(self.annotation_file, "annotation path"), self._header):
            if not os.path.isfile(self.annotation_file):
                raise RecordNotFound(self.annotation_file, "no such annotation file")
            raise InvalidRecord(self.annotation_file, library_reason(
                self.annotation_file, "the library cannot read its first word (an empty file?)"))
        return True

    def _open_annotations(self):
        """A handle of its own on the annotation file, or None when there is none."""
        if self.annotation_file is None:
            return None
        handle = lib.TAVOOpenAnnotations(encode(self.annotation_file, "annotation path"), self._header)
        if not handle:
            if not os.path.isfile(self.annotation_file):
                raise RecordNotFound(self.annotation_file, "no such annotation file")
            raise InvalidRecord(self.annotation_file, library_reason(self.annotation_file,
                                                                     "the library cannot open it"))
        return handle

    def _failed(self, count):
        return InvalidRecord(self.annotation_file, library_reason(self.annotation_file, "cannot be read") +
                             f", after {count} annotations")

    def annotations(self):
        """Every annotation, as a structured array (time, code, subtype, channel, number, aux).

        Read in blocks through a handle of the call's own. An empty array
        when the record has no annotation file.
        """
        with self._lock:
            self._check()
            handle = self._open_annotations()
        if handle is None:
            return np.empty(0, ANNOTATION_DTYPE)
        try:
            # Every annotation takes at least one word of the file.
            capacity = os.path.getsize(self.annotation_file) // 2 + 1
            records = np.empty(capacity, ANNOTATION_DTYPE)
            count = 0
            while count < capacity:
                got = lib.TAVOReadAnnotations(handle, records.ctypes.data + count * ANNOTATION_DTYPE.itemsize,
                                              min(capacity - count, 2**31 - 1))
                if got < 0:
                    raise self._failed(count)
                if got == 0:
                    break
                count += got
        finally:
            lib.TAVOCloseAnnotations(handle)
        records.resize(count, refcheck=False)
        return records

    def iter_annotations(self):
        """Yields the annotations one by one, as :class:`Annotation` tuples.

        The same records as :meth:`annotations`, read in blocks through a
        handle of the iterator's own, closed when it ends. A file cut
        inside an annotation raises after the whole annotations before it.
        """
        self._check()
        return self._iter_annotations()

    def _iter_annotations(self):
        with self._lock:
            self._check()
            handle = self._open_annotations()
        if handle is None:
            return
        try:
            block = np.empty(_ANNOTATION_BLOCK, ANNOTATION_DTYPE)
            delivered = 0
            while True:
                got = lib.TAVOReadAnnotations(handle, block.ctypes.data, _ANNOTATION_BLOCK)
                if got < 0:
                    # A failed block delivers nothing: the whole annotations
                    # before the failure come one at a time.
                    error = self._failed(delivered)
                    yield from self._whole_before_failure(handle, delivered)
                    raise error
                for item in block[:got].tolist():
                    self._check()
                    yield Annotation._make(item)
                delivered += got
                if got == 0:
                    return
        finally:
            lib.TAVOCloseAnnotations(handle)

    def _whole_before_failure(self, handle, delivered):
        if not lib.TAVORewindAnnotations(handle):
            return
        one = np.empty(1, ANNOTATION_DTYPE)
        count = 0
        while lib.TAVOReadAnnotations(handle, one.ctypes.data, 1) == 1:
            count += 1
            if count > delivered:
                self._check()
                yield Annotation._make(one.tolist()[0])

    # ---- MNE-Python ----------------------------------------------------

    def to_mne(self, verbose="error"):
        """The whole record as an ``mne.io.RawArray``, the read position kept.

        Channel names are the signals' descriptions ("signal i" where one
        has none, a number added where two are alike); a signal whose units
        are a voltage is given in volts as an ECG channel, any other as it
        is, a miscellaneous one. The annotations become ``mne.Annotations``
        at their times, with their codes as descriptions.
        """
        try:
            import mne
        except ImportError:
            raise ImportError("Record.to_mne needs MNE-Python (Debian: python3-mne)") from None
        with self._lock:
            self._check()
            position = self._position
            try:
                values = self.read(start=0)
            finally:
                self._seek_frame(position)
            times = self.annotations()
        scales = [_VOLTS_PER_UNIT.get(s.units) for s in self.signals]
        data = np.stack([values[:, i] * (scale or 1.0) for i, scale in enumerate(scales)])
        types = ["ecg" if scale else "misc" for scale in scales]
        info = mne.create_info(_channel_names(self.signals), float(self.frequency), types)
        raw = mne.io.RawArray(data, info, verbose=verbose)
        raw.set_annotations(mne.Annotations(times["time"] / self.frequency, np.zeros(len(times)),
                                            [str(code) for code in times["code"]]))
        return raw

    # ---- analysis ------------------------------------------------------

    def amplitudes(self):
        """Each signal's typical amplitude in ADC units, as the library measures it.

        Peak-to-peak at annotated beats when the record has an annotation
        file (this moves the process-wide annotation stream), RMS windows
        from the record's start otherwise. The read position is kept.
        """
        with process_lock, self._lock:
            self._check()
            try:
                self._load_annotations()
            except TavoError:
                pass  # an unreadable annotation file only selects the RMS windows, as the library does
            return self._measure_from_start()

    def _measure_from_start(self):
        position = self._position
        self._seek_frame(0)
        try:
            return self._measure()
        finally:
            self._seek_frame(position)

    def _measure(self):
        from ._reports import AmplitudeReport
        report = AmplitudeReport()
        if not lib.TAVOMeasureAmplitudes(self._header, ctypes.addressof(report)):
            raise InvalidRecord(self.path, library_reason(self.path, "the library measured no amplitudes"))
        count = report.signalCount
        measured, slots = (report.signals[0].measured, report.signals[0].slots) if count else (0, 0)
        if measured < slots:
            what = "measured beats" if report.method == 1 else "whole windows of 360 frames"
            warnings.warn(f"{self.path}: the amplitude comes from {measured} {what}, fewer than {slots}; the "
                          f"library's trimmed mean counts the other {slots - measured} as zeros", TavoWarning,
                          stacklevel=4)
        return np.array([report.signals[i].amplitude for i in range(count)])

def read(path, frames=-1, start=None, raw=False):
    """The record's frames in one call: ``Record(path).read(frames, start, raw)``."""
    with Record(path) as record:
        return record.read(frames, start=start, raw=raw)


def amplitudes(path):
    """Each signal's typical amplitude in ADC units: ``Record(path).amplitudes()``."""
    with Record(path) as record:
        return record.amplitudes()
