"""Loading the shared library and declaring its exports for ctypes.

The library is looked for, in this order: the file named by the
environment variable TAVO_LIBRARY (nothing else is tried when it is set);
a library shipped inside this package; the installed library, found by the
system's own search or, where the loader's cache does not know it yet, by
its path under the environment's prefix and /usr/local. Windows loads tavo.dll the same way: every export uses
the C calling convention, so ctypes.CDLL serves both.
"""
import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path

import numpy as np

from . import _reports

if os.name == "nt":
    _NAMES = ("tavo.dll",)
else:
    # The versioned name is what an installed library answers to; the bare
    # one is a build tree's or a development install's.
    _NAMES = ("libtavo.so.1", "libtavo.so")


class SignalSpec(ctypes.Structure):
    _pack_ = 4
    _fields_ = [
        ("fileName", ctypes.c_char * 256),
        ("format", ctypes.c_int32),
        ("samplesPerFrame", ctypes.c_int32),
        ("skew", ctypes.c_int32),
        ("byteOffset", ctypes.c_int32),
        ("gain", ctypes.c_double),
        ("baseline", ctypes.c_int32),
        ("units", ctypes.c_char),
        ("adcResolution", ctypes.c_int32),
        ("adcZero", ctypes.c_int32),
        ("initialValue", ctypes.c_int32),
        ("checksum", ctypes.c_int32),
        ("blockSize", ctypes.c_int32),
        ("description", ctypes.c_char * 16),
    ]


class RecordHeader(ctypes.Structure):
    _pack_ = 4
    _fields_ = [
        ("recordName", ctypes.c_char * 256),
        ("reserved0", ctypes.c_int32),
        ("signalCount", ctypes.c_int32),
        ("frequency", ctypes.c_int32),
        ("reserved1", ctypes.c_int32),
        ("reserved2", ctypes.c_int32),
        ("sampleCount", ctypes.c_int32),
        ("baseTime", ctypes.c_char * 16),
        ("baseDate", ctypes.c_char * 16),
        ("signalFile", ctypes.c_int64),
        ("pendingSample", ctypes.c_uint16),
        ("hasPendingSample", ctypes.c_uint8),
        ("annotationFile", ctypes.c_int64),
        ("reserved3", ctypes.c_uint8 * 12),
        ("signals", SignalSpec * 36),
    ]


class AnnotationRecord(ctypes.Structure):
    # Natural alignment, as the boundary lays it out.
    _fields_ = [
        ("time", ctypes.c_int32),
        ("code", ctypes.c_uint8),
        ("subtype", ctypes.c_int16),
        ("channel", ctypes.c_int16),
        ("number", ctypes.c_int16),
        ("aux", ctypes.c_char * 32),
    ]


# The boundary's layout: size and field offsets of each record.
LAYOUT = {
    SignalSpec: (324, {"fileName": 0, "format": 256, "samplesPerFrame": 260, "skew": 264, "byteOffset": 268,
                       "gain": 272, "baseline": 280, "units": 284, "adcResolution": 288, "adcZero": 292,
                       "initialValue": 296, "checksum": 300, "blockSize": 304, "description": 308}),
    RecordHeader: (12008, {"recordName": 0, "reserved0": 256, "signalCount": 260, "frequency": 264,
                           "reserved1": 268, "reserved2": 272, "sampleCount": 276, "baseTime": 280,
                           "baseDate": 296, "signalFile": 312, "pendingSample": 320, "hasPendingSample": 322,
                           "annotationFile": 324, "reserved3": 332, "signals": 344}),
    AnnotationRecord: (44, {"time": 0, "code": 4, "subtype": 6, "channel": 8, "number": 10, "aux": 12}),
}


