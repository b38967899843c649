#include "measure.h"

#include <algorithm>
#include <cmath>

#include "output.h"

namespace tavo::cli {

namespace {

// How many measurements the library's peak-to-peak method makes: it takes
// the selected beats in order, up to 300, and ends at the first whose
// window would begin before frame 0 or at the end of the data; a window
// beginning past the declared length is read from frame 0.
int peakToPeakMeasurements(Record& record) {
    int h = peakToPeakHalfWindow(record.frequency());
    int count = 0;
    AnnotationRecord a;
    TAVOAnnotationSeekBegin(record.header());
    while (count < kMeasurementSlots && TAVONextAnnotation(record.header(), &a)) {
        if (!isMeasuredBeat(a.code)) continue;
        int64_t start = int64_t{a.time} - h;
        if (start < 0) break;
        if (start > record.sampleCount()) start = 0;
        if (start >= record.fileFrames()) break;
        ++count;
    }
    TAVOAnnotationSeekBegin(record.header());
    return count;
}

}  // namespace

std::string Amplitudes::method() const {
    return peakToPeak ? "peak-to-peak at annotated beats" : "RMS over 360-frame windows";
}

Amplitudes measureAmplitudes(Record& record, const std::string& role, const std::string& consequence) {
    Amplitudes result;
    result.peakToPeak = record.header()->annotationFile != 0;
    result.measurements = result.peakToPeak ? peakToPeakMeasurements(record) : rmsMeasurements(record.fileFrames());
    record.seekFrame(0);
    int32_t count = 0;
    double* values = TAVOSignalAmplitude(record.header(), &count);
    if (values == nullptr) throw Error(record.paths().header + ": the amplitudes cannot be measured");
    result.values.assign(values, values + count);
    TAVOMemFree(values);
    record.seekFrame(0);
    if (result.measurements < kMeasurementSlots) {
        int n = result.measurements;
        std::string what = result.peakToPeak ? format("%d measured beat%s", n, n == 1 ? "" : "s")
                                             : format("%d whole window%s of 360 frames", n, n == 1 ? "" : "s");
        std::string effect;
        if (n <= kTrimmedSlots) {
            effect = "so every amplitude is 0";
        } else if (n < kMeasurementSlots - kTrimmedSlots) {
            // The trimmed mean then averages n - 15 measurements and 285 - n zeros.
            effect = format("so the amplitudes come out about %.1f times too small",
                            double{kMeasurementSlots - 2 * kTrimmedSlots} / (n - kTrimmedSlots));
        } else {
            effect = "which lowers the amplitudes slightly";
        }
        warn(record.paths().header + ": " + (role.empty() ? std::string() : role + ": ") + "the amplitude comes from " +
             what + ", fewer than 300; the library's trimmed mean counts the other " +
             std::to_string(kMeasurementSlots - n) + " as zeros, " + effect + consequence);
    }
    return result;
}

std::vector<double> noiseScales(const Amplitudes& clean, const Amplitudes& noise, double snr) {
    std::vector<double> scales;
    double k = noiseFactor(snr);
    for (std::size_t i = 0; i < clean.values.size(); ++i) {
        scales.push_back(k * clean.values[i] / noise.values[i % noise.values.size()]);
    }
    return scales;
}

}  // namespace tavo::cli
