"""The library's stress test as one call, with its report (TAVORunStressTest),
for the batch's runs: no process-wide state, so that a worker may run
several at once in threads, and every run's measurements, clipped samples
and noise restarts on record.

Libraries before 1.1 lack the export: ``available()`` is then False and the
batch runs the package's stress test instead.
"""
import ctypes
import os

MAX_SIGNALS = 36
MEASUREMENT_SLOTS = 300
METHODS = {1: "beats", 2: "rms"}


class SignalMeasure(ctypes.Structure):
    _pack_ = 4
    _fields_ = [("amplitude", ctypes.c_double), ("method", ctypes.c_int32), ("slots", ctypes.c_int32),
                ("measured", ctypes.c_int32), ("passedOver", ctypes.c_int32)]


class AmplitudeReport(ctypes.Structure):
    _pack_ = 4
    _fields_ = [("signalCount", ctypes.c_int32), ("method", ctypes.c_int32), ("annotations", ctypes.c_int32),
                ("otherCodes", ctypes.c_int32), ("signals", SignalMeasure * MAX_SIGNALS)]


class NoiseInput(ctypes.Structure):
    _pack_ = 4
    _fields_ = [("path", ctypes.c_char_p), ("snr", ctypes.c_double)]


class StressRequest(ctypes.Structure):
    _pack_ = 4
    _fields_ = [("cleanPath", ctypes.c_char_p), ("outputPath", ctypes.c_char_p),
                ("noises", ctypes.POINTER(NoiseInput)), ("noiseCount", ctypes.c_int32)]


class StressSegment(ctypes.Structure):
    _pack_ = 4
    _fields_ = [("start", ctypes.c_int32), ("end", ctypes.c_int32), ("noiseOn", ctypes.c_int32)]


class NoiseReport(ctypes.Structure):
    _pack_ = 4
    _fields_ = [("amplitudes", AmplitudeReport), ("scale", ctypes.c_double * MAX_SIGNALS),
                ("signalCount", ctypes.c_int32), ("frequency", ctypes.c_int32), ("frames", ctypes.c_int32),
                ("restarts", ctypes.c_int32)]


class StressReport(ctypes.Structure):
    _pack_ = 4
    _fields_ = [("result", ctypes.c_int32), ("frequency", ctypes.c_int32), ("framesWritten", ctypes.c_int32),
                ("outputFormat", ctypes.c_int32), ("error", ctypes.c_char * 512), ("clean", AmplitudeReport),
                ("clipped", ctypes.c_int32 * MAX_SIGNALS), ("noiseCount", ctypes.c_int32),
                ("segmentCount", ctypes.c_int32), ("noises", ctypes.POINTER(NoiseReport)),
                ("segments", ctypes.POINTER(StressSegment))]


_POINTER = ctypes.sizeof(ctypes.c_void_p)
# The boundary's layout: size and field offsets of each structure.
LAYOUT = {
    SignalMeasure: (24, {"amplitude": 0, "method": 8, "slots": 12, "measured": 16, "passedOver": 20}),
    AmplitudeReport: (880, {"signalCount": 0, "method": 4, "annotations": 8, "otherCodes": 12, "signals": 16}),
    NoiseReport: (1184, {"amplitudes": 0, "scale": 880, "signalCount": 1168, "frequency": 1172, "frames": 1176,
                         "restarts": 1180}),
    NoiseInput: (_POINTER + 8, {"path": 0, "snr": _POINTER}),
    StressRequest: (3 * _POINTER + 4, {"cleanPath": 0, "outputPath": _POINTER, "noises": 2 * _POINTER,
                                       "noiseCount": 3 * _POINTER}),
    StressSegment: (12, {"start": 0, "end": 4, "noiseOn": 8}),
    StressReport: (1560 + 2 * _POINTER, {"result": 0, "frequency": 4, "framesWritten": 8, "outputFormat": 12,
                                         "error": 16, "clean": 528, "clipped": 1408,
                                         "noiseCount": 1552, "segmentCount": 1556, "noises": 1560,
                                         "segments": 1560 + _POINTER}),
}


def layout_errors():
    from tavo import _library as package

    return package.layout_errors(LAYOUT)


_functions = None


