// Synthetic records for the analysis tests: a few signal patterns with
// known amplitudes, beat annotation files, and the trimmed mean worked out
// the plain way.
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
#include "support/records.h"

namespace tavo::test {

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

// A double of a boundary record, copied out: under 4-byte packing it may
// lie off an 8-byte offset, where a reference (as EXPECT_EQ takes) may
// not bind to it.
inline double copied(double value) { return value; }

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
