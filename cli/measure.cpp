/*
 * Takes the library's amplitude report into the host's own struct and explains in a warning how
 * unfilled slots distort it. measureAmplitudes runs the library on an open record and hands the
 * report to amplitudesOf. warnIfFewMeasurements works later from that result alone, without the
 * record.
 */
#include "measure.h"

#include "output.h"

namespace tavo::cli {

namespace {

// The trimmed mean leaves out this many sorted slots at each end; it
// explains, in a warning's words, what the slots left at 0 do.
constexpr int kTrimmedSlots = 15;

}  // namespace

std::string Amplitudes::method() const {
    return peakToPeak ? "peak-to-peak at annotated beats" : "RMS over 360-frame windows";
}

Amplitudes amplitudesOf(const TAVOAmplitudeReport& report) {
    Amplitudes result;
    result.peakToPeak = report.method == TAVO_METHOD_BEATS;
    for (int s = 0; s < report.signalCount; ++s) result.values.push_back(report.signals[s].amplitude);
    // The counts are read from the first signal and stand for the whole record; a report without
    // signals leaves them at 0, which the warning below takes as nothing missing.
    if (report.signalCount > 0) {
        result.slots = report.signals[0].slots;
        result.measurements = report.signals[0].measured;
        result.passedOver = report.signals[0].passedOver;
    }
    return result;
}

Amplitudes measureAmplitudes(Record& record) {
    record.seekFrame(0);
    TAVOAmplitudeReport report;
    if (!TAVOMeasureAmplitudes(record.header(), &report)) throw Error(TAVOLastError());
    record.seekFrame(0);
    return amplitudesOf(report);
}

void warnIfFewMeasurements(const std::string& header, const Amplitudes& amplitudes, const std::string& role,
                           const std::string& consequence) {
    int n = amplitudes.measurements, slots = amplitudes.slots;
    if (n >= slots) return;
    std::string what = amplitudes.peakToPeak ? format("%d measured beat%s", n, n == 1 ? "" : "s")
                                             : format("%d whole window%s of 360 frames", n, n == 1 ? "" : "s");
    std::string effect;
    // The measurements sort above the zeros, so up to 15 of them all fall into the trimmed upper
    // end.
    if (n <= kTrimmedSlots) {
        effect = "so every amplitude is 0";
    } else if (n < slots - kTrimmedSlots) {
        // The trimmed mean then averages n - 15 measurements and slots - 15 - n zeros.
        effect = format("so the amplitudes come out about %.1f times too small",
                        double(slots - 2 * kTrimmedSlots) / (n - kTrimmedSlots));
    } else {
        effect = "which lowers the amplitudes slightly";
    }
    warn(header + ": " + (role.empty() ? std::string() : role + ": ") + "the amplitude comes from " + what +
         format(", fewer than %d; the library's trimmed mean counts the other %d as zeros, ", slots, slots - n) +
         effect + consequence);
}

}  // namespace tavo::cli
