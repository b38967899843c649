// Reads of every sample (ADC and physical), and positioning by frame number.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::HeaderPtr;
using test::Samples;
using test::TempDir;

// A record of any layout: the header text and the samples in file order.
struct Layout {
    const char* name;
    int32_t format;
    std::vector<int32_t> perFrame;  // samples per frame of each signal
    int32_t frames;                 // whole frames in the file
};

// Signal i of the layout: gain 50 + 25 i, baseline 3 i - 4.
std::string headerOf(const Layout& layout, int64_t declared) {
    std::string text = "rec " + std::to_string(layout.perFrame.size()) + " 360 " + std::to_string(declared) + "\n";
    for (std::size_t i = 0; i < layout.perFrame.size(); ++i) {
        std::string format = std::to_string(layout.format);
        if (layout.perFrame[i] > 1) format += "x" + std::to_string(layout.perFrame[i]);
        text += "rec.dat " + format + " " + std::to_string(50 + 25 * i) + "(" + std::to_string(3 * int(i) - 4) + ")\n";
    }
    return text;
}

int32_t frameSamples(const Layout& layout) {
    int32_t samples = 0;
    for (int32_t count : layout.perFrame) samples += count;
    return samples;
}

// Samples within the 12-bit range that differ from sample to sample.
Samples samplesOf(const Layout& layout) {
    Samples samples;
    for (int32_t n = 0; n < layout.frames * frameSamples(layout); ++n) samples.push_back((n * 733) % 4001 - 2000);
    return samples;
}

HeaderPtr openLayout(const TempDir& dir, const Layout& layout, const Samples& samples, int64_t declared) {
    test::writeText(dir.file("rec.hea"), headerOf(layout, declared));
    Bytes data;
    test::appendSamples(data, layout.format, samples);
    test::writeFile(dir.file("rec.dat"), data);
    return test::openRecord(dir, "rec");
}

const Layout kLayouts[] = {
    {"f16_two_signals", 16, {1, 1}, 9},
    {"f16_two_and_one", 16, {2, 1}, 7},
    {"f212_one_signal_odd", 212, {1}, 7},
    {"f212_two_signals", 212, {1, 1}, 8},
    {"f212_three_a_frame", 212, {3}, 5},
    {"f212_mixed_rates", 212, {1, 2, 4}, 9},
};

// The layout's record, with its whole frames in the file.
class EverySample : public testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        header_ = openLayout(dir_, layout, samples, layout.frames);
        ASSERT_TRUE(header_);
    }

    const Layout& layout = GetParam();
    const int32_t s = frameSamples(layout);
    const Samples samples = samplesOf(layout);
    TempDir dir_;
    HeaderPtr header_;
};

// Read in blocks of every size from 1 to 4 frames, the ADC values are the
// file's samples in order and the physical ones their conversions; the end
// gives 0 and the position is where the frames end.
TEST_P(EverySample, GivesTheFileSamplesInOrderWhateverTheBlock) {
    RecordHeader* header = header_.get();
    for (int32_t block = 1; block <= 4; ++block) {
        ASSERT_EQ(TAVOSeekFrame(header, 0), 1);
        Samples adc;
        std::vector<int32_t> values(static_cast<std::size_t>(block * s));
        int32_t got;
        while ((got = TAVOReadSamples(header, values.data(), block)) > 0) {
            adc.insert(adc.end(), values.begin(), values.begin() + got * s);
        }
        EXPECT_EQ(got, 0) << "block " << block;
        EXPECT_EQ(adc, samples) << "block " << block;
        EXPECT_EQ(TAVOTellFrame(header), layout.frames) << "block " << block;
    }
    ASSERT_EQ(TAVOSeekFrame(header, 0), 1);
    std::vector<double> physical(samples.size() + 1);
    ASSERT_EQ(TAVOReadPhysicalSamples(header, physical.data(), layout.frames + 1), layout.frames);
    std::size_t n = 0;
    for (int32_t k = 0; k < layout.frames; ++k) {
        for (std::size_t i = 0; i < layout.perFrame.size(); ++i) {
            for (int32_t j = 0; j < layout.perFrame[i]; ++j, ++n) {
                const int signal = static_cast<int>(i);
                const double expected = (samples[n] - (3.0 * signal - 4)) / (50.0 + 25 * signal);
                ASSERT_EQ(physical[n], expected) << "frame " << k << " signal " << i;
            }
        }
    }
}

