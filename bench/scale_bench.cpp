// How cost grows with a record's length and with threads.
//
// Length: bulk reads, the stress test and EDF conversion of a two-signal
// 360 Hz record of one hour, one day and (when TAVO_BENCH_WEEK is set in
// the environment: it writes some 3 GB of inputs) one week, timed per
// frame, and the peak memory of each job run alone in a fresh process.
//
// Threads: 1, 2, 4 and 8 threads at once, each reading a record of its own
// (header, signal file, every frame in blocks), against one thread; and
// the same for a plain loop, which shows what the machine itself gives to
// more threads at the time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cases.h"
#include "inputs.h"
#include "plain.h"
#include "process.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo::bench {
namespace {

constexpr int32_t kBlockFrames = 4096;
constexpr int32_t kSnr = 6;

struct Length {
    const char* name;
    int64_t seconds;
};

std::vector<Length> lengths() {
    std::vector<Length> all = {{"1h", 3600}, {"24h", 24 * 3600}};
    if (std::getenv("TAVO_BENCH_WEEK") != nullptr) all.push_back({"7d", 7 * 24 * 3600});
    return all;
}

// The inputs of one length: a format-212 record with annotations (the 24-hour
// one is the stress test's clean record) and a two-signal EDF file.
struct LengthInput {
    RecordFiles record;
    std::string edfPath;
    std::string edfOutput;  // the conversion's output directory
};

const LengthInput& lengthInput(const Length& length) {
    static std::map<std::string, LengthInput> inputs;
    auto found = inputs.find(length.name);
    if (found != inputs.end()) return found->second;
    LengthInput made;
    const std::string name = std::string("length") + length.name;
    if (length.seconds == 24 * 3600) {
        made.record = stressInputs().clean;
    } else {
        made.record = writeRecord(name, {212, 2, 360, length.seconds * 360}, 3);
        writeAnnotations(name, static_cast<int32_t>(length.seconds));
    }
    synth::EdfLayout layout;
    layout.signals = {{"ECG1", "mV", -10, 10, -32768, 32767, 360, "", ""},
                      {"ECG2", "mV", -10, 10, -32768, 32767, 360, "", ""}};
    made.edfPath = inputDirectory().file(name + ".edf");
    made.edfOutput = inputDirectory().file(name + "-converted");
    std::filesystem::create_directory(made.edfOutput);
    EdfWaves waves(2);
    synth::writeEdf(made.edfPath, layout, waves, length.seconds);
    return inputs.emplace(length.name, made).first->second;
}

// Reads every frame of an open record from its start, in blocks.
int64_t readAll(RecordHeader* header, std::vector<double>& values) {
    TAVOSeek(header, 0);
    int64_t frames = 0;
    int32_t got;
    while ((got = TAVONextSample(header, values.data(), kBlockFrames)) > 0) {
        benchmark::DoNotOptimize(values.data());
        frames += got;
    }
    return frames;
}

// Opens a record, reads all of it passes times, frees it; the frames read.
int64_t readRecord(const RecordFiles& record, int passes) {
    test::HeaderPtr header = test::openRecord(record.headerPath, record.directory);
    if (!header) return 0;
    std::vector<double> values(static_cast<std::size_t>(kBlockFrames) * record.shape.signals);
    int64_t frames = 0;
    for (int p = 0; p < passes; ++p) frames += readAll(header.get(), values);
    return frames;
}

void readCase(benchmark::State& state, Length length) {
    const RecordFiles& record = lengthInput(length).record;
    test::HeaderPtr header = test::openRecord(record.headerPath, record.directory);
    requireSame(header != nullptr, "cannot open " + record.headerPath);
    std::vector<double> values(static_cast<std::size_t>(kBlockFrames) * record.shape.signals);
    int64_t frames = 0;
    for (auto _ : state) frames = readAll(header.get(), values);
    requireSame(frames == record.shape.frames, "frames read of " + record.headerPath);
    state.counters["frames"] = static_cast<double>(frames);
}

void stressCase(benchmark::State& state, Length length) {
    const RecordFiles& clean = lengthInput(length).record;
    const std::string output = inputDirectory().file("length-stressed");
    for (auto _ : state) {
        if (TAVONoiseTest(clean.headerPath.c_str(), stressInputs().noise.headerPath.c_str(), output.c_str(), kSnr) != 0) {
            state.SkipWithError("the run failed");
        }
    }
    state.counters["frames"] = static_cast<double>(clean.shape.frames);
}

void edfCase(benchmark::State& state, Length length) {
    const LengthInput& input = lengthInput(length);
    for (auto _ : state) {
        if (TAVOConvertEDF(input.edfPath.c_str(), input.edfOutput.c_str()) != 1) state.SkipWithError("failed");
    }
    state.counters["frames"] = static_cast<double>(length.seconds * 360);
}

void memoryCase(benchmark::State& state) {
    std::map<std::string, double> kib;
    for (auto _ : state) {
        for (const Length& length : lengths()) {
            const LengthInput& input = lengthInput(length);
            const std::string suffix = std::string("_") + length.name + "_kib";
            kib["read" + suffix] = childPeakKib("read", {input.record.headerPath, input.record.directory});
            kib["stress" + suffix] = childPeakKib(
                "stress", {input.record.headerPath, stressInputs().noise.headerPath, inputDirectory().file("peak")});
            kib["edf" + suffix] = childPeakKib("edf", {input.edfPath, input.edfOutput});
        }
    }
    for (const auto& [name, value] : kib) state.counters[name] = value;
}

// The records of the thread cases, one per thread.
constexpr int kMostThreads = 8;
constexpr int kPasses = 4;

const std::vector<RecordFiles>& threadRecords() {
    static const std::vector<RecordFiles> records = [] {
        std::vector<RecordFiles> made;
        for (int t = 0; t < kMostThreads; ++t) {
            made.push_back(writeRecord("thread" + std::to_string(t), {212, 2, 360, 3600 * 360},
                                       static_cast<uint32_t>(11 + t)));
        }
        return made;
    }();
    return records;
}

// Each thread reads its record through the library: header, signal file,
// every frame in blocks, passes times.
void threadCase(benchmark::State& state, int threads) {
    const std::vector<RecordFiles>& records = threadRecords();
    std::vector<int64_t> frames(static_cast<std::size_t>(threads));
    for (auto _ : state) {
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&records, &frames, t] { frames[t] = readRecord(records[t], kPasses); });
        }
        for (std::thread& thread : running) thread.join();
    }
    int64_t total = 0;
    for (int t = 0; t < threads; ++t) {
        requireSame(frames[t] == kPasses * records[t].shape.frames, "frames read by thread " + std::to_string(t));
        total += frames[t];
    }
    state.counters["frames"] = static_cast<double>(total);
}

