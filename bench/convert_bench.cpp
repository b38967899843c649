// EDF conversion: TAVOConvertEDF of a 24-hour multi-rate file against
// copying the same bytes with one fread and one fwrite.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cases.h"
#include "inputs.h"
#include "synth/synth.h"
#include "tavo.h"

namespace tavo::bench {
namespace {

constexpr int64_t kDayRecords = 24 * 3600;  // data records of one second

struct EdfInput {
    std::string path;
    std::string outputDirectory;
    std::string signalPath;  // what the conversion writes
    std::size_t dataBytes;   // the data records' bytes
};

// Written and converted once on first use; the converted signal file
// must hold exactly the data records' bytes, rearranged into frames.
const EdfInput& edfInput() {
    static const EdfInput input = [] {
        // Three signals at 360, 360 and 90 samples a second.
        synth::EdfLayout layout;
        layout.signals = {{"ECG1", "mV", -10, 10, -32768, 32767, 360, "", ""},
                          {"ECG2", "mV", -10, 10, -32768, 32767, 360, "", ""},
                          {"Resp", "V", -5, 5, -2048, 2047, 90, "", ""}};
        EdfInput made;
        made.path = inputDirectory().file("day.edf");
        made.outputDirectory = inputDirectory().file("converted");
        made.signalPath = inputDirectory().file("converted/day.dat");
        std::filesystem::create_directory(made.outputDirectory);
        EdfWaves waves(3);
        synth::writeEdf(made.path, layout, waves, kDayRecords);
        made.dataBytes = fileBytes(made.path) - 256 * (1 + layout.signals.size());
        requireSame(TAVOConvertEDF(made.path.c_str(), made.outputDirectory.c_str()) == 1, "conversion of day.edf");
        requireSame(fileBytes(made.signalPath) == made.dataBytes, "converted size");
        return made;
    }();
    return input;
}

void libraryCase(benchmark::State& state) {
    const EdfInput& input = edfInput();
    for (auto _ : state) {
        if (TAVOConvertEDF(input.path.c_str(), input.outputDirectory.c_str()) != 1) state.SkipWithError("failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.dataBytes));
}

void baselineCase(benchmark::State& state) {
    const EdfInput& input = edfInput();
    std::vector<unsigned char> bytes(fileBytes(input.path));
    const std::string copy = inputDirectory().file("converted/copy.edf");
    for (auto _ : state) {
        readWhole(input.path, bytes);
        std::FILE* out = std::fopen(copy.c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            state.SkipWithError("cannot write the copy");
        }
        if (out != nullptr) std::fclose(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.dataBytes));
}

}  // namespace

void registerConvertCases() {
    benchmark::RegisterBenchmark("edf/24h/library", libraryCase)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("edf/24h/baseline", baselineCase)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace tavo::bench
