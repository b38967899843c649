// EDF files written by EDFlib, an independent EDF library: for the
// conversion tests and for the Python package's comparison with another
// reader.
#ifndef TAVO_TESTS_CONVERT_EDFLIB_WRITER_H
#define TAVO_TESTS_CONVERT_EDFLIB_WRITER_H

#include <string>
#include <vector>

#include "support/files.h"

namespace tavo {

struct EdflibSignal {
    const char* label;
    const char* dimension;
    int samplesPerRecord;
    int digitalMin;
    int digitalMax;
    double physicalMin;
    double physicalMax;
};

// An annotation as EDFlib writes it: onset and duration in units of 100
// microseconds, a negative duration for none; UTF-8 text.
struct EdflibAnnotation {
    long long onset;
    long long duration;
    std::string text;
};

// Writes an EDF+ file with EDFlib (it writes EDF+ only, with an "EDF
// Annotations" signal last), each signal a waveform that sweeps most of
// its physical range; duration is in units of 10 microseconds. False when
// EDFlib refuses any step.
bool writeWithEdflib(const std::string& path, const std::vector<EdflibSignal>& signals, int records, int duration,
                     const std::vector<EdflibAnnotation>& annotations = {});

// The same recording as plain EDF: the last signal (EDFlib's annotations)
// is dropped from every per-signal field and from every data record, and
// the reserved field loses its EDF+ mark.
test::Bytes withoutLastSignal(const test::Bytes& edfPlus);

}  // namespace tavo

#endif
