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

// What one measurement of a record made: the amplitudes and how many of
// the slots the method filled. The counts are the same for every signal.
struct AmplitudeMeasure {
    std::vector<double> amplitudes;  // per signal, in the order of the header's
    int32_t method = TAVO_METHOD_RMS;
    int32_t measured = 0;     // slots filled: beats measured, or windows
    int32_t passedOver = 0;   // beats of a measured code whose window lies outside the record
    int32_t annotations = 0;  // annotations the walk read
    int32_t otherCodes = 0;   // of those, annotations of codes that are not measured
};

// What a method did: the slots it filled and what it passed over.
struct MethodCounts {
    int32_t measured = 0;
    int32_t passedOver = 0;
    int32_t annotations = 0;
    int32_t otherCodes = 0;
};

// One amplitude per signal, in the order of the header's signals.
// The header must have 1 to 36 signals, an open signal file and a format
// driver. With the annotation file open, the peak-to-peak method runs,
// otherwise the RMS method. The signal file is left where the method left
// it; annotations is rewound and read up to the last beat taken.
AmplitudeMeasure measureAmplitudes(RecordHeader* header, AnnotationStream& annotations);
std::vector<double> measureSignalAmplitudes(RecordHeader* header, AnnotationStream& annotations);
// The same for a record that the library opened for itself: its
// annotations are walked through a stream of the call's own.
AmplitudeMeasure measureAmplitudes(RecordHeader* header);
std::vector<double> measureSignalAmplitudes(RecordHeader* header);

// The measurement of a record that its caller opened, walking annotations
// when the peak-to-peak method runs; none, with the reason set, when the
// header cannot be read (no signal file, no driver for its format, no
// signals or too many).
std::optional<AmplitudeMeasure> measureOpenRecord(RecordHeader& header, AnnotationStream& annotations);
// The measurement of the record at path, opened and released within the
// call: the header file is found by the record name whatever the path's
// extension, the annotation file by the name the header declares. None,
// with the reason set, when the record cannot be opened or read, its
// annotation file included when it is there.
std::optional<AmplitudeMeasure> measureRecordAt(const std::string& path);

// The measurement as the boundary's report gives it.
void fillReport(const AmplitudeMeasure& measure, TAVOAmplitudeReport& report);

// Peak-to-peak amplitude in a window of 2h + 1 frames around each of up to
// 300 measured beats, h being a twentieth of the frequency.
MethodCounts measurePeakToPeak(RecordHeader* header, AnnotationStream& annotations, MeasurementSlots& slots);
// RMS amplitude of each of up to 300 consecutive windows of 360 frames;
// returns the windows measured.
int32_t measureWindowRms(RecordHeader* header, MeasurementSlots& slots);

// Sorts one signal's 300 slots and returns the mean of the middle 270, cut
// after the fifth decimal.
double trimmedAmplitude(double* slots);

}  // namespace tavo

#endif
