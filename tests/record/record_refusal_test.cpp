// Refusals of the record exports and the reasons they give; the records
// the signal reader refuses; where a format-212 record's pad ends it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/annotations.h"
#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::HeaderPtr;
using test::TempDir;

class RecordRefusals : public testing::Test {
protected:
    void SetUp() override {
        test::writeText(dir_.file("rec.hea"), "rec 2 360 4\nrec.dat 16\nrec.dat 16\n");
        test::writeFile(dir_.file("rec.dat"), Bytes(16));
        test::writeText(dir_.file("short.hea"), "short 2 360\n");
        test::writeText(dir_.file("empty.hea"), "");
        test::writeText(dir_.file("two.hea"), "two 2 360 4\na.dat 16\nb.dat 16\n");
        test::writeText(dir_.file("formats.hea"), "formats 2 360 4\na.dat 212\na.dat 16\n");
        test::writeFile(dir_.file("a.dat"), Bytes(16));
        test::writeFile(dir_.file("b.dat"), Bytes(16));
        test::writeFile(dir_.file("empty.atr"), {});
        header_.reset(TAVOReadHeader(dir_.file("rec.hea").c_str()));
        ASSERT_TRUE(header_);
    }
    std::string path(const std::string& name) const { return dir_.file(name); }

    TempDir dir_;
    HeaderPtr header_;
};

// Each failing call gives its failure result and a reason naming the file
// and the problem; the next successful call leaves the reason empty.
TEST_F(RecordRefusals, EachFailureSaysWhy) {
    const std::string directory = dir_.str();
    RecordHeader* h = header_.get();
    auto readHeader = [](const std::string& p) {
        HeaderPtr header(TAVOReadHeader(p.c_str()));
        return header != nullptr;
    };
    // Freeing a header is a call too, which clears the reason: they are kept.
    std::vector<HeaderPtr> kept;
    auto loadInto = [&](const std::string& hea) {
        kept.emplace_back(TAVOReadHeader(hea.c_str()));
        return kept.back() != nullptr && TAVOLoadSignal(directory.c_str(), kept.back().get()) == 1;
    };
    struct Case {
        const char* what;
        std::function<bool()> succeeds;
        std::string reason;
    };
    const Case cases[] = {
        {"header missing", [&] { return readHeader(path("none.hea")); },
         path("none.hea") + ": cannot be opened: No such file or directory"},
        {"header empty", [&] { return readHeader(path("empty.hea")); }, path("empty.hea") + ": is empty"},
        {"record line short", [&] { return readHeader(path("short.hea")); },
         path("short.hea") + ": line 1: the record line has 3 of its 4 fields (name, signals, frequency, length)"},
        {"header a directory", [&] { return readHeader(directory); },
         directory + ": is a directory, not a header file"},
        {"header path null", [&] { return TAVOReadHeader(nullptr) != nullptr; }, "the header path is null"},
        {"signal missing", [&] { return TAVOLoadSignal(path("none").c_str(), h) == 1; },
         path("none/rec.dat") + ": cannot be opened: No such file or directory"},
        {"signal directory null", [&] { return TAVOLoadSignal(nullptr, h) == 1; }, "the directory is null"},
        {"signals in two files", [&] { return loadInto(path("two.hea")); },
         path("a.dat") + ": signal 1 is stored in b.dat: a record is read from one signal file"},
        {"signals in two formats", [&] { return loadInto(path("formats.hea")); },
         path("a.dat") + ": signal 1 is in format 16 and signal 0 in format 212: a record is read in one format"},
        {"seek without signal file", [&] { return TAVOSeek(h, 0) == 1; }, "rec.dat: the signal file is not open"},
        {"seek null header", [&] { return TAVOSeek(nullptr, 0) == 1; }, "the header is null"},
        {"annotations missing", [&] { return TAVOLoadAnnotation(path("none.atr").c_str(), h) == 1; },
         path("none.atr") + ": cannot be opened: No such file or directory"},
        {"annotations empty", [&] { return TAVOLoadAnnotation(path("empty.atr").c_str(), h) == 1; },
         path("empty.atr") + ": is empty: it holds not even the end word"},
        {"annotation path null", [&] { return TAVOLoadAnnotation(nullptr, h) == 1; }, "the annotation path is null"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.succeeds()) << c.what;
        EXPECT_EQ(TAVOLastError(), c.reason) << c.what;
    }
    ASSERT_EQ(TAVOLoadSignal(directory.c_str(), h), 1);
    EXPECT_STREQ(TAVOLastError(), "");
    EXPECT_EQ(TAVOSeek(h, -1), 0);
    EXPECT_STREQ(TAVOLastError(), "rec.dat: second -1 is before the start");
    EXPECT_EQ(TAVOSeek(h, 0), 1);
    EXPECT_STREQ(TAVOLastError(), "");
}