// The plain loop in each thread: the signal file read whole with one
// fread, decoded to the same doubles, passes times. It tells what the
// machine itself gives to more threads at the time of the run.
int64_t readPlain(const RecordFiles& record, std::vector<unsigned char>& bytes, std::vector<double>& block) {
    int64_t frames = 0;
    for (int p = 0; p < kPasses; ++p) {
        readWhole(record.signalPath, bytes);
        const unsigned char* group = bytes.data();
        const std::size_t groups = bytes.size() / 3;
        for (std::size_t g = 0; g < groups;) {
            std::size_t end = std::min(groups, g + kBlockFrames);
            for (double* out = block.data(); g < end; ++g, group += 3, out += 2) {
                int32_t a, b;
                test::decode212Pair(group, a, b);
                out[0] = (a - record.baselines[0]) / record.gains[0];
                out[1] = (b - record.baselines[1]) / record.gains[1];
            }
            benchmark::DoNotOptimize(block.data());
        }
        frames += static_cast<int64_t>(groups);
    }
    return frames;
}

void threadBaselineCase(benchmark::State& state, int threads) {
    const std::vector<RecordFiles>& records = threadRecords();
    std::vector<std::vector<unsigned char>> bytes;
    std::vector<std::vector<double>> blocks;
    for (int t = 0; t < threads; ++t) {
        bytes.emplace_back(fileBytes(records[t].signalPath));
        blocks.emplace_back(static_cast<std::size_t>(kBlockFrames) * 2);
    }
    std::vector<int64_t> frames(static_cast<std::size_t>(threads));
    for (auto _ : state) {
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&, t] { frames[t] = readPlain(records[t], bytes[t], blocks[t]); });
        }
        for (std::thread& thread : running) thread.join();
    }
    int64_t total = 0;
    for (int64_t count : frames) total += count;
    state.counters["frames"] = static_cast<double>(total);
}

}  // namespace

bool runReadJob(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) return false;
    test::HeaderPtr header = test::openRecord(arguments[0], arguments[1]);
    if (!header) return false;
    std::vector<double> values(static_cast<std::size_t>(kBlockFrames) * header->signalCount);
    return readAll(header.get(), values) == header->sampleCount;
}

bool runEdfJob(const std::vector<std::string>& arguments) {
    return arguments.size() == 2 && TAVOConvertEDF(arguments[0].c_str(), arguments[1].c_str()) == 1;
}

void registerScaleCases() {
    for (const Length& length : lengths()) {
        const std::string suffix = std::string("/") + length.name;
        benchmark::RegisterBenchmark(("length/read" + suffix).c_str(), readCase, length)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("length/stress" + suffix).c_str(), stressCase, length)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("length/edf" + suffix).c_str(), edfCase, length)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("length/peak-memory", memoryCase)->Iterations(1)->Unit(benchmark::kMillisecond);
    for (int threads = 1; threads <= kMostThreads; threads *= 2) {
        const std::string prefix = "threads/" + std::to_string(threads);
        benchmark::RegisterBenchmark((prefix + "/library").c_str(), threadCase, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((prefix + "/baseline").c_str(), threadBaselineCase, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace tavo::bench
