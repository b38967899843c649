/*
 * Works out from plain values, without touching files, frame counts, noise factors, the noise
 * schedule and measurement counts, and throws on an output name or noise amplitude that the stress
 * test cannot use.
 */
#include "rules.h"

#include <algorithm>
#include <cmath>

#include "output.h"
#include "report.h"

namespace tavo::cli {

bool isReadableFormat(int format) { return format == 16 || format == 212; }

int64_t framesInSignalFile(int format, int64_t bytes, int64_t samples) {
    if (samples < 1 || bytes < 0) return 0;
    // An incomplete group of 3 bytes at the end is dropped: 10 bytes of format 212 give 6 samples,
    // or 3 frames of 2.
    int64_t whole = format == 212 ? bytes / 3 * 2 : bytes / 2;
    return whole / samples;
}

void checkOutputRecordName(const std::string& name, const std::string& out) {
    if (name.empty() || name.size() > 15 || name.find('.') != std::string::npos) {
        throw UsageError("--out: " + quote(out) + ": the output record's name must have 1 to 15 characters and no dot");
    }
}

// An snr of 0 gives about 0.354, and each further 20 divides the factor by ten.
double noiseFactor(double snr) { return std::pow(10.0, snr / -20.0) * std::sqrt(2.0) * 0.25; }

void refuseZeroAmplitude(const std::string& header, const std::vector<double>& noiseAmplitudes, std::size_t cleanSignals) {
    // Checks just the noise signals that clean ones are paired with: 3 clean signals and 2 noise
    // signals use 0, 1 and 0 again.
    for (std::size_t i = 0; i < cleanSignals && !noiseAmplitudes.empty(); ++i) {
        std::size_t s = i % noiseAmplitudes.size();
        double a = noiseAmplitudes[s];
        // The negated comparison also catches NaN.
        if (!(a > 0) || !std::isfinite(a)) {
            throw Error(header + format(": signal %zu has amplitude %g; noise of no amplitude cannot be scaled to a ratio", s, a));
        }
    }
}

std::vector<ScheduleSegment> stressSchedule(double seconds) {
    std::vector<ScheduleSegment> segments;
    segments.push_back({0, std::min(300.0, seconds), false});
    // For 500 seconds: off from 0 to 300, on to 420, off to 500.
    for (double start = 300; start < seconds; start += 120) {
        segments.push_back({start, std::min(start + 120, seconds), !segments.back().on});
    }
    return segments;
}

int rmsMeasurements(int64_t frames) {
    return static_cast<int>(std::min<int64_t>(kMeasurementSlots, std::max<int64_t>(0, frames) / 360));
}

bool isMeasuredBeat(int code) {
    switch (code) {
        case 1: case 2: case 3: case 4: case 7: case 8: case 9: case 11: case 12: case 13:
        case 25: case 34: case 35: case 38:
            return true;
        default:
            return false;
    }
}

int peakToPeakHalfWindow(int frequency) { return std::max(0, frequency / 20); }

}  // namespace tavo::cli
