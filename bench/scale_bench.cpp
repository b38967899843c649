// How cost grows with a record's length and with threads.
//
// Length: bulk reads, the stress test and EDF conversion of a two-signal
// 360 Hz record of one hour, one day and (when TAVO_BENCH_WEEK is set in
// the environment: it writes some 3 GB of inputs) one week, timed per
// frame, and the peak memory of each job run alone in a fresh process.
//
// Threads: 1, 2, 4 and 8 threads at once, each reading a record of its own
// (header, signal file, every frame in blocks), against one thread; the
// same reading of records opened beforehand; and the same for a plain
// loop, which shows what the machine itself gives to more threads at the
// time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// Every length reads bytes that were last touched a day's worth of data
// (93 MB, some three times the processor's largest cache) earlier, so that
// time per frame is compared in one cache state: a record shorter than a
// day is read from copies of it in turn, as many as make a day. Without
// them a 1-hour record (3.9 MB) stays in the cache between runs and a day's
// does not, which put the 1-hour time per frame a sixth lower.
constexpr int64_t kDaySeconds = 24 * 3600;

int copiesOf(const Length& length) {
    return length.seconds >= kDaySeconds ? 1 : static_cast<int>(kDaySeconds / length.seconds);
}

// One copy of the inputs of a length: a format-212 record with annotations
// (the 24-hour one is the stress test's clean record) and a two-signal EDF
// file, with the outputs of the stress test and the conversion.
struct LengthCopy {
    RecordFiles record;
    std::string stressOutput;
    std::string edfPath;
    std::string edfOutput;  // the conversion's output directory
};

// The copies of one length, each with outputs of its own: creating an
// output empties the file of the run before, which costs with its size.
const std::vector<LengthCopy>& lengthInputs(const Length& length) {
    static std::map<std::string, std::vector<LengthCopy>> inputs;
    auto found = inputs.find(length.name);
    if (found != inputs.end()) return found->second;
    std::vector<LengthCopy> copies;
    synth::EdfLayout layout;
    layout.signals = {{"ECG1", "mV", -10, 10, -32768, 32767, 360, "", ""},
                      {"ECG2", "mV", -10, 10, -32768, 32767, 360, "", ""}};
    for (int c = 0; c < copiesOf(length); ++c) {
        LengthCopy made;
        const std::string name = std::string("length") + length.name + (c == 0 ? "" : "-" + std::to_string(c));
        if (length.seconds == kDaySeconds) {
            made.record = stressInputs().clean;
        } else {
            made.record = writeRecord(name, {212, 2, 360, length.seconds * 360}, 3);
            writeAnnotations(name, static_cast<int32_t>(length.seconds));
        }
        made.stressOutput = inputDirectory().file(name + "-stressed");
        made.edfPath = inputDirectory().file(name + ".edf");
        made.edfOutput = inputDirectory().file(name + "-converted");
        std::filesystem::create_directory(made.edfOutput);
        if (c == 0) {
            EdfWaves waves(2);
            synth::writeEdf(made.edfPath, layout, waves, length.seconds);
        } else {
            std::filesystem::copy_file(copies[0].edfPath, made.edfPath);
        }
        copies.push_back(std::move(made));
    }
    return inputs.emplace(length.name, std::move(copies)).first->second;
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

// Reads every frame of an open record passes times; the frames read.
int64_t readPasses(RecordHeader* header, std::vector<double>& values, int passes) {
    int64_t frames = 0;
    for (int p = 0; p < passes; ++p) frames += readAll(header, values);
    return frames;
}

// Opens a record, reads all of it passes times, frees it; the frames read.
int64_t readRecord(const RecordFiles& record, int passes) {
    test::HeaderPtr header = test::openRecord(record.headerPath, record.directory);
    if (!header) return 0;
    std::vector<double> values(static_cast<std::size_t>(kBlockFrames) * record.shape.signals);
    return readPasses(header.get(), values, passes);
}

// Each run reads one whole copy, the copies in turn, each open throughout.
void readCase(benchmark::State& state, Length length) {
    const std::vector<LengthCopy>& copies = lengthInputs(length);
    std::vector<test::HeaderPtr> headers;
    for (const LengthCopy& copy : copies) {
        headers.push_back(test::openRecord(copy.record.headerPath, copy.record.directory));
        requireSame(headers.back() != nullptr, "cannot open " + copy.record.headerPath);
    }
    std::vector<double> values(static_cast<std::size_t>(kBlockFrames) * 2);
    std::size_t next = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        frames = readAll(headers[next].get(), values);
        next = (next + 1) % headers.size();
    }
    requireSame(frames == copies[0].record.shape.frames, "frames read of " + copies[0].record.headerPath);
    state.counters["frames"] = static_cast<double>(frames);
}

