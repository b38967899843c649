// The two amplitude methods and the trimmed mean that reduces their slots.
#include "analysis/amplitude.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/beat_classes.h"
#include "analysis/open_record.h"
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

void measurePeakToPeak(RecordHeader* header, AnnotationStream& annotations, MeasurementSlots& slots) {
    const FormatDriver& driver = *getFormatDriver(header);
    const int32_t n = header->signalCount;
    const int32_t h = halfWindow(header->frequency);
    std::vector<int32_t> current(n), maximum(n), minimum(n);
    annotations.rewind(*header);
    AnnotationRecord beat;
    int32_t k = 0;
    while (k < kSlotsPerSignal && annotations.next(*header, beat)) {
        if (!isMeasuredBeat(beat.code)) continue;
        int64_t start = windowStart(beat.time, h, header->sampleCount);
        if (start < 0) continue;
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
}

// Each window is read twice: once for its mean, once for the deviations.
// The first pass starts wherever the file stands, so its mean is shifted by
// the difference between its first frame and the window's. A pass is one
// request of 360 frames: what it reads, and where it leaves the file, is
// what reading them one by one would. When the first pass began at the
// window's first frame, and positioning there would land there (it is
// within the record's declared length), the second pass would read the
// frames just read, so they are used again instead: that is the case for
// every window after a first one that was read whole.
void measureWindowRms(RecordHeader* header, MeasurementSlots& slots) {
    const FormatDriver& driver = *getFormatDriver(header);
    const int32_t n = header->signalCount;
    const std::size_t windowValues = static_cast<std::size_t>(kRmsWindowFrames) * n;
    std::vector<int32_t> firstPass(windowValues), secondPass(windowValues);
    bool atWindowStart = false;  // the file stands at frame w x 360
    for (int32_t w = 0; w < kSlotsPerSignal; ++w) {
        if (driver.readTruncatedMeans(header, firstPass.data(), kRmsWindowFrames) != kRmsWindowFrames) return;
        const int32_t start = w * kRmsWindowFrames;
        const int32_t* window = firstPass.data();
        int32_t got = kRmsWindowFrames;
        if (!atWindowStart || start > header->sampleCount) {
            if (!seekSamples(driver, header, start)) return;
            got = driver.readTruncatedMeans(header, secondPass.data(), kRmsWindowFrames);
            if (got == 0) return;
            window = secondPass.data();
        }
        // Signal by signal, each sum taken in frame order in a register.
        // Frame values are means of 12- or 16-bit samples, so a deviation
        // from a window's mean lies far inside the 32-bit range, where the
        // plain conversion truncates toward zero.
        for (int32_t i = 0; i < n; ++i) {
            double sum = firstPass[i];
            for (int32_t j = 1; j < kRmsWindowFrames; ++j) sum += firstPass[static_cast<std::size_t>(j) * n + i];
            const double mean = sum / kRmsWindowFrames + window[i] - firstPass[i];
            double squares = 0;  // 0 + x is x: the sum starts at the first square
            for (int32_t j = 0; j < got; ++j) {
                const double deviation = static_cast<int32_t>(window[static_cast<std::size_t>(j) * n + i] - mean);
                squares += deviation * deviation;
            }
            slots.of(i)[w] = std::sqrt(squares / kRmsWindowFrames);
        }
        // Past the declared length the positioning went to frame 0, but so
        // will every later one: the test above sends them to the file.
        atWindowStart = got == kRmsWindowFrames;
    }
}

double trimmedAmplitude(double* slots) {
    std::sort(slots, slots + kSlotsPerSignal);
    double sum = 0;
    for (int32_t k = kSlotsDropped; k < kSlotsPerSignal - kSlotsDropped; ++k) sum += slots[k];
    double mean = sum / (kSlotsPerSignal - 2 * kSlotsDropped);
    return std::trunc(mean * 100000) / 100000;
}

std::vector<double> measureSignalAmplitudes(RecordHeader* header, AnnotationStream& annotations) {
    const int32_t n = header->signalCount;
    MeasurementSlots slots(n);
    if (header->annotationFile != 0) {
        measurePeakToPeak(header, annotations, slots);
    } else {
        measureWindowRms(header, slots);
    }
    std::vector<double> amplitudes(n);
    for (int32_t i = 0; i < n; ++i) amplitudes[i] = trimmedAmplitude(slots.of(i));
    return amplitudes;
}

// The walk rewinds first, so a fresh stream reads what the one that
// loaded the file would.
std::vector<double> measureSignalAmplitudes(RecordHeader* header) {
    AnnotationStream own;
    return measureSignalAmplitudes(header, own);
}

std::optional<std::vector<double>> measureOpenRecord(RecordHeader& header, AnnotationStream& annotations) {
    if (!isReadableRecord(header)) return std::nullopt;
    return measureSignalAmplitudes(&header, annotations);
}

std::optional<std::vector<double>> measureRecordAt(const std::string& path) {
    std::string directory = directoryOfPath(path);
    OwnedHeader header = openRecordSignal(pathInDirectory(directory, recordNameFromPath(path), ".hea"), directory);
    if (!header || !isReadableRecord(*header)) return std::nullopt;
    openAnnotations(*header, directory);
    return measureSignalAmplitudes(header.get());
}

}  // namespace tavo
