// Separate records read from several threads at once: each thread gets
// exactly what reading its record alone gives. Header reading, signal
// reading, seeking, the amplitude of an open header without annotations
// and the amplitude of a record by its path (which reads its annotations
// through a stream of its own) keep all their state in their headers, so
// threads on separate records share nothing; so do annotation handles. Under ThreadSanitizer
// (make test-tsan) a shared write among these calls fails the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/annotations.h"
#include "support/files.h"
#include "support/records.h"
#include "support/threads.h"
#include "tavo.h"

namespace tavo {
namespace {

struct Shape {
    int format;
    int signals;
    bool annotated;  // with an annotation file: a beat every second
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
    if (shape.annotated) {
        test::Words words;
        for (int32_t beat = 100; beat < frames; beat += 360) words.at(1, beat);
        test::writeFile(dir.file(name + ".atr"), words.end().bytes());
    }
    return dir.file(name + ".hea");
}

// The amplitude array that measure(&count) hands out, as a vector; the
// array released.
template <class Measure>
std::vector<double> amplitudesOf(Measure measure) {
    int32_t count = 0;
    double* amplitudes = measure(&count);
    std::vector<double> values;
    if (amplitudes != nullptr) values.assign(amplitudes, amplitudes + count);
    TAVOMemFree(amplitudes);
    return values;
}

// What one thread sees of a record: every frame in blocks, frames one by
// one after a seek, the amplitudes of the open header (no annotation file
// is loaded into it) and those of the record by its path.
struct Outcome {
    std::vector<double> values;
    std::vector<double> amplitudes;
    std::vector<double> amplitudesByPath;
    bool operator==(const Outcome& other) const {
        return values == other.values && amplitudes == other.amplitudes &&
               amplitudesByPath == other.amplitudesByPath;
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
    outcome.amplitudes = amplitudesOf([&](int32_t* count) { return TAVOSignalAmplitude(header.get(), count); });
    outcome.amplitudesByPath =
        amplitudesOf([&](int32_t* count) { return TAVOSignalAmplitudeEx(headerPath.c_str(), count); });
    return outcome;
}

TEST(ConcurrentReading, SeparateRecordsGiveWhatEachGivesAlone) {
    const Shape shapes[] = {{212, 2, true}, {16, 2, false}, {212, 3, true}, {16, 1, true}, {212, 1, false}, {212, 12, true}};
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
        // The annotated ones are measured at their beats by path.
        ASSERT_EQ(alone[r].amplitudesByPath.size(), static_cast<std::size_t>(shapes[r].signals));
        EXPECT_EQ(alone[r].amplitudesByPath == alone[r].amplitudes, !shapes[r].annotated) << "record " << r;
    }

    auto together = test::inThreads(kRecords, kRounds, [&](int r) { return readRecord(paths[r], dir.str()); });
    for (int r = 0; r < kRecords; ++r) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_TRUE(together[r][round] == alone[r]) << "record " << r << ", round " << round;
        }
    }
}

// Annotation files by handle from several threads at once, each handle in
// its own thread, read in blocks and rewound: each thread gets what its
// file gives alone. Handles keep their place in themselves, so threads on
// separate files share nothing.
struct Annotations {
    std::vector<int32_t> times;
    std::vector<int32_t> codes;
    std::vector<std::string> texts;
    bool operator==(const Annotations& other) const {
        return times == other.times && codes == other.codes && texts == other.texts;
    }
};

Annotations readHandle(const std::string& path, int32_t block) {
    Annotations seen;
    TAVOAnnotations* file = TAVOOpenAnnotations(path.c_str(), nullptr);
    if (file == nullptr) return seen;
    std::vector<AnnotationRecord> records(static_cast<std::size_t>(block));
    for (int pass = 0; pass < 2; ++pass) {
        int32_t got;
        while ((got = TAVOReadAnnotations(file, records.data(), block)) > 0) {
            for (int32_t k = 0; k < got; ++k) {
                seen.times.push_back(records[k].time);
                seen.codes.push_back(records[k].code);
                seen.texts.push_back(records[k].aux);
            }
        }
        if (got < 0 || TAVORewindAnnotations(file) != 1) seen.times.push_back(-1);
    }
    TAVOCloseAnnotations(file);
    return seen;
}

TEST(ConcurrentAnnotationHandles, SeparateFilesGiveWhatEachGivesAlone) {
    constexpr int kFiles = 6;
    constexpr int kRounds = 3;
    test::TempDir dir;
    std::vector<std::string> paths;
    std::vector<Annotations> alone;
    for (int f = 0; f < kFiles; ++f) {
        test::Words words;
        for (int32_t k = 0; k < 4000; ++k) {
            words.at((k + f) % 49 + 1, k * (300 + f) + (k * 7 + f) % 100);
            if ((k + f) % 9 == 0) words.aux("f" + std::to_string(f) + "k" + std::to_string(k));
        }
        paths.push_back(dir.file("f" + std::to_string(f) + ".atr"));
        test::writeFile(paths.back(), words.end().bytes());
        alone.push_back(readHandle(paths.back(), 1 + 97 * f));
        ASSERT_EQ(alone.back().times.size(), 8000u) << "file " << f;
    }
    auto together = test::inThreads(kFiles, kRounds, [&](int f) { return readHandle(paths[f], 1 + 97 * f); });
    for (int f = 0; f < kFiles; ++f) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_TRUE(together[f][round] == alone[f]) << "file " << f << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace tavo