void stressCase(benchmark::State& state, Length length) {
    const std::vector<LengthCopy>& copies = lengthInputs(length);
    const std::string noise = stressInputs().noise.headerPath;
    std::size_t next = 0;
    for (auto _ : state) {
        const LengthCopy& copy = copies[next];
        next = (next + 1) % copies.size();
        if (TAVONoiseTest(copy.record.headerPath.c_str(), noise.c_str(), copy.stressOutput.c_str(), kSnr) != 0) {
            state.SkipWithError("the run failed");
        }
    }
    state.counters["frames"] = static_cast<double>(copies[0].record.shape.frames);
}

void edfCase(benchmark::State& state, Length length) {
    const std::vector<LengthCopy>& copies = lengthInputs(length);
    std::size_t next = 0;
    for (auto _ : state) {
        const LengthCopy& copy = copies[next];
        next = (next + 1) % copies.size();
        if (TAVOConvertEDF(copy.edfPath.c_str(), copy.edfOutput.c_str()) != 1) state.SkipWithError("failed");
    }
    state.counters["frames"] = static_cast<double>(length.seconds * 360);
}

void memoryCase(benchmark::State& state) {
    std::map<std::string, double> kib;
    for (auto _ : state) {
        for (const Length& length : lengths()) {
            const LengthCopy& input = lengthInputs(length)[0];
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

// Threads started once for a case, each given one round of work per
// iteration, which they wait for spinning. Under Wine, starting and joining
// a thread costs about half a millisecond and waking one that sleeps about
// a tenth, one thread after the other: timed with every iteration, that
// would weigh most on the side that does its work fastest and tell nothing
// of the work itself.
class Crew {
public:
    Crew(int size, std::function<void(int)> job) : job_(std::move(job)) {
        for (int t = 0; t < size; ++t) threads_.emplace_back([this, t] { work(t); });
    }
    ~Crew() {
        stopping_.store(true);
        for (std::thread& thread : threads_) thread.join();
    }
    // Every thread runs its job once; returns when all have.
    void round() {
        busy_.store(static_cast<int>(threads_.size()));
        round_.fetch_add(1, std::memory_order_release);
        while (busy_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    }

private:
    void work(int t) {
        uint64_t seen = 0;
        for (;;) {
            uint64_t now;
            while ((now = round_.load(std::memory_order_acquire)) == seen) {
                if (stopping_.load()) return;
                std::this_thread::yield();
            }
            seen = now;
            job_(t);
            busy_.fetch_sub(1, std::memory_order_release);
        }
    }

    std::function<void(int)> job_;
    std::vector<std::thread> threads_;
    std::atomic<uint64_t> round_{0};
    std::atomic<int> busy_{0};
    std::atomic<bool> stopping_{false};
};

// The frames that every thread read, checked, as the case's counter.
void countThreadFrames(benchmark::State& state, const std::vector<int64_t>& frames) {
    const std::vector<RecordFiles>& records = threadRecords();
    int64_t total = 0;
    for (std::size_t t = 0; t < frames.size(); ++t) {
        requireSame(frames[t] == kPasses * records[t].shape.frames, "frames read by thread " + std::to_string(t));
        total += frames[t];
    }
    state.counters["frames"] = static_cast<double>(total);
}

// Each thread reads its record through the library: header, signal file,
// every frame in blocks, passes times.
void threadCase(benchmark::State& state, int threads) {
    const std::vector<RecordFiles>& records = threadRecords();
    std::vector<int64_t> frames(static_cast<std::size_t>(threads));
    Crew crew(threads, [&records, &frames](int t) { frames[t] = readRecord(records[t], kPasses); });
    for (auto _ : state) crew.round();
    countThreadFrames(state, frames);
}

// The same reading of records opened before the timing. Under Wine every
// open, first read and close of a file is a request to the one Wine server
// process, which takes them one at a time (about 0.2 ms a file here): the
// opens of N threads queue, which this case leaves out.
void threadOpenedCase(benchmark::State& state, int threads) {
    const std::vector<RecordFiles>& records = threadRecords();
    std::vector<test::HeaderPtr> headers;
    std::vector<std::vector<double>> blocks;
    for (int t = 0; t < threads; ++t) {
        headers.push_back(test::openRecord(records[t].headerPath, records[t].directory));
        requireSame(headers.back() != nullptr, "cannot open " + records[t].headerPath);
        blocks.emplace_back(static_cast<std::size_t>(kBlockFrames) * records[t].shape.signals);
    }
    std::vector<int64_t> frames(static_cast<std::size_t>(threads));
    Crew crew(threads, [&](int t) { frames[t] = readPasses(headers[t].get(), blocks[t], kPasses); });
    for (auto _ : state) crew.round();
    countThreadFrames(state, frames);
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
    Crew crew(threads, [&](int t) { frames[t] = readPlain(records[t], bytes[t], blocks[t]); });
    for (auto _ : state) crew.round();
    countThreadFrames(state, frames);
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
        benchmark::RegisterBenchmark((prefix + "/opened").c_str(), threadOpenedCase, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((prefix + "/baseline").c_str(), threadBaselineCase, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace tavo::bench
