"""The library's reports as ctypes declares them: the amplitude report
(TAVOMeasureAmplitudes) and the stress test's request and report
(TAVORunStressTest), in the boundary's layout."""
import ctypes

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
