// Separate records read from several threads at once: each thread gets
// exactly what reading its record alone gives. Header reading, signal
// reading, seeking and the amplitude of an open header without annotations
// keep all their state in the header, so threads on separate headers share
// nothing. Under ThreadSanitizer (make test-tsan) a shared write among
// these calls fails the run.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

struct Shape {
    int format;
    int signals;
};

// Writes rec<index> into dir: two minutes at 360 Hz of samples that differ
// between records; its header path.
std::string writeRecord(const test::TempDir& dir, int index, const Shape& shape) {
    const int64_t frames = 120 * 360;
    const std::string name = "rec" + std::to_string(index);
    std::string text = name + " " + std::to_string(shape.signals) + " 360 " + std::to_string(frames) + "\n";
    for (int i = 0; i < shape.signals; ++i) {
        text += name + ".dat " + std::to_string(shape.format) + " " + std::to_string(150 + 25 * i) + "(" +
                std::to_string(i * 7 - 3) + ")\n";
    }
    std::vector<int32_t> samples;
    for (int64_t n = 0; n < frames * shape.signals; ++n) {
        samples.push_back(static_cast<int32_t>((n * 2654435761u + static_cast<uint32_t>(index) * 40503u) % 1500) - 750);
    }
    test::Bytes data;
    if (shape.format == 16) {
        for (int32_t s : samples) test::put16(data, s);
    } else {
        test::put212(data, samples);
    }
    test::writeFile(dir.file(name + ".dat"), data);
    test::writeText(dir.file(name + ".hea"), text);
    return dir.file(name + ".hea");
}

// What one thread sees of a record: every frame in blocks, frames one by
// one after a seek, the amplitudes.
struct Outcome {
    std::vector<double> values;
    std::vector<double> amplitudes;
    bool operator==(const Outcome& other) const {
        return values == other.values && amplitudes == other.amplitudes;
    }
};

Outcome readRecord(const std::string& headerPath, const std::string& directory) {
    Outcome outcome;
    test::HeaderPtr header(TAVOReadHeader(headerPath.c_str()));
    if (!header || TAVOLoadSignal(directory.c_str(), header.get()) != 1) return outcome;
    const int32_t signals = header->signalCount;
    std::vector<double> block(static_cast<std::size_t>(1000) * signals);
    int32_t got;
    while ((got = TAVONextSample(header.get(), block.data(), 1000)) > 0) {
        outcome.values.insert(outcome.values.end(), block.begin(), block.begin() + got * signals);
    }
    if (TAVOSeek(header.get(), 7) != 1) return outcome;
    for (int k = 0; k < 500 && TAVONextSample(header.get(), block.data(), 1) == 1; ++k) {
        outcome.values.insert(outcome.values.end(), block.begin(), block.begin() + signals);
    }
    TAVOSeek(header.get(), 0);
    int32_t count = 0;
    double* amplitudes = TAVOSignalAmplitude(header.get(), &count);
    if (amplitudes != nullptr) outcome.amplitudes.assign(amplitudes, amplitudes + count);
    TAVOMemFree(amplitudes);
    return outcome;
}

TEST(ConcurrentReading, SeparateRecordsGiveWhatEachGivesAlone) {
    const Shape shapes[] = {{212, 2}, {16, 2}, {212, 3}, {16, 1}, {212, 1}, {212, 12}};
    constexpr int kRecords = sizeof shapes / sizeof shapes[0];
    constexpr int kRounds = 3;
    test::TempDir dir;
    std::vector<std::string> paths;
    std::vector<Outcome> alone;
    for (int r = 0; r < kRecords; ++r) {
        paths.push_back(writeRecord(dir, r, shapes[r]));
        alone.push_back(readRecord(paths[r], dir.str()));
        ASSERT_EQ(alone[r].values.size(), static_cast<std::size_t>(120 * 360 + 500) * shapes[r].signals);
        ASSERT_EQ(alone[r].amplitudes.size(), static_cast<std::size_t>(shapes[r].signals));
    }

    std::vector<std::vector<Outcome>> together(kRecords);
    std::vector<std::thread> threads;
    for (int r = 0; r < kRecords; ++r) {
        threads.emplace_back([&, r] {
            for (int round = 0; round < kRounds; ++round) together[r].push_back(readRecord(paths[r], dir.str()));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int r = 0; r < kRecords; ++r) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_TRUE(together[r][round] == alone[r]) << "record " << r << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace tavo
