"""The texts of a header file's signal lines that the boundary shortens.

The library keeps one character of a signal's units and 15 of its
description. The full texts are read here from the header file, line by
line as the library takes its lines: pieces of at most 255 characters,
comment lines skipped, lines whose file name lacks ".dat" passed over, at
most as many lines as the record declares (and 36).
"""
_SEPARATORS = b" \t\n\r"
_LINE_PIECE = 255
_MAX_SIGNALS = 36


def _pieces(data):
    """The header's lines as the library reads them (line ends kept)."""
    at = 0
    while at < len(data):
        end = data.find(b"\n", at, at + _LINE_PIECE)
        stop = end + 1 if end >= 0 else min(at + _LINE_PIECE, len(data))
        yield data[at:stop].split(b"\0", 1)[0]
        at = stop


def _tokens(line, count):
    """Up to count tokens, and the position just after the last one's separator."""
    tokens, at = [], 0
    while len(tokens) < count:
        while at < len(line) and line[at] in _SEPARATORS:
            at += 1
        if at >= len(line):
            return tokens, None
        end = at
        while end < len(line) and line[end] not in _SEPARATORS:
            end += 1
        tokens.append(line[at:end])
        if end >= len(line):
            return tokens, None
        at = end + 1
    return tokens, at


def _description(line, at):
    if at is None:
        return b""
    rest = line[at:].lstrip(b"\r\n")
    for stop, char in enumerate(rest):
        if char in b"\r\n":
            rest = rest[:stop]
            break
    return rest.rstrip(b" \t\n\v\f\r")


def signal_texts(data):
    """(units, description) bytes of each signal line the library accepts."""
    pieces = _pieces(data)
    record_line = next(pieces, b"")
    tokens, _ = _tokens(record_line, 2)
    declared = int(tokens[1]) if len(tokens) == 2 and tokens[1].lstrip(b"+-").isdigit() else 0
    texts = []
    for line in pieces:
        if len(texts) >= min(declared, _MAX_SIGNALS):
            break
        if line.startswith(b"#"):
            continue
        tokens, at = _tokens(line, 8)
        if not tokens or b".dat" not in tokens[0][:255]:
            continue
        units = b""
        if len(tokens) >= 3 and b"/" in tokens[2]:
            units = tokens[2].split(b"/", 1)[1]
        texts.append((units, _description(line, at) if len(tokens) == 8 else b""))
    return texts
