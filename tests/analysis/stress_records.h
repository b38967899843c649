// Records and a reference model for the stress-test tests.
//
// The model computes a run's output the plain way, frame by frame: the
// noise of frame k is on when k falls in an odd-numbered 120-second segment
// after the first 300 seconds, each noise record is read at frame k modulo
// its length, and at each switch the offset continues the output from the
// frame before.
#ifndef TAVO_TESTS_ANALYSIS_STRESS_RECORDS_H
#define TAVO_TESTS_ANALYSIS_STRESS_RECORDS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "synthetic.h"

namespace tavo::test {

// A signal with the gain and baseline of its signal line.
struct ModelSignal {
    Samples samples;
    double gain = 200;
    int32_t baseline = 0;
    std::string description;
};
using ModelRecord = std::vector<ModelSignal>;

inline RecordDef recordOf(const std::string& name, int32_t frequency, int32_t format, const ModelRecord& signals) {
    RecordDef record{name, frequency, format, {}};
    for (const ModelSignal& signal : signals) {
        char fields[64];
        std::snprintf(fields, sizeof fields, "%g(%d) 12 0 0 0 0 ", signal.gain, signal.baseline);
        record.signals.push_back({signal.samples, fields + signal.description});
    }
    return record;
}

// A sample in ADC units: the stored value itself.
inline double adcValue(const ModelSignal& signal, std::size_t frame) {
    return signal.samples[frame];
}

// The factor for a clean amplitude and a noise amplitude at a ratio in dB.
inline double scaleFor(double snr, double cleanAmplitude, double noiseAmplitude) {
    double k = std::pow(10.0, snr / -20.0) * std::sqrt(2.0) * 0.25;
    return (k * cleanAmplitude) / noiseAmplitude;
}

struct ModelEntry {
    ModelRecord noise;
    std::vector<double> scale;  // per clean signal
};

// The output samples, frame after frame, in the output format: format 212
// holds the clean values less their baselines within +-2047, format 16 the
// values themselves within +-32767.
inline Samples modelOutput(const ModelRecord& clean, int64_t frequency, const std::vector<ModelEntry>& entries,
                           int32_t format = 212) {
    const double limit = format == 212 ? 2047 : 32767;
    const std::size_t n = clean.size();
    const int64_t frames = static_cast<int64_t>(clean[0].samples.size());
    const int64_t quiet = 300 * frequency, segment = 120 * frequency;
    auto isOn = [&](int64_t k) { return k >= quiet && ((k - quiet) / segment) % 2 == 0; };
    auto noiseAt = [&](int64_t k, std::size_t i, bool on) {
        double noise = 0.0;
        for (const ModelEntry& entry : entries) {
            const ModelSignal& signal = entry.noise[i % entry.noise.size()];
            noise += adcValue(signal, static_cast<std::size_t>(k) % signal.samples.size()) * (on ? entry.scale[i] : 0.0);
        }
        return noise;
    };
    Samples output;
    std::vector<int32_t> offset(n, 0), last(n, 0);
    std::vector<double> lastClean(n, 0);
    for (int64_t k = 0; k < frames; ++k) {
        const bool switches = k >= quiet && (k - quiet) % segment == 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (switches) offset[i] = static_cast<int32_t>(std::trunc((noiseAt(k - 1, i, isOn(k)) + lastClean[i]) - last[i]));
            double cleanValue = adcValue(clean[i], static_cast<std::size_t>(k)) - (format == 212 ? clean[i].baseline : 0);
            double value = std::trunc((cleanValue + noiseAt(k, i, isOn(k))) - offset[i]);
            int32_t sample = static_cast<int32_t>(std::max(-limit, std::min(limit, value)));
            output.push_back(sample);
            last[i] = sample;
            lastClean[i] = cleanValue;
        }
    }
    return output;
}

// Samples in format 16 and back: 16-bit little-endian values.
inline Bytes frames16(const Samples& samples) {
    Bytes bytes;
    for (int32_t sample : samples) put16(bytes, sample);
    return bytes;
}
inline Samples samples16(const Bytes& bytes) {
    Samples samples;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
    }
    return samples;
}
inline Bytes framesIn(int32_t format, const Samples& samples) {
    return format == 212 ? frames212(samples) : frames16(samples);
}
inline Samples samplesIn(int32_t format, const Bytes& bytes) {
    return format == 212 ? samples212(bytes) : samples16(bytes);
}

// Index of the first differing byte, or -1; a length difference counts.
inline int64_t firstDifference(const Bytes& a, const Bytes& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<int64_t>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

// The standard clean record: two signals at 20 Hz, with 300 beats every 40
// frames from frame 20, whose peak-to-peak amplitudes are 100 and 60.
constexpr int32_t kCleanFrequency = 20;
inline ModelRecord cleanSignals(int32_t frames) {
    ModelSignal first{alternating(frames, 100, 50, 2, 1), 200, 10, "A"};
    for (int32_t k = 0; k < frames; ++k) first.samples[k] += 3 * (k / 1000);
    return {first, {alternating(frames, -20, 30), 100, -5, "B"}};
}
inline Bytes cleanBeats() { return beatsEvery(300, 20, 40); }
constexpr double kCleanAmplitudes[] = {100, 60};

// Noise records: whole 360-frame windows of RMS q, then 100 more frames. With
// fewer than 300 windows the trimmed mean counts the empty slots: 40 windows
// give 25 q / 270.
inline ModelSignal noiseSignal(int32_t windows, int32_t base, int32_t q, double gain = 100) {
    return {halfWindows(windows * 360 + 100, base, q), gain, base, ""};
}

// Writes a record and, when given, its annotation file.
inline void writeModelRecord(const TempDir& dir, const std::string& name, int32_t frequency, int32_t format,
                             const ModelRecord& signals, const Bytes* beats = nullptr) {
    writeRecord(dir, recordOf(name, frequency, format, signals));
    if (beats != nullptr) writeFile(dir.file(name + ".atr"), *beats);
}

}  // namespace tavo::test

#endif
