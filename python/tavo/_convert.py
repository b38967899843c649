"""AHA text and EDF files converted into records by the library.

The library converts what a file holds, also when that falls short of what
the file promises; such input is refused here before anything is written
(an empty file, an EDF file with fewer data records than its header
declares), and what the format drops is warned about.
"""
import os
import re
import warnings

from ._errors import ConversionFailed, RecordNotFound, TavoWarning
from ._library import lib, library_reason
from ._paths import commit, decode, encode, readable_name, refuse_inputs, staging
from ._record import Record


def _record_name(data):
    """The record name that the library gives a converted file: the file name's
    first 15 characters, cut at their last dot."""
    name = os.path.basename(data)[:15]
    return name[:name.rfind(b".")] if b"." in name else name


def _check_aha(text):
    size = os.path.getsize(text)
    if size == 0:
        raise ConversionFailed(text, "the file is empty, so there is no record to write")
    with open(text, "rb") as file:
        file.seek(size - 1)
        last = file.read(1)
    if last not in (b"\n", b"\r"):
        warnings.warn(f"{text}: the last line has no line end; the AHA text format drops such a line, "
                      "so it is not converted", TavoWarning, stacklevel=4)


def _leading_integer(field):
    """A header field's number as the library reads it: after blanks, a sign
    and digits up to the first other character; 0 without digits."""
    match = re.match(rb"\s*([+-]?\d+)", field)
    return int(match.group(1)) if match else 0


def _edf_counts(text):
    """(data records declared, bytes of a data record, bytes after the header),
    or None where the header is cut short or malformed (the library refuses it)."""
    size = os.path.getsize(text)
    with open(text, "rb") as file:
        fixed = file.read(256)
        if len(fixed) < 256:
            return None
        signals = _leading_integer(fixed[252:256])
        if not 1 <= signals <= 4096:
            return None
        file.seek(256 + signals * 216)  # each signal's samples per data record
        fields = file.read(signals * 8)
    if len(fields) < signals * 8:
        return None
    record_bytes = sum(2 * max(0, _leading_integer(fields[k:k + 8])) for k in range(0, len(fields), 8))
    data_bytes = size - 256 * (signals + 1)
    if record_bytes <= 0 or data_bytes < 0:
        return None
    return _leading_integer(fixed[236:244]), record_bytes, data_bytes


def _check_edf(text):
    counts = _edf_counts(text)
    if counts is None:
        return
    declared, record_bytes, data_bytes = counts
    whole, rest = divmod(data_bytes, record_bytes)
    held = f"{whole} data record{'' if whole == 1 else 's'}" + (" and part of one more" if rest else "")
    if declared < 0:
        raise ConversionFailed(text, f"its header gives the number of data records as {declared} (not known); "
                                     f"the record would declare a negative length, so none is written "
                                     f"(the file holds {held})")
    if whole < declared:
        raise ConversionFailed(text, f"holds {held}, fewer than the {declared} its header declares; "
                                     "no record is written")
    if declared == 0:
        raise ConversionFailed(text, "holds no data records, so there is no record to write")
    if whole > declared or rest:
        warnings.warn(f"{text}: holds {held}, more than the {declared} its header declares; the record takes "
                      f"the {whole} whole data record{'' if whole == 1 else 's'}", TavoWarning, stacklevel=4)


def _check_written(text, header, final):
    """Refuses a written record without frames; warns where its signal file
    holds fewer frames than its header declares."""
    with Record(header) as record:
        declared, held = record.frames, record._frames_held()
    if declared == 0:
        raise ConversionFailed(text, "holds no sample that the format keeps, so there is no record to write")
    if held < declared:
        warnings.warn(f"{final}: declares {declared} frames, but the converted signal file holds {held}",
                      TavoWarning, stacklevel=4)


def _convert(kind, check, function, extension, expected, path, out_dir):
    text = os.fsdecode(os.fspath(path))
    data = encode(path, "input path")
    out_dir = os.fsdecode(os.fspath(out_dir))
    if os.path.isdir(text):
        raise ConversionFailed(text, f"is a directory, not an {kind} file")
    if not os.path.isfile(text):
        raise RecordNotFound(text, "no such file")
    if not text.endswith(extension):
        raise ConversionFailed(text, f"the name of an {kind} file must end in {extension} (case matters)")
    name = _record_name(data)
    if not readable_name(name):
        raise ConversionFailed(text, f"the file name gives the record name {decode(name)!r}, which a header "
                                     "cannot hold (it must not be empty, hold a blank or begin with '#')")
    files = [decode(name) + ".dat", decode(name) + ".hea"]
    refuse_inputs([os.path.join(out_dir, file) for file in files], [text], ConversionFailed)
    check(text)
    with staging(out_dir, ConversionFailed) as folder:
        target = encode(folder, "output directory")
        if not function(data, target):
            raise ConversionFailed(text, library_reason(text, f"the library did not convert it ({function.__name__} "
                                                              f"gave 0): not a valid {kind} file (expected {expected})"))
        if not all(os.path.isfile(os.path.join(folder, file)) for file in files):
            raise ConversionFailed(text, "the library reported a conversion but wrote no record")
        _check_written(text, os.path.join(folder, files[1]), os.path.join(out_dir, files[1]))
        commit(folder, out_dir, files, ConversionFailed)
    return os.path.join(out_dir, files[1])


def convert_aha(path, out_dir):
    """Converts an AHA text file (NAME.txt) into the record NAME in out_dir;
    returns the path of its header file."""
    return _convert("AHA text", _check_aha, lib.TAVOConvertAHA, ".txt",
                    'every line two integers and a quoted label, such as 12,-7,"N"', path, out_dir)


def convert_edf(path, out_dir):
    """Converts an EDF file (NAME.edf) into the record NAME in out_dir;
    returns the path of its header file."""
    return _convert("EDF", _check_edf, lib.TAVOConvertEDF, ".edf", "an EDF header (version 0) and its data records",
                    path, out_dir)
