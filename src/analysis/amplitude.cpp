// The two amplitude methods and the trimmed mean that reduces their slots.
#include "analysis/amplitude.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/beat_classes.h"
#include "analysis/open_record.h"
#include "analysis/truncation.h"
#include "record/annotation.h"
#include "record/format_driver.h"
#include "record/paths.h"

namespace tavo {
namespace {

// A twentieth of the frequency, truncated toward zero.
int32_t halfWindow(int32_t frequency) {
    return static_cast<int32_t>(-std::trunc(static_cast<double>(frequency) * -0.05));
}

double squared(int32_t value) {
    double v = value;
    return v * v;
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
// the difference between its first frame and the window's.
void measureWindowRms(RecordHeader* header, MeasurementSlots& slots) {
    const FormatDriver& driver = *getFormatDriver(header);
    const int32_t n = header->signalCount;
    std::vector<int32_t> first(n), frame(n);
    std::vector<double> mean(n), squares(n);
    for (int32_t w = 0; w < kSlotsPerSignal; ++w) {
        if (driver.readTruncatedMeans(header, first.data(), 1) != 1) return;
        std::copy(first.begin(), first.end(), mean.begin());
        for (int32_t j = 1; j < kRmsWindowFrames; ++j) {
            if (driver.readTruncatedMeans(header, frame.data(), 1) != 1) return;
            for (int32_t i = 0; i < n; ++i) mean[i] += frame[i];
        }
        if (!seekSamples(driver, header, w * kRmsWindowFrames)) return;
        if (driver.readTruncatedMeans(header, frame.data(), 1) != 1) return;
        for (int32_t i = 0; i < n; ++i) {
            mean[i] = mean[i] / kRmsWindowFrames + frame[i] - first[i];
            squares[i] = squared(truncateToInt32(frame[i] - mean[i]));
        }
        for (int32_t j = 1; j < kRmsWindowFrames; ++j) {
            if (driver.readTruncatedMeans(header, frame.data(), 1) != 1) break;
            for (int32_t i = 0; i < n; ++i) squares[i] += squared(truncateToInt32(frame[i] - mean[i]));
        }
        for (int32_t i = 0; i < n; ++i) slots.of(i)[w] = std::sqrt(squares[i] / kRmsWindowFrames);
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
