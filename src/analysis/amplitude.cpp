// The two amplitude methods and the trimmed mean that reduces their slots.
#include "analysis/amplitude.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/beat_classes.h"
#include "analysis/open_record.h"
#include "record/failure.h"
#include "record/annotation.h"
#include "record/format_driver.h"
#include "record/paths.h"

namespace tavo {
namespace {

// A twentieth of the frequency, truncated toward zero.
int32_t halfWindow(int32_t frequency) {
    return static_cast<int32_t>(-std::trunc(static_cast<double>(frequency) * -0.05));
}

// The first frame of a beat's window, or -1 when the window cannot be
// placed: it would begin before the record, or the beat lies beyond the
// record's end, where positioning would silently go back to frame 0.
int64_t windowStart(int32_t beat, int32_t h, int32_t sampleCount) {
    int64_t start = static_cast<int64_t>(beat) - h;
    if (start < 0 || beat > sampleCount || start > std::numeric_limits<int32_t>::max()) return -1;
    return start;
}

}  // namespace

MethodCounts measurePeakToPeak(RecordHeader* header, AnnotationStream& annotations, MeasurementSlots& slots) {
    const FormatDriver& driver = *getFormatDriver(header);
    const int32_t n = header->signalCount;
    const int32_t h = halfWindow(header->frequency);
    std::vector<int32_t> current(n), maximum(n), minimum(n);
    annotations.rewind(*header);
    AnnotationRecord beat;
    MethodCounts counts;
    int32_t& k = counts.measured;
    while (k < kSlotsPerSignal && annotations.next(*header, beat)) {
        ++counts.annotations;
        if (!isMeasuredBeat(beat.code)) {
            ++counts.otherCodes;
            continue;
        }
        int64_t start = windowStart(beat.time, h, header->sampleCount);
        if (start < 0) {
            ++counts.passedOver;
            continue;
        }
        if (!seekSamples(driver, header, static_cast<int32_t>(start))) break;
        if (driver.readTruncatedMeans(header, maximum.data(), 1) != 1) break;
        minimum = maximum;
        for (int64_t j = 0; j < 2 * static_cast<int64_t>(h); ++j) {
            if (driver.readTruncatedMeans(header, current.data(), 1) != 1) break;
            for (int32_t i = 0; i < n; ++i) {
                maximum[i] = std::max(maximum[i], current[i]);
                minimum[i] = std::min(minimum[i], current[i]);
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            slots.of(i)[k] = static_cast<double>(static_cast<int64_t>(maximum[i]) - minimum[i]);
        }
        ++k;
    }
    return counts;
}

namespace {

// The RMS amplitude of signal i in one window: firstPass holds the first
// pass's 360 frames, window the got frames of the second (n values a
// frame). Each sum is taken in frame order in a register. Frame values are
// means of 12- or 16-bit samples, so a deviation from a window's mean lies
// far inside the 32-bit range, where the plain conversion truncates toward
// zero.
double windowRms(const int32_t* firstPass, const int32_t* window, std::size_t n, int32_t got) {
    double sum = firstPass[0];
    for (int32_t j = 1; j < kRmsWindowFrames; ++j) sum += firstPass[j * n];
    const double mean = sum / kRmsWindowFrames + window[0] - firstPass[0];
    double squares = 0;  // 0 + x is x: the sum starts at the first square
    for (int32_t j = 0; j < got; ++j) {
        const double deviation = static_cast<int32_t>(window[j * n] - mean);
        squares += deviation * deviation;
    }
    return std::sqrt(squares / kRmsWindowFrames);
}

// The same for signals i and i + 1 at once, with the same operations in the
// same order for each: two independent chains of additions, which the
// processor runs side by side where one signal at a time waits on each
// addition in turn.
void windowRmsPair(const int32_t* firstPass, const int32_t* window, std::size_t n, int32_t got, double& rms0,
                   double& rms1) {
    double sum0 = firstPass[0], sum1 = firstPass[1];
    for (int32_t j = 1; j < kRmsWindowFrames; ++j) {
        sum0 += firstPass[j * n];
        sum1 += firstPass[j * n + 1];
    }
    const double mean0 = sum0 / kRmsWindowFrames + window[0] - firstPass[0];
    const double mean1 = sum1 / kRmsWindowFrames + window[1] - firstPass[1];
    double squares0 = 0, squares1 = 0;
    for (int32_t j = 0; j < got; ++j) {
        const double deviation0 = static_cast<int32_t>(window[j * n] - mean0);
        const double deviation1 = static_cast<int32_t>(window[j * n + 1] - mean1);
        squares0 += deviation0 * deviation0;
        squares1 += deviation1 * deviation1;
    }
    rms0 = std::sqrt(squares0 / kRmsWindowFrames);
    rms1 = std::sqrt(squares1 / kRmsWindowFrames);
}

}  // namespace

// Each window is read twice: once for its mean, once for the deviations.
// The first pass starts wherever the file stands, so its mean is shifted by
// the difference between its first frame and the window's. A pass is one
// request of 360 frames: what it reads, and where it leaves the file, is
// what reading them one by one would. When the first pass began at the
// window's first frame, and positioning there would land there (it is
// within the record's declared length), the second pass would read the
// frames just read, so they are used again instead: that is the case for
// every window after a first one that was read whole.
int32_t measureWindowRms(RecordHeader* header, MeasurementSlots& slots) {
    const FormatDriver& driver = *getFormatDriver(header);
    const int32_t n = header->signalCount;
    const std::size_t windowValues = static_cast<std::size_t>(kRmsWindowFrames) * n;
    std::vector<int32_t> firstPass(windowValues), secondPass(windowValues);
    bool atWindowStart = false;  // the file stands at frame w x 360
    int32_t w = 0;
    for (; w < kSlotsPerSignal; ++w) {
        if (driver.readTruncatedMeans(header, firstPass.data(), kRmsWindowFrames) != kRmsWindowFrames) break;
        const int32_t start = w * kRmsWindowFrames;
        const int32_t* window = firstPass.data();
        int32_t got = kRmsWindowFrames;
        if (!atWindowStart || start > header->sampleCount) {
            if (!seekSamples(driver, header, start)) break;
            got = driver.readTruncatedMeans(header, secondPass.data(), kRmsWindowFrames);
            if (got == 0) break;
            window = secondPass.data();
        }
        // Two signals at a time, the last of an odd count alone.
        const std::size_t stride = static_cast<std::size_t>(n);
        int32_t i = 0;
        for (; i + 1 < n; i += 2) {
            windowRmsPair(firstPass.data() + i, window + i, stride, got, slots.of(i)[w], slots.of(i + 1)[w]);
        }
        if (i < n) slots.of(i)[w] = windowRms(firstPass.data() + i, window + i, stride, got);
        // Past the declared length the positioning went to frame 0, but so
        // will every later one: the test above sends them to the file.
        atWindowStart = got == kRmsWindowFrames;
    }
    return w;
}

double trimmedAmplitude(double* slots) {
    std::sort(slots, slots + kSlotsPerSignal);
    double sum = 0;
    for (int32_t k = kSlotsDropped; k < kSlotsPerSignal - kSlotsDropped; ++k) sum += slots[k];
    double mean = sum / (kSlotsPerSignal - 2 * kSlotsDropped);
    return std::trunc(mean * 100000) / 100000;
}

AmplitudeMeasure measureAmplitudes(RecordHeader* header, AnnotationStream& annotations) {
    const int32_t n = header->signalCount;
    MeasurementSlots slots(n);
    AmplitudeMeasure measure;
    if (header->annotationFile != 0) {
        MethodCounts counts = measurePeakToPeak(header, annotations, slots);
        measure.method = TAVO_METHOD_BEATS;
        measure.measured = counts.measured;
        measure.passedOver = counts.passedOver;
        measure.annotations = counts.annotations;
        measure.otherCodes = counts.otherCodes;
    } else {
        measure.method = TAVO_METHOD_RMS;
        measure.measured = measureWindowRms(header, slots);
    }
    measure.amplitudes.resize(n);
    for (int32_t i = 0; i < n; ++i) measure.amplitudes[i] = trimmedAmplitude(slots.of(i));
    return measure;
}

std::vector<double> measureSignalAmplitudes(RecordHeader* header, AnnotationStream& annotations) {
    return measureAmplitudes(header, annotations).amplitudes;
}

// The walk rewinds first, so a fresh stream reads what the one that
// loaded the file would.
AmplitudeMeasure measureAmplitudes(RecordHeader* header) {
    AnnotationStream own;
    return measureAmplitudes(header, own);
}

std::vector<double> measureSignalAmplitudes(RecordHeader* header) { return measureAmplitudes(header).amplitudes; }

void fillReport(const AmplitudeMeasure& measure, TAVOAmplitudeReport& report) {
    report = TAVOAmplitudeReport{};
    report.signalCount = static_cast<int32_t>(measure.amplitudes.size());
    report.method = measure.method;
    report.annotations = measure.annotations;
    report.otherCodes = measure.otherCodes;
    for (int32_t i = 0; i < report.signalCount; ++i) {
        TAVOSignalMeasure& signal = report.signals[i];
        signal.amplitude = measure.amplitudes[i];
        signal.method = measure.method;
        signal.slots = kSlotsPerSignal;
        signal.measured = measure.measured;
        signal.passedOver = measure.passedOver;
    }
}

std::optional<AmplitudeMeasure> measureOpenRecord(RecordHeader& header, AnnotationStream& annotations) {
    if (!checkReadableRecord(header, recordNameOf(header))) return std::nullopt;
    return measureAmplitudes(&header, annotations);
}

std::optional<AmplitudeMeasure> measureRecordAt(const std::string& path) {
    std::string directory = directoryOfPath(path);
    const std::string headerPath = pathInDirectory(directory, recordNameFromPath(path), ".hea");
    OwnedHeader header = openRecordSignal(headerPath, directory);
    if (!header || !checkReadableRecord(*header, headerPath)) return std::nullopt;
    if (!openAnnotations(*header, directory)) return std::nullopt;
    return measureAmplitudes(header.get());
}

}  // namespace tavo
