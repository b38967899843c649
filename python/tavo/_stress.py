"""The noise stress test: one call of the library (TAVORunStressTest) on\nvalues, with no process-wide state, and its report."""
import math
import numbers
import ctypes
import os
import warnings

from ._errors import StressTestFailed, TavoWarning
from ._library import lib
from ._paths import commit, encode, readable_name, refuse_inputs, staging
from ._record import Record
from ._reports import MAX_SIGNALS, MEASUREMENT_SLOTS, METHODS, NoiseInput, StressRequest

# The trimmed mean leaves out this many measurements at each end.
TRIMMED_SLOTS = 15


def _noise_pairs(noises):
    pairs = []
    for item in noises:
        if isinstance(item, (str, bytes, os.PathLike)) or not hasattr(item, "__len__") or len(item) != 2:
            raise TypeError(f"each noise is a (path, snr_db) pair, not {item!r}")
        path, snr = item
        if not isinstance(snr, numbers.Real) or isinstance(snr, bool):
            raise TypeError(f"{path}: the signal-to-noise ratio must be a number of decibels, not {snr!r}")
        if not math.isfinite(snr):
            raise ValueError(f"{path}: the signal-to-noise ratio must be finite, not {snr}")
        pairs.append((path, float(snr)))
    if not pairs:
        raise ValueError("the stress test needs at least one noise record")
    return pairs


def _output_name(output):
    text = os.fsdecode(os.fspath(output))
    directory, name = os.path.split(text)
    data = encode(name, "output record name") if name else b""
    if not 1 <= len(data) <= 15 or b"." in data or not readable_name(data):
        raise ValueError(f"{text}: the output record's name must have 1 to 15 characters, no dot, no blank "
                         "and no leading '#'")
    return text, directory or ".", name


class _Input:
    """What the stress test needs of an input record, read with the record
    open; the files of it that an output may not replace go into inputs."""

    def __init__(self, path, inputs, annotations):
        with Record(path) as record:
            self.path, self.name, self.signal_file = record.path, record.name, record.signal_file
            inputs += [record.path, record.signal_file]
            if annotations:
                inputs.append(record.annotation_file)


def _measures(report):
    return [
        {"amplitude": m.amplitude, "measured": m.measured, "passed_over": m.passedOver}
        for m in report.signals[: max(0, min(report.signalCount, MAX_SIGNALS))]
    ]


def _amplitudes_of(report):
    return {"method": METHODS.get(report.method, report.method), "signals": _measures(report)}


def run_stress_test(clean, noises, output):
    """Runs one stress test of the clean record (header path) with the
    ``noises`` ((header path, snr) pairs) into the record ``output``. Gives
    the report as plain data: result (0 done) and error, the clean record's
    amplitudes, frequency, frames written, output format, clipped samples per
    signal, each noise's amplitudes, scales, frequency, frames and restarts,
    and the segments [start, end, noise on]."""
    encoded = [os.fsencode(path) for path, _ in noises]
    inputs = (NoiseInput * len(noises))(*[NoiseInput(p, float(snr)) for p, (_, snr) in zip(encoded, noises)])
    request = StressRequest(os.fsencode(clean), os.fsencode(output), inputs, len(noises))
    pointer = lib.TAVORunStressTest(ctypes.byref(request))
    if not pointer:
        raise MemoryError("the stress test could not start: out of memory")
    try:
        report = pointer.contents
        clean_signals = max(0, min(report.clean.signalCount, MAX_SIGNALS))
        noise_reports = []
        for i in range(report.noiseCount if report.noises else 0):
            noise = report.noises[i]
            noise_reports.append({
                "amplitudes": _amplitudes_of(noise.amplitudes),
                "scales": list(noise.scale[:clean_signals]),
                "signals": noise.signalCount,
                "frequency": noise.frequency,
                "frames": noise.frames,
                "restarts": noise.restarts,
            })
        segments = [[s.start, s.end, s.noiseOn] for s in
                    (report.segments[i] for i in range(report.segmentCount if report.segments else 0))]
        return {
            "result": report.result,
            "error": report.error.decode("utf-8", "replace"),
            "clean": _amplitudes_of(report.clean),
            "frequency": report.frequency,
            "frames": report.framesWritten,
            "format": report.outputFormat,
            "clipped": list(report.clipped[:clean_signals]),
            "noises": noise_reports,
            "segments": segments,
        }
    finally:
        lib.TAVOFreeStressReport(pointer)



