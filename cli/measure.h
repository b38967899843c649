// Amplitudes as the library measures them, with the number of
// measurements behind them, and the stress test's scale factors.
#ifndef TAVO_CLI_MEASURE_H
#define TAVO_CLI_MEASURE_H

#include <string>
#include <vector>

#include "record.h"
#include "rules.h"

namespace tavo::cli {

struct Amplitudes {
    std::vector<double> values;  // ADC units, one per signal
    bool peakToPeak = false;     // false: RMS over 360-frame windows
    int measurements = 0;        // of the 300 slots, those a measurement filled
    std::string method() const;
};

// The library's measurement on an open record: peak-to-peak at annotated
// beats when its annotation file is open, RMS windows otherwise. Warns when
// fewer than 300 measurements were made; `role` names the record in that
// warning ("noise record motion") and `consequence` ends it. Leaves the
// record at its start.
Amplitudes measureAmplitudes(Record& record, const std::string& role = "", const std::string& consequence = "");

// Per clean signal i: noiseFactor(snr) x clean[i] / noise[i mod m].
std::vector<double> noiseScales(const Amplitudes& clean, const Amplitudes& noise, double snr);

}  // namespace tavo::cli

#endif
