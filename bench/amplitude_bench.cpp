// Amplitude measurement: TAVOSignalAmplitudeEx by annotated beats and by
// RMS windows, against plain loops over the bytes that each method needs,
// read with one fread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cases.h"
#include "inputs.h"
#include "plain.h"
#include "tavo.h"

namespace tavo::bench {
namespace {

// Each plain method fills 300 slots per signal, one per beat or per window, and trimmedMean
// reduces them to one amplitude for that signal. plainPeaks takes high minus low around selected
// beats of the clean record; plainRms takes the RMS of back-to-back windows of the noise record.
// Both get interleaved samples of two signals from plainSamples. baselineCase compares its result
// with libraryAmplitudes before its timed loop, so a disagreement throws instead of giving a time.
constexpr int kSlots = 300;
constexpr int kDropped = 15;
constexpr int32_t kWindow = 360;

// The 2-signal, format-212 samples of frames [0, frames) of a record.
std::vector<int32_t> plainSamples(const RecordFiles& record, int64_t frames, std::vector<unsigned char>& bytes) {
    // A frame is one 3-byte group with a sample of each signal, so frame f ends up in samples[2 *
    // f] and samples[2 * f + 1].
    bytes.resize(static_cast<std::size_t>(frames) * 3);
    std::FILE* file = std::fopen(record.signalPath.c_str(), "rb");
    std::size_t got = file ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
    if (file) std::fclose(file);
    // A short read gives fewer samples and a file that cannot be opened gives none. A partial
    // group at the end is dropped: 10 bytes make 3 groups, so 6 samples.
    std::vector<int32_t> samples(got / 3 * 2);
    for (std::size_t g = 0; g < got / 3; ++g) {
        test::decode212Pair(bytes.data() + 3 * g, samples[2 * g], samples[2 * g + 1]);
    }
    return samples;
}

// Sorted slots, the ends dropped, the mean cut after the fifth decimal.
double trimmedMean(std::vector<double> slots) {
    // The vector must hold kSlots entries. Slots that were not filled are still 0 and sort in with
    // the others, so the divisor stays 300 - 2 * 15 = 270.
    std::sort(slots.begin(), slots.end());
    double sum = 0;
    for (int k = kDropped; k < kSlots - kDropped; ++k) sum += slots[k];
    return std::trunc(sum / (kSlots - 2 * kDropped) * 100000) / 100000;
}

std::vector<double> plainRms(const RecordFiles& record, std::vector<unsigned char>& bytes) {
    std::vector<int32_t> samples = plainSamples(record, int64_t{kSlots} * kWindow, bytes);
    std::vector<double> result;
    for (int i = 0; i < 2; ++i) {
        std::vector<double> slots(kSlots, 0.0);
        // A window is measured only if its 720 values were all read; otherwise its slot stays 0.
        for (int w = 0; w < kSlots && static_cast<std::size_t>((w + 1) * kWindow * 2) <= samples.size(); ++w) {
            const int32_t* s = samples.data() + 2 * w * kWindow + i;
            double sum = 0;
            for (int k = 0; k < kWindow; ++k) sum += s[2 * k];
            // This is evaluated left to right, so taking s[0] in and out can round the last bits
            // of the mean. That can matter because the cast below drops the fraction: a sample of
            // 10 with a mean of 7.4 counts as 2, not 2.6.
            double mean = sum / kWindow + s[0] - s[0];
            double squares = 0;
            for (int k = 0; k < kWindow; ++k) {
                double d = static_cast<int32_t>(s[2 * k] - mean);
                squares += d * d;
            }
            slots[w] = std::sqrt(squares / kWindow);
        }
        result.push_back(trimmedMean(slots));
    }
    return result;
}

std::vector<double> plainPeaks(const StressInputs& inputs, std::vector<unsigned char>& bytes) {
    // The beats: the annotations as their plain decoder gives them, the
    // selected classes only, the first 300.
    static const bool kSelected[50] = {0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<unsigned char> words(inputs.annotationBytes);
    readWhole(inputs.annotationPath, words);
    std::vector<int32_t> beats;
    decodeAnnotations(words, [&beats](const AnnotationRecord& r) {
        // The limit on the code comes first because it keeps the index inside the table.
        if (beats.size() < kSlots && r.code < 50 && kSelected[r.code]) beats.push_back(r.time);
    });
    // At 360 frames a second h is 18, and a beat's window is 37 frames, 18 on either side of it.
    const int32_t h = inputs.clean.shape.frequency / 20;
    // The last beat must be the latest one, since its window decides how much is read. The 1 turns
    // the index of the last frame into a count.
    std::vector<int32_t> samples = plainSamples(inputs.clean, int64_t{beats.back()} + h + 1, bytes);
    std::vector<double> result;
    for (int i = 0; i < 2; ++i) {
        std::vector<double> slots(kSlots, 0.0);
        for (std::size_t k = 0; k < beats.size(); ++k) {
            // A beat must lie at least h frames into the record for its window to start inside the
            // samples.
            const int32_t* s = samples.data() + 2 * (beats[k] - h) + i;
            int32_t high = s[0], low = s[0];
            for (int32_t j = 1; j <= 2 * h; ++j) {
                high = std::max(high, s[2 * j]);
                low = std::min(low, s[2 * j]);
            }
            slots[k] = high - low;
        }
        result.push_back(trimmedMean(slots));
    }
    return result;
}

bool close(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The tolerance is relative above 1 and absolute below it: 0.02 for an amplitude of 200,
        // 0.0001 for one of 0.5.
        if (std::fabs(a[i] - b[i]) > 1e-4 * std::max(1.0, std::fabs(b[i]))) return false;
    }
    return true;
}

void libraryCase(benchmark::State& state, bool beats) {
    const StressInputs& inputs = stressInputs();
    const std::string& path = beats ? inputs.clean.headerPath : inputs.noise.headerPath;
    for (auto _ : state) benchmark::DoNotOptimize(libraryAmplitudes(path));
}

void baselineCase(benchmark::State& state, bool beats) {
    const StressInputs& inputs = stressInputs();
    // Kept across iterations, so that later reads of the same size reuse the memory.
    std::vector<unsigned char> bytes;
    std::vector<double> plain = beats ? plainPeaks(inputs, bytes) : plainRms(inputs.noise, bytes);
    // Within the fifth decimal that both cut at.
    requireSame(close(plain, libraryAmplitudes(beats ? inputs.clean.headerPath : inputs.noise.headerPath)),
                beats ? "peak-to-peak amplitudes" : "RMS amplitudes");
    for (auto _ : state) {
        benchmark::DoNotOptimize(beats ? plainPeaks(inputs, bytes) : plainRms(inputs.noise, bytes));
    }
}

}  // namespace

std::vector<double> libraryAmplitudes(const std::string& headerPath) {
    int32_t count = 0;
    double* values = TAVOSignalAmplitudeEx(headerPath.c_str(), &count);
    // A null result makes an empty range whatever the count says. The values are copied before the
    // library's memory is released.
    std::vector<double> result(values, values + (values ? count : 0));
    TAVOMemFree(values);
    return result;
}

void registerAmplitudeCases() {
    for (bool beats : {true, false}) {
        std::string prefix = beats ? "amplitude/beats/" : "amplitude/rms/";
        benchmark::RegisterBenchmark((prefix + "library").c_str(), libraryCase, beats)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((prefix + "baseline").c_str(), baselineCase, beats)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace tavo::bench