// Every frame by number: the read after a seek starts at that frame (in
// format 212 also in the middle of a pair), and the position tells it.
TEST_P(EverySample, SeekFrameStartsTheNextReadThere) {
    RecordHeader* header = header_.get();
    EXPECT_EQ(TAVOTellFrame(header), 0);
    std::vector<int32_t> values(static_cast<std::size_t>(s));
    for (int32_t frame = layout.frames - 1; frame >= 0; --frame) {
        ASSERT_EQ(TAVOSeekFrame(header, frame), 1) << frame;
        EXPECT_EQ(TAVOTellFrame(header), frame);
        ASSERT_EQ(TAVOReadSamples(header, values.data(), 1), 1) << frame;
        EXPECT_EQ(values, Samples(samples.begin() + frame * s, samples.begin() + (frame + 1) * s)) << frame;
        EXPECT_EQ(TAVOTellFrame(header), frame + 1);
    }
    ASSERT_EQ(TAVOSeekFrame(header, layout.frames), 1);
    EXPECT_EQ(TAVOReadSamples(header, values.data(), 1), 0);
    EXPECT_EQ(TAVOSeekFrame(header, layout.frames + 1), 0);
    EXPECT_NE(std::string(TAVOLastError()).find("past the end"), std::string::npos) << TAVOLastError();
    EXPECT_EQ(TAVOSeekFrame(header, -1), 0);
}

// A file cut inside a frame: the whole frames before the cut.
TEST_P(EverySample, FileCutInsideAFrameGivesTheWholeFrames) {
    Samples cut = samples;
    cut.resize(cut.size() - static_cast<std::size_t>(s) / 2 - 1);
    TempDir dir;
    HeaderPtr header = openLayout(dir, layout, cut, layout.frames);
    ASSERT_TRUE(header);
    std::vector<int32_t> values(static_cast<std::size_t>(layout.frames * s));
    EXPECT_EQ(TAVOReadSamples(header.get(), values.data(), layout.frames), layout.frames - 1);
    values.resize(static_cast<std::size_t>((layout.frames - 1) * s));
    EXPECT_EQ(values, Samples(samples.begin(), samples.begin() + (layout.frames - 1) * s));
}

INSTANTIATE_TEST_SUITE_P(Layouts, EverySample, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& param) { return param.param.name; });

// One sample a frame per signal: the physical values are TAVONextSample's,
// bit for bit, and reads of both kinds may be mixed at one position.
TEST(EverySampleReads, OneSampleAFrameIsTheFrameRead) {
    const Layout layout{"", 212, {1, 1, 1}, 12};
    const Samples samples = samplesOf(layout);
    TempDir dir;
    HeaderPtr header = openLayout(dir, layout, samples, layout.frames);
    ASSERT_TRUE(header);
    std::vector<double> frames(36), every(36);
    ASSERT_EQ(TAVONextSample(header.get(), frames.data(), 12), 12);
    ASSERT_EQ(TAVOSeekFrame(header.get(), 0), 1);
    ASSERT_EQ(TAVOReadPhysicalSamples(header.get(), every.data(), 5), 5);
    ASSERT_EQ(TAVONextSample(header.get(), every.data() + 15, 1), 1);
    ASSERT_EQ(TAVOReadPhysicalSamples(header.get(), every.data() + 18, 6), 6);
    EXPECT_EQ(std::memcmp(frames.data(), every.data(), frames.size() * sizeof(double)), 0);
}

