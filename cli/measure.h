// Amplitudes and the stress test's scale factors, from what the library
// measures.
#ifndef TAVO_CLI_MEASURE_H
#define TAVO_CLI_MEASURE_H

#include <string>
#include <vector>

#include "record.h"

namespace tavo::cli {

struct Amplitudes {
    std::vector<double> values;  // ADC units, one per signal
    bool peakToPeak = false;     // false: RMS over 360-frame windows
    std::string method() const;
};

// The library's measurement on an open record: peak-to-peak at annotated
// beats when its annotation file is open, RMS windows otherwise.
Amplitudes measureAmplitudes(Record& record);

// The factor by which the stress test multiplies the noise: k times the
// clean amplitude over the noise amplitude, k = 10^(snr / -20) sqrt(2) / 4.
double noiseFactor(double snr);
std::vector<double> noiseScales(const Amplitudes& clean, const Amplitudes& noise, double snr);

struct ScheduleSegment {
    double start, end;  // seconds
    bool on;
};
// Noise off for 300 s, then on and off by turns every 120 s, to the end.
std::vector<ScheduleSegment> stressSchedule(double seconds);

}  // namespace tavo::cli

#endif
