// The noise stress test of a 24-hour two-signal record with one noise
// record, against one plain loop that reads both signal files whole,
// decodes, mixes with the same constant scales, packs format 212 and writes
// the output with one fwrite. And the run's peak memory, for a 1-minute and
// a 24-hour record, each run in a fresh process.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cases.h"
#include "inputs.h"
#include "process.h"
#include "tavo.h"

namespace tavo::bench {
namespace {

constexpr int32_t kSnr = 6;  // dB

// What the plain loop needs to know of a 2-signal, format-212 record.
struct PlainRecord {
    std::vector<unsigned char> bytes;
    double baseline[2];
    int64_t frames;

    explicit PlainRecord(const RecordFiles& record)
        : bytes(fileBytes(record.signalPath)), frames(record.shape.frames) {
        for (int i = 0; i < 2; ++i) {
            baseline[i] = record.baselines[i];
        }
    }
    // Frame k in ADC units: the samples themselves, as readAdcFrame gives them.
    void adcFrame(int64_t k, double* values) const {
        int32_t s[2];
        test::decode212Pair(bytes.data() + 3 * k, s[0], s[1]);
        values[0] = s[0];
        values[1] = s[1];
    }
};

// The run: silent for 300 s, then the noise toggled every 120 s with
// offsets that keep the output continuous.
void mixPlain(const PlainRecord& clean, const PlainRecord& noise, const double* scale, int32_t frequency,
              std::vector<unsigned char>& out) {
    double active[2] = {0, 0}, cleanFrame[2] = {0, 0}, noiseFrame[2] = {0, 0};
    int32_t output[2] = {0, 0}, offset[2] = {0, 0};
    int64_t nextSwitch = int64_t{300} * frequency, n = 0;
    unsigned char* p = out.data();
    for (int64_t k = 0; k < clean.frames; ++k) {
        if (k == nextSwitch) {
            for (int i = 0; i < 2; ++i) {
                active[i] = scale[i] - active[i];
                double level = 0.0 + noiseFrame[i] * active[i];
                offset[i] = static_cast<int32_t>((level + cleanFrame[i]) - output[i]);
            }
            nextSwitch += int64_t{120} * frequency;
        }
        clean.adcFrame(k, cleanFrame);
        if (n == noise.frames) n = 0;
        noise.adcFrame(n++, noiseFrame);
        for (int i = 0; i < 2; ++i) {
            double level = 0.0 + noiseFrame[i] * active[i];
            cleanFrame[i] -= clean.baseline[i];
            output[i] = static_cast<int32_t>((cleanFrame[i] + level) - offset[i]);
        }
        uint32_t a = static_cast<uint32_t>(output[0]) & 0xFFF, b = static_cast<uint32_t>(output[1]) & 0xFFF;
        *p++ = static_cast<unsigned char>(a & 0xFF);
        *p++ = static_cast<unsigned char>((a >> 8) | ((b >> 4) & 0xF0));
        *p++ = static_cast<unsigned char>(b & 0xFF);
    }
}

struct Baseline {
    PlainRecord clean, noise;
    double scale[2];
    std::vector<unsigned char> out;
    std::string outPath;

