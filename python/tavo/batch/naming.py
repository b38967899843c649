"""Names of batch outputs: run directories and record names.

A stress-test run is named ``<clean>_<noise>_<ratio>``. The two record names
are escaped so that the underscore only ever separates the three parts, which
makes the mapping from runs to names one-to-one; the ratio is written with a
sign letter and a zero-padded magnitude, so that names sort by clean record,
noise record, then sign and size of the ratio.
"""
import decimal
import hashlib
import math

_SAFE = frozenset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-")
_RECORD_CHARACTERS = _SAFE | {"_"}
RECORD_NAME_MAX = 15
_RATIO_TOKEN_MAX = 32


def escape(name):
    """``name`` with every character outside letters, digits and '-' written as
    %XX per UTF-8 byte ('%', '_' and '.' included)."""
    out = []
    for character in name:
        if character in _SAFE:
            out.append(character)
        else:
            out.extend("%%%02X" % byte for byte in character.encode("utf-8", "surrogateescape"))
    return "".join(out)


def check_ratio(snr):
    """The ratio as a float; ValueError when it is not a finite number or too
    long to be named."""
    not_a_ratio = f'"{snr}" is not a ratio: give a number of decibels, such as 6 or -1.5'
    if isinstance(snr, bool):
        raise ValueError(not_a_ratio)
    try:
        value = float(snr)
    except (TypeError, ValueError):
        raise ValueError(not_a_ratio) from None
    if not math.isfinite(value):
        raise ValueError(f"the ratio {snr!r} is not a finite number")
    if len(ratio_token(value)) > _RATIO_TOKEN_MAX:
        raise ValueError(f"the ratio {snr!r} has too many digits to name its runs")
    return value + 0.0  # -0.0 becomes 0.0: one ratio, one name


def ratio_token(snr):
    """'p006' for 6 dB, 'm012' for -12 dB, 'p001.5' for 1.5 dB: the exact
    shortest decimal of the ratio, integer part padded to three digits."""
    magnitude = decimal.Decimal(repr(abs(float(snr))))
    text = format(magnitude, "f")
    whole, _, fraction = text.partition(".")
    fraction = fraction.rstrip("0")
    token = whole.zfill(3) + ("." + fraction if fraction else "")
    return ("m" if snr < 0 else "p") + token


def run_name(clean, noise, snr):
    return f"{escape(clean)}_{escape(noise)}_{ratio_token(snr)}"


def output_record_name(stem):
    """A record name for an output made from an input named ``stem``: the stem
    itself when it is a usable record name (1 to 15 letters, digits, '-' or
    '_'); otherwise its first 8 usable characters, '-' and 6 hex digits of a
    hash of the whole stem, so that long names that share a beginning stay
    apart."""
    if 0 < len(stem) <= RECORD_NAME_MAX and all(c in _RECORD_CHARACTERS for c in stem):
        return stem
    head = "".join(c if c in _RECORD_CHARACTERS else "_" for c in stem)[:8]
    digest = hashlib.sha256(stem.encode("utf-8", "surrogateescape")).hexdigest()[:6]
    return f"{head}-{digest}"