def layout_errors(layout=None):
    """Every difference between the ctypes declarations and the boundary's
    layout (``layout``: structure -> (size, field offsets); LAYOUT's by default)."""
    errors = []
    for struct, (size, offsets) in (LAYOUT if layout is None else layout).items():
        if ctypes.sizeof(struct) != size:
            errors.append(f"{struct.__name__} is {ctypes.sizeof(struct)} bytes, not {size}")
        for field, offset in offsets.items():
            actual = getattr(struct, field).offset
            if actual != offset:
                errors.append(f"{struct.__name__}.{field} at {actual}, not {offset}")
    return errors


_errors = layout_errors() + layout_errors(_reports.LAYOUT)
if _errors:
    raise ImportError("tavo: the record declarations do not match the library's layout: " + "; ".join(_errors))

# Annotations as NumPy sees them: the boundary's own layout, so that the
# library fills an array of them directly.
ANNOTATION_DTYPE = np.dtype({
    "names": ["time", "code", "subtype", "channel", "number", "aux"],
    "formats": ["<i4", "u1", "<i2", "<i2", "<i2", "S32"],
    "offsets": [0, 4, 6, 8, 10, 12],
    "itemsize": 44,
})

_header_p = ctypes.POINTER(RecordHeader)
_double_p = ctypes.POINTER(ctypes.c_double)
_int32_p = ctypes.POINTER(ctypes.c_int32)
_char_p = ctypes.c_char_p
_void_p = ctypes.c_void_p
# A wide path: NUL-terminated UTF-16 code units (TAVOChar16).
_wide_p = ctypes.POINTER(ctypes.c_uint16)

_SIGNATURES = {
    "TAVOReadHeader": (_header_p, [_char_p]),
    "TAVOFreeHeader": (None, [_header_p]),
    "TAVOLoadSignal": (ctypes.c_uint8, [_char_p, _header_p]),
    "TAVONextSample": (ctypes.c_int32, [_header_p, _void_p, ctypes.c_int32]),
    "TAVOSeek": (ctypes.c_uint8, [_header_p, ctypes.c_int32]),
    "TAVOLoadAnnotation": (ctypes.c_uint8, [_char_p, _header_p]),
    "TAVONextAnnotation": (ctypes.c_uint8, [_header_p, ctypes.POINTER(AnnotationRecord)]),
    "TAVOAnnotationSeekBegin": (None, [_header_p]),
    "TAVOSignalAmplitude": (_double_p, [_header_p, _int32_p]),
    "TAVOSignalAmplitudeEx": (_double_p, [_char_p, _int32_p]),
    "TAVOMemFree": (None, [_void_p]),
    "TAVONoiseTest": (ctypes.c_uint8, [_char_p, _char_p, _char_p, ctypes.c_int32]),
    "TAVONoiseTestExSetSignal": (None, [_char_p]),
    "TAVONoiseTestExAddNoise": (None, [_char_p, ctypes.c_double]),
    "TAVONoiseTestExResetNoise": (None, []),
    "TAVONoiseTestExOutput": (ctypes.c_uint8, [_char_p]),
    "TAVOConvertAHA": (ctypes.c_uint8, [_char_p, _char_p]),
    "TAVOConvertEDF": (ctypes.c_uint8, [_char_p, _char_p]),
    "TAVOVersion": (_char_p, []),
    "TAVOLastError": (_char_p, []),
    "TAVOMeasureAmplitudes": (ctypes.c_uint8, [_header_p, _void_p]),
    "TAVOMeasureAmplitudesEx": (ctypes.c_uint8, [_char_p, _void_p]),
    "TAVORunStressTest": (ctypes.POINTER(_reports.StressReport), [ctypes.POINTER(_reports.StressRequest)]),
    "TAVOFreeStressReport": (None, [ctypes.POINTER(_reports.StressReport)]),
    "TAVOReadHeaderW": (_header_p, [_wide_p]),
    "TAVOLoadSignalW": (ctypes.c_uint8, [_wide_p, _header_p]),
    "TAVOLoadAnnotationW": (ctypes.c_uint8, [_wide_p, _header_p]),
    "TAVOSignalAmplitudeExW": (_double_p, [_wide_p, _int32_p]),
    "TAVONoiseTestW": (ctypes.c_uint8, [_wide_p, _wide_p, _wide_p, ctypes.c_int32]),
    "TAVONoiseTestExSetSignalW": (None, [_wide_p]),
    "TAVONoiseTestExAddNoiseW": (None, [_wide_p, ctypes.c_double]),
    "TAVONoiseTestExOutputW": (ctypes.c_uint8, [_wide_p]),
    "TAVOConvertAHAW": (ctypes.c_uint8, [_wide_p, _wide_p]),
    "TAVOConvertEDFW": (ctypes.c_uint8, [_wide_p, _wide_p]),
    "TAVOReadSamples": (ctypes.c_int32, [_header_p, _void_p, ctypes.c_int32]),
    "TAVOReadPhysicalSamples": (ctypes.c_int32, [_header_p, _void_p, ctypes.c_int32]),
    "TAVOSeekFrame": (ctypes.c_uint8, [_header_p, ctypes.c_int32]),
    "TAVOTellFrame": (ctypes.c_int32, [_header_p]),
    "TAVOOpenAnnotations": (_void_p, [_char_p, _header_p]),
    "TAVOReadAnnotations": (ctypes.c_int32, [_void_p, _void_p, ctypes.c_int32]),
    "TAVORewindAnnotations": (ctypes.c_uint8, [_void_p]),
    "TAVOCloseAnnotations": (None, [_void_p]),
    "TAVOMeasureAmplitudesExW": (ctypes.c_uint8, [_wide_p, _void_p]),
    "TAVOOpenAnnotationsW": (_void_p, [_wide_p, _header_p]),
    "TAVORunStressTestW": (_void_p, [_void_p]),
}


