"""AHA text and EDF files converted into records by the library."""
import os

from ._errors import ConversionFailed, RecordNotFound
from ._library import lib
from ._paths import PATH_MAX_BYTES, commit, decode, encode, readable_name, refuse_inputs, staging


def _record_name(data):
    """The record name that the library gives a converted file: the file name's
    first 15 characters, cut at their last dot."""
    name = os.path.basename(data)[:15]
    return name[:name.rfind(b".")] if b"." in name else name


def _convert(kind, function, extension, expected, path, out_dir):
    text = os.fsdecode(os.fspath(path))
    data = encode(path, "input path")
    out_dir = os.fsdecode(os.fspath(out_dir))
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
    with staging(out_dir, ConversionFailed) as folder:
        target = encode(folder, "output directory")
        if len(target) + 1 + len(name) + 4 > PATH_MAX_BYTES:
            raise ValueError(f"{out_dir}: the output paths would pass the {PATH_MAX_BYTES} bytes "
                             "that the library takes")
        if not function(data, target):
            raise ConversionFailed(text, f"the library did not convert it ({function.__name__} gave 0): "
                                         f"not a valid {kind} file (expected {expected})")
        if not all(os.path.isfile(os.path.join(folder, file)) for file in files):
            raise ConversionFailed(text, "the library reported a conversion but wrote no record")
        commit(folder, out_dir, files, ConversionFailed)
    return os.path.join(out_dir, files[1])


def convert_aha(path, out_dir):
    """Converts an AHA text file (NAME.txt) into the record NAME in out_dir;
    returns the path of its header file."""
    return _convert("AHA text", lib.TAVOConvertAHA, ".txt",
                    'every line two integers and a quoted label, such as 12,-7,"N"', path, out_dir)


def convert_edf(path, out_dir):
    """Converts an EDF file (NAME.edf) into the record NAME in out_dir;
    returns the path of its header file."""
    return _convert("EDF", lib.TAVOConvertEDF, ".edf", "an EDF header (version 0) and its data records",
                    path, out_dir)
