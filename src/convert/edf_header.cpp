// Reading EDF headers into images, and the frame frequency search.
#include "convert/edf_header.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "record/numbers.h"
#include "record/streams.h"

namespace tavo {
namespace {

constexpr char kVersion[] = "0       ";
constexpr double kTolerance = 0.001;
// Subtractions of one run taken one at a time; a longer run (a frequency
// thousands of times another) is finished in one step.
constexpr int kStepsPerRun = 4096;
// Runs of one pair at the most. The search ends within a few dozen runs on
// any positive finite pair; this only bounds what rounding might prolong.
constexpr int kRunsPerPair = 1000;
constexpr double kExactSteps = 4503599627370496.0;  // 2^52

// Replaces the field's trailing spaces (0x20 only) with zero bytes.
void trimField(std::vector<char>& bytes, EdfField field) {
    for (std::size_t i = field.width; i > 0 && bytes[field.offset + i - 1] == ' '; --i) {
        bytes[field.offset + i - 1] = '\0';
    }
}

bool isPositiveFinite(double value) { return std::isfinite(value) && value > 0; }

// x less as many y as leave two or three steps of the run: a whole number
// of subtractions at once, exact where the step-by-step ones are. Beyond
// 2^52 steps the count itself is inexact; the run's end is found directly.
double skipAhead(double x, double y, double threshold) {
    double steps = std::floor((x - threshold) / y) - 2;
    if (steps < kExactSteps) return steps > 0 ? x - steps * y : x;
    // The run stops at the first x - k y in (threshold, threshold + y].
    double rest = std::fmod(x - threshold, y);
    return threshold + (rest > 0 ? rest : y);
}

// Subtracts y from x while x - y > threshold and returns what is left. A
// run longer than kStepsPerRun skips ahead instead of going on one by one.
double subtractRun(double x, double y, double threshold) {
    for (int step = 0; step < 2 * kStepsPerRun; ++step) {
        if (!(x - y > threshold)) break;
        x = step == kStepsPerRun ? skipAhead(x, y, threshold) : x - y;
    }
    return x;
}

// The common divisor of two positive finite frequencies by repeated
// subtraction, stopping once a difference or remainder is within 0.1 % of
// the smaller one.
double commonFrequency(double f, double g) {
    const double tolerance = kTolerance * std::min(f, g);
    for (int run = 0; run < kRunsPerPair; ++run) {
        if (f > g) {
            if (!(f - g > tolerance)) break;
            f = subtractRun(f, g, tolerance);
        } else if (g > f) {
            g = subtractRun(g, f, 0);
            if (!(g > tolerance)) break;
        } else {
            break;
        }
    }
    return f;
}

}  // namespace

std::optional<EdfHeaderImage> readEdfHeader(std::FILE* stream, std::string* problem) {
    auto refuse = [problem](const char* why) {
        if (problem != nullptr) *problem = why;
        return std::nullopt;
    };
    char fixed[kEdfBlockSize] = {};
    if (readBytes(fixed, sizeof fixed, stream) != sizeof fixed) {
        return refuse("is not an EDF file: it ends inside the 256 bytes of the header's fixed part");
    }
    if (std::memcmp(fixed, kVersion, EdfFixedPart::version.width) != 0) {
        return refuse("is not an EDF file: its version field is not \"0\"");
    }
    char count[EdfFixedPart::edfSignalCount.width + 1] = {};
    std::memcpy(count, fixed + EdfFixedPart::edfSignalCount.offset, EdfFixedPart::edfSignalCount.width);
    // Four digits at the most: the image stays below 2.6 MB.
    long signals = std::strtol(count, nullptr, 10);
    if (signals <= 0) {
        if (problem != nullptr) {
            std::string text(count);
            text.erase(text.find_last_not_of(' ') + 1);
            *problem = "its number of signals '" + text + "' is not a positive number";
        }
        return std::nullopt;
    }

    EdfHeaderImage image;
    image.signalCount = static_cast<int32_t>(signals);
    image.bytes.assign(kEdfBlockSize * (static_cast<std::size_t>(signals) + 1), '\0');
    std::memcpy(image.bytes.data(), fixed, sizeof fixed);
    // The file holds each field for every signal before the next field.
    for (EdfField field : EdfSignalSlot::fields) {
        for (int32_t s = 0; s < image.signalCount; ++s) {
            EdfField at = EdfSignalSlot::of(s, field);
            if (readBytes(&image.bytes[at.offset], at.width, stream) != at.width) {
                return refuse("ends inside the header's signal fields");
            }
        }
    }
    for (EdfField field : EdfFixedPart::fields) trimField(image.bytes, field);
    for (int32_t s = 0; s < image.signalCount; ++s) {
        for (EdfField field : EdfSignalSlot::fields) trimField(image.bytes, EdfSignalSlot::of(s, field));
    }
    return image;
}

std::string edfFieldText(const EdfHeaderImage& image, std::size_t offset, std::size_t width) {
    if (offset >= image.bytes.size()) return std::string();
    const char* start = image.bytes.data() + offset;
    std::size_t length = std::min(width, image.bytes.size() - offset);
    return std::string(start, std::find(start, start + length, '\0'));
}

int64_t edfFieldInteger(const EdfHeaderImage& image, EdfField field) {
    return std::strtoll(edfFieldText(image, field).c_str(), nullptr, 10);
}

double edfFieldReal(const EdfHeaderImage& image, EdfField field) {
    return parseReal(edfFieldText(image, field).c_str());
}

double edfSignalFrequency(const EdfHeaderImage& image, int32_t s) {
    return edfFieldReal(image, EdfSignalSlot::of(s, EdfSignalSlot::samplesPerRecord)) /
           edfFieldReal(image, EdfFixedPart::dataRecordDuration);
}

double edfFrameFrequency(const EdfHeaderImage& image) {
    std::vector<int32_t> signals(static_cast<std::size_t>(image.signalCount));
    for (int32_t s = 0; s < image.signalCount; ++s) signals[static_cast<std::size_t>(s)] = s;
    return edfFrameFrequency(image, signals);
}

double edfFrameFrequency(const EdfHeaderImage& image, const std::vector<int32_t>& signals) {
    double f = edfSignalFrequency(image, signals.front());
    if (!isPositiveFinite(f)) return f;
    for (std::size_t k = 1; k < signals.size(); ++k) {
        double g = edfSignalFrequency(image, signals[k]);
        if (isPositiveFinite(g) && g != f) f = commonFrequency(f, g);
    }
    return f;
}

}  // namespace tavo
