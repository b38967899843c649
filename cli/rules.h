// The library's rules that the command-line host mirrors to check its
// input and explain its results, each kept here once with the rule named.
#ifndef TAVO_CLI_RULES_H
#define TAVO_CLI_RULES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::cli {

// The library reads signal formats 16 and 212 (one format driver each).
bool isReadableFormat(int format);
// Whole frames in a signal file of `bytes` bytes, frames of `samples`
// samples: format 16 takes 2 bytes a sample, format 212 3 bytes a pair.
int64_t framesInSignalFile(int format, int64_t bytes, int64_t samples);

// The stress test names its output record after the last path component,
// cut to 15 characters and at a dot; the host takes only names that need
// no cutting. Throws UsageError.
void checkOutputRecordName(const std::string& name, const std::string& out);

// The stress test's noise factor: k = 10^(snr / -20) x sqrt(2) / 4, and the
// scale of clean signal i: k x clean amplitude i / noise amplitude (i mod m).
double noiseFactor(double snr);
// The stress test refuses a noise record with an amplitude of 0 (or not
// finite): such noise cannot be scaled to a ratio. Throws Error.
void refuseZeroAmplitude(const std::string& header, const std::vector<double>& noiseAmplitudes, std::size_t cleanSignals);

// The stress test clips its output values, truncated toward zero, to
// -2047..2047 ADC units, within the 12 bits of format 212.
constexpr int32_t kStressOutputLimit = 2047;

// The stress test's schedule: noise off for the first 300 s, then on and
// off by turns every 120 s, to the end of the clean record.
struct ScheduleSegment {
    double start, end;  // seconds
    bool on;
};
std::vector<ScheduleSegment> stressSchedule(double seconds);

// The amplitude measurement fills 300 slots per signal and takes the mean of
// sorted slots 15 to 284; slots that no measurement reaches count as 0.
constexpr int kMeasurementSlots = 300;
constexpr int kTrimmedSlots = 15;
// RMS method: one measurement per whole window of 360 frames from frame 0.
int rmsMeasurements(int64_t frames);
// Peak-to-peak method: the annotation codes that its beat-class table
// selects (1 to 4, 7 to 9, 11 to 13, 25, 34, 35, 38) ...
bool isMeasuredBeat(int code);
// ... each measured in a window of frequency / 20 frames either side of it.
int peakToPeakHalfWindow(int frequency);

}  // namespace tavo::cli

#endif