// A header whose signals lie in several files or formats opens nothing,
// and a header it was refused for keeps the signal file it had.
TEST_F(RecordRefusals, MixedStorageOpensNothing) {
    HeaderPtr two(TAVOReadHeader(path("two.hea").c_str()));
    ASSERT_TRUE(two);
    const long before = test::openDescriptors();
    EXPECT_EQ(TAVOLoadSignal(dir_.str().c_str(), two.get()), 0);
    EXPECT_EQ(two->signalFile, 0);
    EXPECT_EQ(test::openDescriptors(), before);
    // One file for both, in one format: read as before.
    test::writeText(path("one.hea"), "one 2 360 4\na.dat 16\na.dat 16 100\n");
    HeaderPtr one(TAVOReadHeader(path("one.hea").c_str()));
    ASSERT_TRUE(one);
    EXPECT_EQ(TAVOLoadSignal(dir_.str().c_str(), one.get()), 1);
}

// A one-signal format-212 record of an odd number of frames ends in half a
// group of pad: reading ends at the declared length, by frames, by every
// sample and frame by frame; a file holding more than the declared frames
// and the pad is read as far as it goes.
TEST(Format212Pad, ReadingEndsAtTheDeclaredLength) {
    struct Case {
        const char* what;
        std::vector<int32_t> samples;
        int declared;
        int frames;  // read
    };
    const Case cases[] = {
        {"three frames and the pad", {100, 50, 25}, 3, 3},
        {"one frame and the pad", {-7}, 1, 1},
        {"more than declared", {100, 50, 25, 7, 9, 11}, 3, 6},
        {"no length declared", {100, 50, 25}, 0, 4},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test::writeText(dir.file("rec.hea"), "rec 1 360 " + std::to_string(c.declared) + "\nrec.dat 212\n");
        test::writeFile(dir.file("rec.dat"), test::frames212(c.samples));
        HeaderPtr header = test::openRecord(dir, "rec");
        ASSERT_TRUE(header) << c.what;
        std::vector<double> values(8);
        EXPECT_EQ(TAVONextSample(header.get(), values.data(), 8), c.frames) << c.what;
        for (std::size_t k = 0; k < c.samples.size(); ++k) EXPECT_EQ(values[k], c.samples[k] / 200.0) << c.what;
        ASSERT_EQ(TAVOSeekFrame(header.get(), 0), 1);
        int32_t adc[8];
        EXPECT_EQ(TAVOReadSamples(header.get(), adc, 8), c.frames) << c.what;
        ASSERT_EQ(TAVOSeekFrame(header.get(), 0), 1);
        int frames = 0;
        while (TAVONextSample(header.get(), values.data(), 1) == 1) ++frames;
        EXPECT_EQ(frames, c.frames) << c.what;
        EXPECT_EQ(TAVOTellFrame(header.get()), c.frames) << c.what;
    }
}

// The stress test reads its clean record through the same reader: a clean
// one-signal record of an odd number of frames gives an output of exactly
// those frames, whose header and signal file agree (the stress fuzz
// target's check on every record written).
TEST(Format212Pad, StressOutputOfAnOddRecordKeepsItsFrames) {
    constexpr int32_t kFrames = 144001;
    TempDir dir;
    test::RecordDef clean{"clean", 360, 212, {{{}, "200 12 0"}}};
    test::RecordDef noise{"noise", 360, 212, {{{}, "200 12 0"}}};
    for (int32_t k = 0; k < kFrames; ++k) clean.signals[0].samples.push_back((k * 37) % 801 - 400);
    for (int32_t k = 0; k < 20001; ++k) noise.signals[0].samples.push_back((k * 53) % 301 - 150);
    test::writeRecord(dir, clean);
    test::writeRecord(dir, noise);
    ASSERT_EQ(TAVONoiseTest(dir.file("clean").c_str(), dir.file("noise").c_str(), dir.file("mix").c_str(), 6), 0)
        << TAVOLastError();
    // The clean record has no annotation file: measured by RMS, no failure.
    EXPECT_STREQ(TAVOLastError(), "");
    HeaderPtr mix = test::openRecord(dir, "mix");
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->sampleCount, kFrames);
    std::vector<double> frame(1);
    int32_t frames = 0;
    while (TAVONextSample(mix.get(), frame.data(), 1) == 1) ++frames;
    EXPECT_EQ(frames, kFrames);
    EXPECT_EQ(test::readFile(dir.file("mix.dat")).size(), static_cast<std::size_t>(kFrames + 1) / 2 * 3);
}

}  // namespace
}  // namespace tavo