def _few_measurements(header, amplitudes, role, consequence):
    signals = amplitudes["signals"]
    if not signals or signals[0]["measured"] >= MEASUREMENT_SLOTS:
        return None
    n, slots = signals[0]["measured"], MEASUREMENT_SLOTS
    plural = "" if n == 1 else "s"
    what = f"{n} measured beat{plural}" if amplitudes["method"] == "beats" else f"{n} whole window{plural} of 360 frames"
    if n <= TRIMMED_SLOTS:
        effect = "so every amplitude is 0"
    elif n < slots - TRIMMED_SLOTS:
        effect = f"so the amplitudes come out about {(slots - 2 * TRIMMED_SLOTS) / (n - TRIMMED_SLOTS):.1f} times too small"
    else:
        effect = "which lowers the amplitudes slightly"
    return (f"{header}: {role}: the amplitude comes from {what}, fewer than {slots}; the library's trimmed mean "
            f"counts the other {slots - n} as zeros, {effect}{consequence}")


def stress_warnings(report, clean, noises, output):
    """What the command-line host warns of a run that succeeded, in its words:
    ``clean`` and ``noises`` are the open input records, ``output`` the
    output record's path as the caller named it."""
    said = [_few_measurements(clean.path, report["clean"], "the clean record", ", and the noise scales with them")]
    for record, noise in zip(noises, report["noises"]):
        role = "noise record " + record.name
        said.append(_few_measurements(record.path, noise["amplitudes"], role,
                                      ", and the noise scale that many times larger"))
        if noise["restarts"]:
            said.append(f"{record.signal_file}: {role} holds {noise['frames']} frames, fewer than the clean record's "
                        f"{report['frames']}; the stress test starts it again from its first frame as often as needed "
                        f"({noise['restarts']} time{'' if noise['restarts'] == 1 else 's'} here)")
        if noise["frequency"] != report["frequency"]:
            said.append(f"{record.path}: {role} is at {noise['frequency']} Hz, the clean record at "
                        f"{report['frequency']} Hz; the stress test mixes it frame by frame, at the clean record's pace")
    clipped = sum(report["clipped"])
    if clipped:
        limit = 2047 if report["format"] == 212 else 32767
        said.append(f"{output}: {clipped} output samples were clipped at the {12 if limit == 2047 else 16}-bit limit "
                    f"(-{limit} to {limit} ADC units) of the stress test's output; a higher ratio adds less noise")
    return [text for text in said if text]


class StressResult(str):
    """The output record's header path, with what the library reported of
    the run: ``frames`` written, output ``format`` (16 or 212), ``clipped``
    samples per signal, and per noise its ``scales`` (one per signal) and
    ``restarts``; ``report`` holds the whole report as plain data."""

    def __new__(cls, path, report):
        result = super().__new__(cls, path)
        result.report = report
        result.frames = report["frames"]
        result.format = report["format"]
        result.clipped = list(report["clipped"])
        result.scales = [noise["scales"] for noise in report["noises"]]
        result.restarts = [noise["restarts"] for noise in report["noises"]]
        return result


def _failure(reason, folder, directory, text):
    """StressTestFailed with the library's reason, named by the file it names."""
    reason = reason.replace(folder + os.sep, directory + os.sep) if reason else ""
    if not reason:
        return StressTestFailed(text, "the library's stress test failed and gave no reason")
    path, separator, problem = reason.partition(": ")
    return StressTestFailed(path, problem) if separator and problem else StressTestFailed(text, reason)


def noise_stress_test(clean, noises, output):
    """Adds noise records to a clean record and writes the result as a record.

    ``noises`` is a list of ``(path, snr_db)`` pairs; each noise is scaled
    to its signal-to-noise ratio and switched off for the first 300 s, then
    on and off every 120 s. ``output`` names the output record
    (``dir/name``: a name of 1 to 15 characters without a dot). Returns the
    path of its header file, as a StressResult that also holds what the
    library reported of the run. What the command-line host warns of
    (amplitudes from fewer than 300 measurements, clipped samples, a noise
    record shorter than the clean one or at another frequency) comes as a
    TavoWarning. On failure StressTestFailed is raised with the library's
    reason and nothing is written; no output may replace an input.
    """
    pairs = _noise_pairs(noises)
    text, directory, name = _output_name(output)
    inputs = []
    clean_record = _Input(clean, inputs, True)
    noise_records = [_Input(path, inputs, False) for path, _ in pairs]
    targets = [os.path.join(directory, name + extension) for extension in (".dat", ".hea")]
    refuse_inputs(targets, inputs, StressTestFailed)
    with staging(directory, StressTestFailed) as folder:
        staged = os.path.join(folder, name)
        report = run_stress_test(clean_record.path, [(r.path, snr) for r, (_, snr) in zip(noise_records, pairs)], staged)
        if report["result"] != 0:
            raise _failure(report["error"], folder, directory, text)
        commit(folder, directory, [name + ".dat", name + ".hea"], StressTestFailed)
    for said in stress_warnings(report, clean_record, noise_records, text):
        warnings.warn(said, TavoWarning, stacklevel=2)
    return StressResult(targets[1], report)
