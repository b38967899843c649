// Amplitudes as the library measures them, from its report: the values, the
// method and how many measurements stand behind them.
#ifndef TAVO_CLI_MEASURE_H
#define TAVO_CLI_MEASURE_H

#include <string>
#include <vector>

#include "record.h"

namespace tavo::cli {

struct Amplitudes {
    std::vector<double> values;  // ADC units, one per signal
    bool peakToPeak = false;     // false: RMS over 360-frame windows
    int slots = 0;               // the slots of the trimmed mean (300)
    int measurements = 0;        // of the slots, those a measurement filled
    int passedOver = 0;          // beats whose window lies outside the record
    std::string method() const;
};

// The library's report as the host keeps it.
Amplitudes amplitudesOf(const TAVOAmplitudeReport& report);

// The library's measurement on an open record: peak-to-peak at annotated
// beats when its annotation file is open, RMS windows otherwise. Leaves the
// record at its start. Throws Error with the library's reason.
Amplitudes measureAmplitudes(Record& record);

// Warns when fewer measurements were made than the trimmed mean has slots;
// `role` names the record in the warning ("noise record motion") and
// `consequence` ends it.
void warnIfFewMeasurements(const std::string& header, const Amplitudes& amplitudes, const std::string& role = "",
                           const std::string& consequence = "");

}  // namespace tavo::cli

#endif
