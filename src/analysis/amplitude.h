// Amplitude measurement: one typical amplitude per signal of a record, in
// raw ADC units, as a trimmed mean of 300 measurements.
#ifndef TAVO_ANALYSIS_AMPLITUDE_H
#define TAVO_ANALYSIS_AMPLITUDE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/annotation.h"
#include "tavo.h"

namespace tavo {

constexpr int32_t kSlotsPerSignal = 300;
constexpr int32_t kSlotsDropped = 15;  // at each end, after sorting
constexpr int32_t kRmsWindowFrames = 360;

// The measurement slots of every signal, zero-filled: the method writes its
// k-th measurement into slot k of each signal.
class MeasurementSlots {
public:
    explicit MeasurementSlots(int32_t signals)
        : values_(static_cast<std::size_t>(signals) * kSlotsPerSignal, 0.0) {}
    double* of(int32_t signal) { return values_.data() + static_cast<std::size_t>(signal) * kSlotsPerSignal; }

private:
    std::vector<double> values_;
};

// One amplitude per signal, in the order of the header's signals.
// The header must have 1 to 36 signals, an open signal file and a format
// driver. With the annotation file open, the peak-to-peak method runs,
// otherwise the RMS method. The signal file is left where the method left
// it; annotations is rewound and read up to the last beat taken.
std::vector<double> measureSignalAmplitudes(RecordHeader* header, AnnotationStream& annotations);
// The same for a record that the library opened for itself: its
// annotations are walked through a stream of the call's own.
std::vector<double> measureSignalAmplitudes(RecordHeader* header);

// The amplitudes of a record that its caller opened, walking annotations
// when the peak-to-peak method runs; none when the header cannot be read
// (no signal file, no driver for its format, no signals or too many).
std::optional<std::vector<double>> measureOpenRecord(RecordHeader& header, AnnotationStream& annotations);
// The amplitudes of the record at path, opened and released within the
// call: the header file is found by the record name whatever the path's
// extension, the annotation file by the name the header declares. None
// when the record cannot be opened or read.
std::optional<std::vector<double>> measureRecordAt(const std::string& path);

// Peak-to-peak amplitude in a window of 2h + 1 frames around each of up to
// 300 measured beats, h being a twentieth of the frequency.
void measurePeakToPeak(RecordHeader* header, AnnotationStream& annotations, MeasurementSlots& slots);
// RMS amplitude of each of up to 300 consecutive windows of 360 frames.
void measureWindowRms(RecordHeader* header, MeasurementSlots& slots);

// Sorts one signal's 300 slots and returns the mean of the middle 270, cut
// after the fifth decimal.
double trimmedAmplitude(double* slots);

}  // namespace tavo

#endif