def _library():
    """The two exports, declared; None where the library has no TAVORunStressTest."""
    global _functions
    if _functions is None:
        from tavo import _library as package

        library = package.lib
        try:
            run, free = library.TAVORunStressTest, library.TAVOFreeStressReport
        except AttributeError:
            _functions = ()
        else:
            errors = layout_errors()
            if errors:
                raise ImportError("tavo.batch: the stress report's declarations do not match the library's layout: "
                                  + "; ".join(errors))
            run.argtypes = [ctypes.POINTER(StressRequest)]
            run.restype = ctypes.POINTER(StressReport)
            free.argtypes = [ctypes.POINTER(StressReport)]
            free.restype = None
            _functions = (run, free)
    return _functions or None


def available():
    return _library() is not None


def _measures(report):
    return [
        {"amplitude": m.amplitude, "measured": m.measured, "passed_over": m.passedOver}
        for m in report.signals[: max(0, min(report.signalCount, MAX_SIGNALS))]
    ]


def _amplitudes(report):
    return {"method": METHODS.get(report.method, report.method), "signals": _measures(report)}


def run(clean, noises, output):
    """Runs one stress test of the clean record (header path) with the
    ``noises`` ((header path, snr) pairs) into the record ``output``. Gives
    the report as plain data: result (0 done) and error, the clean record's
    amplitudes, frequency, frames written, output format, clipped samples per
    signal, each noise's amplitudes, scales, frequency, frames and restarts,
    and the segments [start, end, noise on]."""
    functions = _library()
    if functions is None:
        raise RuntimeError("the library has no TAVORunStressTest")
    run_test, free = functions
    encoded = [os.fsencode(path) for path, _ in noises]
    inputs = (NoiseInput * len(noises))(*[NoiseInput(p, float(snr)) for p, (_, snr) in zip(encoded, noises)])
    request = StressRequest(os.fsencode(clean), os.fsencode(output), inputs, len(noises))
    pointer = run_test(ctypes.byref(request))
    if not pointer:
        raise MemoryError("the stress test could not start: out of memory")
    try:
        report = pointer.contents
        clean_signals = max(0, min(report.clean.signalCount, MAX_SIGNALS))
        noise_reports = []
        for i in range(report.noiseCount if report.noises else 0):
            noise = report.noises[i]
            noise_reports.append({
                "amplitudes": _amplitudes(noise.amplitudes),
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
            "clean": _amplitudes(report.clean),
            "frequency": report.frequency,
            "frames": report.framesWritten,
            "format": report.outputFormat,
            "clipped": list(report.clipped[:clean_signals]),
            "noises": noise_reports,
            "segments": segments,
        }
    finally:
        free(pointer)


def warnings_of(report, clean_name, noise_name):
    """What a user must know of a run that succeeded, in words: samples
    clipped, a noise record that started again, amplitudes from fewer
    measurements than the slots, records of different frequencies, noise
    that is never on."""
    said = []
    limit = "±2047" if report["format"] == 212 else "±32767"
    for i, count in enumerate(report["clipped"]):
        if count:
            said.append(f"{count} output samples of signal {i} were clipped at the limits of format "
                        f"{report['format']} ({limit} ADC units); a higher ratio adds less noise")
    for role, name, amplitudes in [("clean", clean_name, report["clean"])] + [
        ("noise", noise_name, n["amplitudes"]) for n in report["noises"]
    ]:
        for i, signal in enumerate(amplitudes["signals"]):
            if signal["measured"] < MEASUREMENT_SLOTS:
                effect = "too little" if role == "clean" else "too much"
                said.append(f"the amplitude of signal {i} of the {role} record {name} is from {signal['measured']} "
                            f"measurements, fewer than {MEASUREMENT_SLOTS}: the trimmed mean counts the other slots "
                            f"as 0, so the noise is scaled {effect} for the ratio asked")
    for noise in report["noises"]:
        if noise["restarts"]:
            said.append(f"the noise record {noise_name} holds {noise['frames']} frames, fewer than the clean "
                        f"record's {report['frames']}: it started again from its first frame {noise['restarts']} "
                        f"time{'s' if noise['restarts'] != 1 else ''}")
        if noise["frequency"] != report["frequency"]:
            said.append(f"the noise record {noise_name} is at {noise['frequency']} Hz, the clean record {clean_name} "
                        f"at {report['frequency']} Hz: the noise is mixed frame by frame, at the clean record's pace")
    if report["frames"] and not any(on for _, _, on in report["segments"]):
        said.append(f"the noise is never on: the clean record {clean_name} ends within the first 300 s, while the "
                    "noise is off")
    return said