def _candidates():
    explicit = os.environ.get("TAVO_LIBRARY")
    if explicit:
        return [explicit], True
    here = Path(__file__).resolve().parent
    found = [str(here / name) for name in _NAMES if (here / name).is_file()]
    found += list(_NAMES)
    located = ctypes.util.find_library("tavo")
    if located:
        found.append(located)
    # An installed library that the loader's cache does not know yet (make
    # install without ldconfig): by its path under the usual prefixes.
    for prefix in dict.fromkeys((sys.prefix, sys.base_prefix, "/usr/local")):
        found += [os.path.join(prefix, "lib", name) for name in _NAMES if os.path.isfile(os.path.join(prefix, "lib", name))]
    return found, False


def _load():
    candidates, explicit = _candidates()
    failures = []
    for candidate in candidates:
        try:
            library = ctypes.CDLL(candidate)
        except OSError as error:
            failures.append(f"{candidate}: {error}")
            continue
        missing = [name for name in _SIGNATURES if not hasattr(library, name)]
        if missing:
            failures.append(f"{candidate}: lacks {', '.join(missing)}")
            continue
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(library, name)
            function.restype = restype
            function.argtypes = argtypes
        return library, candidate
    origin = "TAVO_LIBRARY names" if explicit else "looked for"
    raise ImportError(f"tavo: cannot load the shared library ({origin}: {'; '.join(failures)})")


lib, path = _load()


def library_reason(path, fallback):
    """Why the library's last call in this thread failed, as it says it
    (without the file name it begins with when that is path's), or
    fallback when it gives no reason."""
    text = lib.TAVOLastError()
    reason = text.decode("utf-8", "replace") if text else ""
    if not reason:
        return fallback
    for name in {os.fsdecode(path), os.path.basename(os.fsdecode(path))}:
        if name and reason.startswith(name + ": "):
            return reason[len(name) + 2:]
    return reason


# The library keeps two things process-wide: the annotation stream of the
# amplitude measurement and the stress test's configuration. Every use of
# either holds this lock, so that threads of one process take turns.
process_lock = threading.RLock()

