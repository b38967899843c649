// Synthetic records for the analysis tests: header and signal files built
// from sample vectors, a few signal patterns with known amplitudes, and
// beat annotation files.
#ifndef TAVO_TESTS_ANALYSIS_SYNTHETIC_H
#define TAVO_TESTS_ANALYSIS_SYNTHETIC_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/annotations.h"
#include "support/files.h"

namespace tavo::test {

using Samples = std::vector<int32_t>;

struct SignalDef {
    Samples samples;
    std::string fields = "200";  // the signal line after the format: gain, resolution, ...
};

struct RecordDef {
    std::string name = "rec";
    int32_t frequency = 360;
    int32_t format = 16;
    std::vector<SignalDef> signals;
    int32_t declaredFrames = -1;  // the header's sample count; the data length when negative
};

inline int32_t framesOf(const RecordDef& record) {
    return record.signals.empty() ? 0 : static_cast<int32_t>(record.signals[0].samples.size());
}

// The samples frame after frame, signal after signal within a frame.
inline Samples interleaved(const RecordDef& record) {
    Samples all;
    for (int32_t k = 0; k < framesOf(record); ++k) {
        for (const SignalDef& signal : record.signals) all.push_back(signal.samples[k]);
    }
    return all;
}

// Writes NAME.hea and NAME.dat into dir.
inline void writeRecord(const TempDir& dir, const RecordDef& record) {
    int32_t declared = record.declaredFrames < 0 ? framesOf(record) : record.declaredFrames;
    std::string text = record.name + " " + std::to_string(record.signals.size()) + " " +
                       std::to_string(record.frequency) + " " + std::to_string(declared) + "\n";
    for (const SignalDef& signal : record.signals) {
        text += record.name + ".dat " + std::to_string(record.format) + " " + signal.fields + "\n";
    }
    writeText(dir.file(record.name + ".hea"), text);
    Bytes data;
    Samples all = interleaved(record);
    if (record.format == 212) {
        put212(data, all);
    } else {
        for (int32_t sample : all) put16(data, sample);
    }
    writeFile(dir.file(record.name + ".dat"), data);
}

// base + amplitude and base - amplitude, the sign turning every `hold`
// frames, counted from frame -phase.
inline Samples alternating(int32_t frames, int32_t base, int32_t amplitude, int32_t hold = 1, int32_t phase = 0) {
    Samples samples(frames);
    for (int32_t k = 0; k < frames; ++k) samples[k] = ((k + phase) / hold) % 2 == 0 ? base + amplitude : base - amplitude;
    return samples;
}

// base + amplitude in the first half of every 360-frame window, base -
// amplitude in the second: the RMS of each whole window is the amplitude.
inline Samples halfWindows(int32_t frames, int32_t base, int32_t amplitude) {
    Samples samples(frames);
    for (int32_t k = 0; k < frames; ++k) samples[k] = k % 360 < 180 ? base + amplitude : base - amplitude;
    return samples;
}

// count annotations of the given code, spacing frames apart from first.
inline Bytes beatsEvery(int32_t count, int32_t first, int32_t spacing, int code = 1) {
    Words words;
    for (int32_t j = 0; j < count; ++j) words.at(code, first + j * spacing);
    return words.end().bytes();
}

// The trimmed mean of slots holding `values` and zeros elsewhere, computed
// the plain way: sort, drop 15 at each end, average, cut to 5 decimals.
inline double expectedTrimmedMean(std::vector<double> values) {
    values.resize(300, 0.0);
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (int k = 15; k < 285; ++k) sum += values[k];
    return std::trunc(sum / 270 * 100000) / 100000;
}

}  // namespace tavo::test

#endif