// A record that declares no length is positioned anywhere its file holds.
TEST(EverySampleReads, WithoutADeclaredLengthSeekGoesAsFarAsTheFile) {
    const Layout layout{"", 16, {1, 2}, 6};
    const Samples samples = samplesOf(layout);
    TempDir dir;
    HeaderPtr header = openLayout(dir, layout, samples, 0);
    ASSERT_TRUE(header);
    int32_t values[3];
    ASSERT_EQ(TAVOSeekFrame(header.get(), 5), 1);
    ASSERT_EQ(TAVOReadSamples(header.get(), values, 1), 1);
    EXPECT_EQ(values[0], samples[15]);
    EXPECT_EQ(TAVOSeekFrame(header.get(), 6), 1);
    EXPECT_EQ(TAVOSeekFrame(header.get(), 7), 0);
    EXPECT_NE(std::string(TAVOLastError()).find("6 frames in the file"), std::string::npos) << TAVOLastError();
}

// Each refusal gives the failure result and says why; a success clears it.
TEST(EverySampleReads, RefusalsAndTheirReasons) {
    TempDir dir;
    const Layout layout{"", 16, {1}, 4};
    HeaderPtr open = openLayout(dir, layout, samplesOf(layout), 4);
    ASSERT_TRUE(open);
    HeaderPtr closed(TAVOReadHeader(dir.file("rec.hea").c_str()));
    test::writeText(dir.file("odd.hea"), "odd 1 360 4\nodd.dat 80\n");
    test::writeFile(dir.file("odd.dat"), Bytes(8));
    HeaderPtr format80 = test::openRecord(dir, "odd");
    ASSERT_TRUE(closed && format80);
    int32_t adc[4];
    double physical[4];
    RecordHeader* h = open.get();
    struct Case {
        const char* what;
        std::function<int32_t()> call;  // the result; -1 stands for a byte's 0
        const char* reason;
    };
    const Case cases[] = {
        {"null header", [&] { return TAVOReadSamples(nullptr, adc, 1); }, "the header is null"},
        {"null values", [&] { return TAVOReadPhysicalSamples(h, nullptr, 1); }, "the values array is null"},
        {"no signal file", [&] { return TAVOReadSamples(closed.get(), adc, 1); }, "rec.dat: the signal file is not open"},
        {"format 80", [&] { return TAVOReadPhysicalSamples(format80.get(), physical, 1); },
         "odd.dat: format 80 cannot be read (formats 16 and 212 can)"},
        {"negative frames", [&] { return TAVOReadSamples(h, adc, -2); }, "a negative number of frames (-2)"},
        {"tell, null header", [&] { return TAVOTellFrame(nullptr); }, "the header is null"},
        {"tell, no signal file", [&] { return TAVOTellFrame(closed.get()); }, "rec.dat: the signal file is not open"},
        {"seek, format 80", [&] { return TAVOSeekFrame(format80.get(), 0) - 1; },
         "odd.dat: format 80 cannot be read (formats 16 and 212 can)"},
        {"seek, negative", [&] { return TAVOSeekFrame(h, -5) - 1; }, "rec.dat: frame -5 is before the start"},
        {"seek, past the end", [&] { return TAVOSeekFrame(h, 5) - 1; }, "rec.dat: frame 5 is past the end (4 frames declared)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_STREQ(TAVOLastError(), c.reason) << c.what;
    }
    EXPECT_EQ(TAVOReadSamples(open.get(), adc, 0), 0);
    EXPECT_STREQ(TAVOLastError(), "");
    EXPECT_EQ(TAVOReadSamples(open.get(), adc, 4), 4);
    EXPECT_EQ(TAVOTellFrame(open.get()), 4);
    EXPECT_STREQ(TAVOLastError(), "");
}

}  // namespace
}  // namespace tavo
