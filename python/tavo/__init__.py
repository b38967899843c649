"""tavo: physiological signal records as NumPy arrays.

A record is a header file (.hea), a signal file (.dat) and, optionally, an
annotation file (.atr) that share one name. :class:`Record` opens one;
:func:`read` gives its frames in one call. Amplitudes, the noise stress
test and the conversions of AHA text and EDF files are the library's own,
called through its C boundary.
"""
from ._errors import ConversionFailed, InvalidRecord, RecordNotFound, StressTestFailed, TavoError, TavoWarning
from ._library import ANNOTATION_DTYPE
from ._library import path as library_path
from ._record import Annotation, Record, Signal, amplitudes, read
from ._stress import noise_stress_test
from ._convert import convert_aha, convert_edf

__version__ = "1.1.0"

__all__ = [
    "ANNOTATION_DTYPE", "Annotation", "ConversionFailed", "InvalidRecord", "Record", "RecordNotFound", "Signal",
    "StressTestFailed", "TavoError", "TavoWarning", "amplitudes", "convert_aha", "convert_edf", "library_path",
    "noise_stress_test", "read",
]
