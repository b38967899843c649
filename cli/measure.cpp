#include "measure.h"

#include <algorithm>
#include <cmath>

namespace tavo::cli {

std::string Amplitudes::method() const {
    return peakToPeak ? "peak-to-peak at annotated beats" : "RMS over 360-frame windows";
}

Amplitudes measureAmplitudes(Record& record) {
    Amplitudes result;
    result.peakToPeak = record.header()->annotationFile != 0;
    int32_t count = 0;
    double* values = TAVOSignalAmplitude(record.header(), &count);
    if (values == nullptr) throw Error(record.paths().header + ": the amplitudes cannot be measured");
    result.values.assign(values, values + count);
    TAVOMemFree(values);
    return result;
}

double noiseFactor(double snr) { return std::pow(10.0, snr / -20.0) * std::sqrt(2.0) * 0.25; }

std::vector<double> noiseScales(const Amplitudes& clean, const Amplitudes& noise, double snr) {
    std::vector<double> scales;
    double k = noiseFactor(snr);
    for (std::size_t i = 0; i < clean.values.size(); ++i) {
        scales.push_back(k * clean.values[i] / noise.values[i % noise.values.size()]);
    }
    return scales;
}

std::vector<ScheduleSegment> stressSchedule(double seconds) {
    std::vector<ScheduleSegment> segments;
    segments.push_back({0, std::min(300.0, seconds), false});
    for (double start = 300; start < seconds; start += 120) {
        segments.push_back({start, std::min(start + 120, seconds), !segments.back().on});
    }
    return segments;
}

}  // namespace tavo::cli