    explicit Baseline(const StressInputs& inputs)
        : clean(inputs.clean), noise(inputs.noise), out(static_cast<std::size_t>(inputs.clean.shape.frames) * 3),
          outPath(inputDirectory().file("plain.dat")) {
        // The scales that the run derives: the same measurements, the same formula.
        std::vector<double> a = libraryAmplitudes(inputs.clean.headerPath), b = libraryAmplitudes(inputs.noise.headerPath);
        double k = std::pow(10.0, kSnr / -20.0) * std::sqrt(2.0) * 0.25;
        for (int i = 0; i < 2; ++i) scale[i] = (k * a[i]) / b[i];
    }
    void run(const StressInputs& inputs) {
        readWhole(inputs.clean.signalPath, clean.bytes);
        readWhole(inputs.noise.signalPath, noise.bytes);
        mixPlain(clean, noise, scale, inputs.clean.shape.frequency, out);
        std::FILE* file = std::fopen(outPath.c_str(), "wb");
        if (file != nullptr) {
            std::fwrite(out.data(), 1, out.size(), file);
            std::fclose(file);
        }
    }
};

std::string outputPath() { return inputDirectory().file("stressed"); }

bool runLibrary(const StressInputs& inputs) {
    return TAVONoiseTest(inputs.clean.headerPath.c_str(), inputs.noise.headerPath.c_str(), outputPath().c_str(),
                         kSnr) == 0;
}

void libraryCase(benchmark::State& state) {
    const StressInputs& inputs = stressInputs();
    for (auto _ : state) {
        if (!runLibrary(inputs)) state.SkipWithError("the run failed");
    }
}

// The same run through the one call of 1.1, with its report: no slower
// than the 1.0 export that it sits beside as the baseline.
bool runOneCall(const StressInputs& inputs) {
    TAVONoiseInput noise{inputs.noise.headerPath.c_str(), kSnr};
    const std::string output = outputPath();
    TAVOStressRequest request{inputs.clean.headerPath.c_str(), output.c_str(), &noise, 1};
    TAVOStressReport* report = TAVORunStressTest(&request);
    const bool done = report != nullptr && report->result == 0;
    TAVOFreeStressReport(report);
    return done;
}

void oneCallCase(benchmark::State& state) {
    const StressInputs& inputs = stressInputs();
    for (auto _ : state) {
        if (!runOneCall(inputs)) state.SkipWithError("the run failed");
    }
}

void oneCallBaselineCase(benchmark::State& state) {
    const StressInputs& inputs = stressInputs();
    requireSame(runLibrary(inputs), "the 1.0 run");
    std::vector<unsigned char> old(fileBytes(outputPath() + ".dat")), now(old.size());
    readWhole(outputPath() + ".dat", old);
    requireSame(runOneCall(inputs), "the one call's run");
    readWhole(outputPath() + ".dat", now);
    requireSame(old == now, "output signal file of the two runs");
    for (auto _ : state) {
        if (!runLibrary(inputs)) state.SkipWithError("the run failed");
    }
}

void baselineCase(benchmark::State& state) {
    const StressInputs& inputs = stressInputs();
    Baseline baseline(inputs);
    baseline.run(inputs);
    requireSame(runLibrary(inputs), "the library's run");
    std::vector<unsigned char> library(baseline.out.size());
    requireSame(fileBytes(outputPath() + ".dat") == library.size(), "output size");
    readWhole(outputPath() + ".dat", library);
    requireSame(library == baseline.out, "output signal file");
    for (auto _ : state) baseline.run(inputs);
}

// The peak memory of a fresh process that runs the stress test of the
// given clean record and nothing else.
double peakKib(const RecordFiles& clean, const StressInputs& inputs) {
    return childPeakKib("stress", {clean.headerPath, inputs.noise.headerPath, inputDirectory().file("peak")});
}

void memoryCase(benchmark::State& state) {
    const StressInputs& inputs = stressInputs();
    double shortKib = 0, longKib = 0;
    for (auto _ : state) {
        shortKib = peakKib(inputs.shortClean, inputs);
        longKib = peakKib(inputs.clean, inputs);
    }
    state.counters["short_kib"] = shortKib;
    state.counters["long_kib"] = longKib;
}

}  // namespace

bool runStressJob(const std::vector<std::string>& arguments) {
    return arguments.size() == 3 &&
           TAVONoiseTest(arguments[0].c_str(), arguments[1].c_str(), arguments[2].c_str(), kSnr) == 0;
}

void registerStressCases() {
    benchmark::RegisterBenchmark("stress/24h/library", libraryCase)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("stress/24h/baseline", baselineCase)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("stress/one-call/library", oneCallCase)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("stress/one-call/baseline", oneCallBaselineCase)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("stress/peak-memory", memoryCase)->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace tavo::bench
