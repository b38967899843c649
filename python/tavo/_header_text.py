"""The texts of a header file's signal lines that the boundary shortens.

The library keeps one character of a signal's units and 15 of its
description. The full texts are read here from the header file, by the
rule the command-line host follows too: whole lines; after the record
line, comment lines ('#') skipped and lines whose file name lacks ".dat"
passed over, up to as many lines as the record declares (and 36). The
units are the text after the '/' of the gain field, the description the
rest of the line after the eighth field, blanks trimmed.
"""
import re

_SEPARATORS = b" \t\r\n"
_BLANKS = b" \t\r\n\v\f"
_MAX_SIGNALS = 36


def _token(line, at):
    """The next token from position at, and the position just after it."""
    while at < len(line) and line[at] in _SEPARATORS:
        at += 1
    end = at
    while end < len(line) and line[end] not in _SEPARATORS:
        end += 1
    return line[at:end], end


def _leading_integer(token):
    match = re.match(rb"[+-]?\d+", token)
    return int(match.group(0)) if match else 0


def _signal_line(line):
    """(file name, units, description) of one signal line."""
    file_name, at = _token(line, 0)
    _, at = _token(line, at)  # format
    gain, at = _token(line, at)
    units = gain.split(b"/", 1)[1] if b"/" in gain else b""
    for _ in range(4, 9):
        if at >= len(line):
            break
        _, at = _token(line, at)
    description = line[at + 1:].strip(_BLANKS) if at < len(line) else b""
    return file_name, units, description


def signal_texts(data):
    """(declared signals, [(file name, units, description) bytes of each
    signal line], lines passed over for want of ".dat")."""
    lines = data.split(b"\n")
    if len(lines) > 1 and not lines[-1]:
        lines.pop()  # the end of the last line, not a line
    first, at = _token(lines[0], 0)
    count, _ = _token(lines[0], at)
    declared = _leading_integer(count) if first else 0
    texts, skipped = [], 0
    for line in lines[1:]:
        if len(texts) >= min(declared, _MAX_SIGNALS):
            break
        if line.startswith(b"#"):
            continue
        text = _signal_line(line)
        if b".dat" in text[0]:
            texts.append(text)
        else:
            skipped += 1
    return declared, texts, skipped
