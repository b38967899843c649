// Signal files: formats 16 and 212, physical and raw reads, positioning.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "record/format_driver.h"
#include "record/streams.h"
#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::TempDir;

using test::HeaderPtr;
// Writes rec.hea and rec.dat and opens the record's signal file.
HeaderPtr openRecord(const TempDir& dir, const std::string& headerText, const Bytes& data) {
    // The data always goes to rec.dat, so the signal lines of the header text must name that file.
    test::writeText(dir.file("rec.hea"), headerText);
    test::writeFile(dir.file("rec.dat"), data);
    return test::openRecord(dir, "rec");
}

// The byte offset of the signal stream, not a frame number. It needs the 64-bit calls because one
// test below seeks to byte 3600000000, which a 32-bit long cannot hold.
int64_t position(const RecordHeader& header) {
#ifdef _WIN32
    return _ftelli64(streamOf(header.signalFile));
#else
    return static_cast<int64_t>(ftello(streamOf(header.signalFile)));
#endif
}

TEST(Format16, RawAndPhysical) {
    TempDir dir;
    // Samples are little-endian 16-bit words: FF FF is -1 and 34 12 is 0x1234 = 4660. The signal
    // line gives no gain, so the physical values come from a gain of 200: -1 / 200 = -0.005.
    auto h = openRecord(dir, "rec 1 360 2\nrec.dat 16\n", {0xFF, 0xFF, 0x34, 0x12});
    ASSERT_TRUE(h);
    int32_t raw[2];
    EXPECT_EQ(kFormat16Driver.readTruncatedMeans(h.get(), raw, 2), 2);
    EXPECT_EQ(raw[0], -1);
    EXPECT_EQ(raw[1], 4660);
    // The raw read has used up both frames; without this seek the physical read would start at the
    // end and give 0.
    ASSERT_EQ(TAVOSeek(h.get(), 0), 1);
    double values[2];
    EXPECT_EQ(TAVONextSample(h.get(), values, 2), 2);
    EXPECT_DOUBLE_EQ(values[0], -0.005);
    EXPECT_DOUBLE_EQ(values[1], 4660 / 200.0);
    EXPECT_EQ(TAVONextSample(h.get(), values, 1), 0);
}

TEST(Format16, SeveralSamplesPerFrame) {
    TempDir dir;
    Bytes data;
    for (int32_t v : {-3, 0, 7, 4, 5, -9}) test::put16(data, v);
    // A frame is three samples, two of the first signal and one of the second: (-3, 0, 7) and then
    // (4, 5, -9). The readers give one value per signal and frame, so two frames fill four slots.
    auto h = openRecord(dir, "rec 2 360 2\nrec.dat 16x2 200\nrec.dat 16 100(10)\n", data);
    ASSERT_TRUE(h);
    int32_t raw[4];
    ASSERT_EQ(kFormat16Driver.readTruncatedMeans(h.get(), raw, 2), 2);
    EXPECT_EQ(raw[0], -1);  // (-3 + 0) / 2, truncated toward zero
    EXPECT_EQ(raw[1], 7);
    EXPECT_EQ(raw[2], 4);   // (4 + 5) / 2
    EXPECT_EQ(raw[3], -9);
    ASSERT_EQ(seekSamples(kFormat16Driver, h.get(), 0), 1);
    double values[4];
    ASSERT_EQ(TAVONextSample(h.get(), values, 2), 2);
    // The physical mean is not truncated: (-3 / 200 + 0) / 2 = -0.0075, where the raw mean of -1
    // would have given -0.005.
    EXPECT_DOUBLE_EQ(values[0], -0.0075);
    EXPECT_DOUBLE_EQ(values[1], (7 - 10) / 100.0);
    EXPECT_DOUBLE_EQ(values[2], (4 / 200.0 + 5 / 200.0) / 2);
    EXPECT_DOUBLE_EQ(values[3], (-9 - 10) / 100.0);
}

TEST(Format16, PartialFrameAtEndOfFile) {
    TempDir dir;
    Bytes data;
    for (int i = 0; i < 5; ++i) test::put16(data, i);  // two and a half frames
    data.push_back(0x01);                               // and one stray byte
    // Five samples and a byte make 11 bytes. With 4 bytes a frame that is two whole frames and 3
    // bytes over, although the header declares five.
    auto h = openRecord(dir, "rec 2 360 5\nrec.dat 16\nrec.dat 16\n", data);
    ASSERT_TRUE(h);
    double values[10];
    EXPECT_EQ(TAVONextSample(h.get(), values, 5), 2);
    EXPECT_EQ(position(*h), 11);  // everything consumed, as reading sample by sample does
    EXPECT_EQ(TAVONextSample(h.get(), values, 0), 0);
    EXPECT_EQ(TAVONextSample(h.get(), values, -1), 0);
}

TEST(Format212, PairDecoding) {
    TempDir dir;
    // Each three bytes hold two 12-bit two's complement samples. The first takes byte 0 and the
    // low half of byte 1, the second takes byte 2 and the high half of byte 1. So 01 F0 02 gives
    // 0x001 = 1 and 0xF02 = 3842 - 4096 = -254, and FF 0F 00 gives 0xFFF = -1 and 0.
    auto h = openRecord(dir, "rec 2 360 2\nrec.dat 212\nrec.dat 212\n",
                        {0x01, 0xF0, 0x02, 0xFF, 0x0F, 0x00});
    ASSERT_TRUE(h);
    int32_t raw[4];
    ASSERT_EQ(kFormat212Driver.readTruncatedMeans(h.get(), raw, 2), 2);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[1], -254);
    EXPECT_EQ(raw[2], -1);
    EXPECT_EQ(raw[3], 0);
    EXPECT_EQ(h->hasPendingSample, 0);  // two signals: each frame is exactly one pair
}

TEST(Format212, PendingSampleAcrossCalls) {
    TempDir dir;
    Bytes data;
    test::put212(data, {100, -200, 300, -400});
    auto h = openRecord(dir, "rec 1 360 4\nrec.dat 212\n", data);
    ASSERT_TRUE(h);
    int32_t raw;
    ASSERT_EQ(kFormat212Driver.readTruncatedMeans(h.get(), &raw, 1), 1);
    EXPECT_EQ(raw, 100);
    // With one signal a frame is half a pair, but the file is read by whole pairs: all 3 bytes are
    // consumed and -200 waits in the header.
    EXPECT_EQ(position(*h), 3);
    EXPECT_EQ(h->hasPendingSample, 1);
    ASSERT_EQ(kFormat212Driver.readTruncatedMeans(h.get(), &raw, 1), 1);  // from the pending sample
    EXPECT_EQ(raw, -200);
    EXPECT_EQ(position(*h), 3);
    ASSERT_EQ(kFormat212Driver.readTruncatedMeans(h.get(), &raw, 1), 1);
    EXPECT_EQ(raw, 300);
    ASSERT_EQ(seekSamples(kFormat212Driver, h.get(), 2), 1);     // discards the pending -400
    EXPECT_EQ(h->hasPendingSample, 0);
    ASSERT_EQ(kFormat212Driver.readTruncatedMeans(h.get(), &raw, 1), 1);
    // The seek went back to byte 3, the start of the second pair. Had the pending flag survived
    // it, this read would give -400.
    EXPECT_EQ(raw, 300);
}

TEST(Format212, BulkReadMatchesOneFrameAtATime) {
    // Three signals, one with two samples per frame: pairs straddle frames.
    TempDir dir;
    std::vector<int32_t> samples;
    // The values stay within -2048 to 2047, the range of a 12-bit sample.
    for (int i = 0; i < 4 * 101; ++i) samples.push_back((i * 37) % 4096 - 2048);
    Bytes data;
    test::put212(data, samples);
    // The 404 samples take 606 bytes. Without the last byte, samples 402 and 403 are no whole
    // pair, so the last frame is incomplete and 100 of the 101 declared frames can be read.
    data.pop_back();  // cut inside the last pair
    const std::string text = "rec 3 360 101\nrec.dat 212x2\nrec.dat 212\nrec.dat 212\n";
    auto bulk = openRecord(dir, text, data);
    ASSERT_TRUE(bulk);
    // A second header on the same files has its own stream and pending sample, so the two readers
    // do not move each other.
    HeaderPtr single(TAVOReadHeader(dir.file("rec.hea").c_str()));
    ASSERT_TRUE(TAVOLoadSignal(dir.str().c_str(), single.get()));

    std::vector<double> a(3 * 101), b(3 * 101);
    int32_t first = TAVONextSample(bulk.get(), a.data(), 7);
    // Starts after the 7 frames already stored, at 3 values a frame, and asks for more than is
    // left: 93 frames come back.
    int32_t rest = TAVONextSample(bulk.get(), a.data() + 3 * 7, 200);
    int32_t singles = 0;
    while (TAVONextSample(single.get(), b.data() + 3 * singles, 1) == 1) ++singles;
    EXPECT_EQ(first, 7);
    EXPECT_EQ(first + rest, 100);
    EXPECT_EQ(singles, 100);
    for (int i = 0; i < 3 * 100; ++i) ASSERT_EQ(a[i], b[i]) << i;
    // The values alone are not enough: both ways must also leave the same offset and pending state
    // after the cut, or a later read would depend on how the earlier ones were split.
    EXPECT_EQ(position(*bulk), position(*single));
    EXPECT_EQ(bulk->hasPendingSample, single->hasPendingSample);
    EXPECT_EQ(bulk->pendingSample, single->pendingSample);
    EXPECT_EQ(a[0], (samples[0] / 200.0 + samples[1] / 200.0) / 2);
}

// One seek in seconds and the byte offset expected after it. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores.
struct SeekCase {
    const char* name;
    const char* format;
    int32_t seconds;
    int64_t position;
};

// GoogleTest finds this by its name and the argument's namespace, and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const SeekCase& value, std::ostream* out) { *out << value.name; }

class SeekSeconds : public testing::TestWithParam<SeekCase> {};

TEST_P(SeekSeconds, BytePosition) {
    const SeekCase& c = GetParam();
    TempDir dir;
    std::string text = std::string("rec 2 360 650000\nrec.dat ") + c.format + "\nrec.dat " + c.format + "\n";
    // The file has only 16 bytes while 650000 frames are declared: the offsets follow from the
    // header, not from the size of the file.
    auto h = openRecord(dir, text, Bytes(16, 0));
    ASSERT_TRUE(h);
    EXPECT_EQ(TAVOSeek(h.get(), c.seconds), 1);
    EXPECT_EQ(position(*h), c.position);
}

// Ten seconds are 3600 frames of two samples: 14400 bytes at 2 bytes a sample, 10800 at 1.5.
// Second 1805 is frame 649800, within the declared 650000, at 4 bytes a frame. Second 1806 is
// frame 650160, beyond it: the seek still gives 1 but the position is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeekSeconds,
    testing::Values(SeekCase{"f16_10s", "16", 10, 14400}, SeekCase{"f212_10s", "212", 10, 10800},
                    SeekCase{"f16_past_end", "16", 1806, 0}, SeekCase{"f16_at_end", "16", 1805, 2599200},
                    SeekCase{"f212_start", "212", 0, 0}),
    [](const testing::TestParamInfo<SeekCase>& param) { return param.param.name; });

TEST(Format212, SeekToAnOddSampleIndexReadsAsSequentialReadingDoes) {
    // One signal: every odd frame starts in the middle of a pair.
    TempDir dir;
    std::vector<int32_t> samples = {11, -22, 33, -44, 55, -66, 77};
    Bytes data;
    test::put212(data, samples);  // the last pair is padded with 0
    auto h = openRecord(dir, "rec 1 1 7\nrec.dat 212\n", data);
    ASSERT_TRUE(h);
    for (int32_t frame = 0; frame <= 7; ++frame) {
        ASSERT_EQ(seekSamples(kFormat212Driver, h.get(), frame), 1) << frame;
        // One slot more than the record has samples, so that a pad wrongly read as a sample would
        // show in the count.
        int32_t raw[8] = {};
        int32_t got = kFormat212Driver.readTruncatedMeans(h.get(), raw, 8);
        EXPECT_EQ(got, 7 - frame) << frame;  // the pad after the declared 7 is no sample
        for (int32_t k = 0; k < got && frame + k < 7; ++k) EXPECT_EQ(raw[k], samples[frame + k]) << frame;
    }
    // At 1 Hz a second is a frame, so this is frame 3, the second half of the pair that starts at
    // byte 3.
    ASSERT_EQ(TAVOSeek(h.get(), 3), 1);
    double value;
    ASSERT_EQ(TAVONextSample(h.get(), &value, 1), 1);
    EXPECT_DOUBLE_EQ(value, -44 / 200.0);
}

TEST(SeekSamples, EndAndPastEnd) {
    TempDir dir;
    auto h = openRecord(dir, "rec 2 360 100\nrec.dat 16\nrec.dat 16\n", Bytes(400, 0));
    ASSERT_TRUE(h);
    // The index counts frames, not single samples: 100 x 2 signals x 2 bytes = 400. The end itself
    // is a valid position; one frame further gives 1 with the position at 0, and only a negative
    // index gives 0.
    ASSERT_EQ(seekSamples(kFormat16Driver, h.get(), 100), 1);
    EXPECT_EQ(position(*h), 400);
    ASSERT_EQ(seekSamples(kFormat16Driver, h.get(), 101), 1);
    EXPECT_EQ(position(*h), 0);
    EXPECT_EQ(seekSamples(kFormat16Driver, h.get(), -1), 0);
    EXPECT_EQ(TAVOSeek(h.get(), -1), 0);
}

TEST(SeekSamples, LargeRecordsSeekIn64Bits) {
    // 3 hours of 12 signals at 360 Hz is 93 MB; at 50000 Hz it passes 2 GiB.
    TempDir dir;
    std::string text = "rec 12 50000 2000000000\n";
    for (int i = 0; i < 12; ++i) text += "rec.dat 16\n";
    auto h = openRecord(dir, text, Bytes(24, 0));
    ASSERT_TRUE(h);
    ASSERT_EQ(TAVOSeek(h.get(), 3000), 1);
    // This is 3600000000 bytes, above 2^31. The first factor is 64 bits wide so that the expected
    // value does not overflow int either.
    EXPECT_EQ(position(*h), int64_t{3000} * 50000 * 12 * 2);
}

TEST(SignalExports, RefuseWhatCannotBeRead) {
    TempDir dir;
    auto h = openRecord(dir, "rec 1 360 2\nrec.dat 80\n", Bytes(4, 0));
    ASSERT_TRUE(h);
    double values[2];
    EXPECT_EQ(TAVONextSample(h.get(), values, 1), 0);
    EXPECT_EQ(TAVOSeek(h.get(), 0), 0);
    // The record opens in spite of its format; having no driver for it is what the reads and seeks
    // report as failure.
    EXPECT_EQ(getFormatDriver(h.get()), nullptr);
    EXPECT_FALSE(readAdcFrame(h.get(), values));
    EXPECT_EQ(TAVONextSample(nullptr, values, 1), 0);
    EXPECT_EQ(TAVONextSample(h.get(), nullptr, 1), 0);
    EXPECT_EQ(TAVOSeek(nullptr, 0), 0);
    EXPECT_FALSE(readAdcFrame(nullptr, values));

    // This header was read but no signal file was loaded for it. The failed loads below must leave
    // its slot at 0.
    HeaderPtr unopened(TAVOReadHeader(dir.file("rec.hea").c_str()));
    EXPECT_EQ(TAVONextSample(unopened.get(), values, 1), 0);
    EXPECT_EQ(TAVOSeek(unopened.get(), 0), 0);
    EXPECT_FALSE(readAdcFrame(unopened.get(), values));
    EXPECT_EQ(TAVOLoadSignal(nullptr, unopened.get()), 0);
    EXPECT_EQ(TAVOLoadSignal(dir.str().c_str(), nullptr), 0);
    EXPECT_EQ(TAVOLoadSignal(dir.file("nowhere").c_str(), unopened.get()), 0);
    EXPECT_EQ(int64_t{unopened->signalFile}, 0);
}

// Frames of 36 signals of 2^31 - 1 samples each: a request of 2^31 - 1 of
// them is more bytes than 64 bits count. It reads what the file holds,
// which is not one whole frame.
TEST(SignalExports, RequestsBeyondSixtyFourBitsReadWhatTheFileHolds) {
    // A frame is 36 x 2147483647 samples of 2 bytes, about 1.5e11 bytes. Times 2147483647 frames
    // that is about 3.3e20, while 64 bits end near 1.8e19. A wrapped product could look like a
    // small request that the 12 bytes satisfy.
    std::string text = "rec 36 1 2147483647\n";
    for (int i = 0; i < 36; ++i) text += "rec.dat 16x2147483647\n";
    TempDir dir;
    auto h = openRecord(dir, text, Bytes(12, 0));
    ASSERT_TRUE(h);
    std::vector<double> values(36);
    EXPECT_EQ(TAVONextSample(h.get(), values.data(), INT32_MAX), 0);
    std::vector<int32_t> raw(36);
    // Called directly, whatever format the header names, so that the format-212 size arithmetic
    // meets the same request at 1.5 bytes a sample.
    EXPECT_EQ(kFormat212Driver.readTruncatedMeans(h.get(), raw.data(), INT32_MAX), 0);
}

// A directory in place of the signal file is no empty record: the load
// fails and the slot keeps what it held.
TEST(SignalExports, RefuseADirectoryAsSignalFile) {
    TempDir dir;
    test::writeText(dir.file("rec.hea"), "rec 1 360 2\nrec.dat 16\n");
    // On Linux fopen can open a directory for reading and only the reads then fail, so a
    // successful open does not prove that there is a signal file.
    std::filesystem::create_directory(dir.path() / "rec.dat");
    HeaderPtr h(TAVOReadHeader(dir.file("rec.hea").c_str()));
    ASSERT_TRUE(h);
    EXPECT_EQ(TAVOLoadSignal(dir.str().c_str(), h.get()), 0);
    EXPECT_EQ(int64_t{h->signalFile}, 0);
}

TEST(SignalExports, LoadTwiceReplacesTheStream) {
    TempDir dir;
    Bytes data;
    test::put212(data, {5, 6, 7, 8});
    auto h = openRecord(dir, "rec 1 360 4\nrec.dat 212\n", data);
    ASSERT_TRUE(h);
    int32_t raw;
    ASSERT_EQ(kFormat212Driver.readTruncatedMeans(h.get(), &raw, 1), 1);
    ASSERT_EQ(h->hasPendingSample, 1);
    ASSERT_EQ(TAVOLoadSignal(dir.str().c_str(), h.get()), 1);  // the fd check shows the old one closed
    // The pending 6 belongs to the old stream. If it were kept, the read below would give 6
    // instead of the first sample, 5.
    EXPECT_EQ(h->hasPendingSample, 0);
    ASSERT_EQ(kFormat212Driver.readTruncatedMeans(h.get(), &raw, 1), 1);
    EXPECT_EQ(raw, 5);
}

TEST(SignalExports, DirectoryWithTrailingSeparator) {
    TempDir dir;
    auto h = openRecord(dir, "rec 1 360 1\nrec.dat 16\n", {1, 0});
    ASSERT_TRUE(h);
    // Adds the separator only where the path lacks one, so the load gets exactly one at the end.
    std::string trailing = dir.str() + (dir.str().back() == '/' ? "" : "/");
#ifdef _WIN32
    trailing = dir.str() + "\\";
#endif
    ASSERT_EQ(TAVOLoadSignal(trailing.c_str(), h.get()), 1);
    double value;
    EXPECT_EQ(TAVONextSample(h.get(), &value, 1), 1);
    EXPECT_DOUBLE_EQ(value, 1 / 200.0);
}

TEST(ReadAdcFrame, GainTimesValuePlusBaseline) {
    TempDir dir;
    Bytes data;
    test::put16(data, 150);
    test::put16(data, -40);
    auto h = openRecord(dir, "rec 2 360 1\nrec.dat 16 200(50)\nrec.dat 16 80(-7)\n", data);
    ASSERT_TRUE(h);
    double values[2];
    ASSERT_TRUE(readAdcFrame(h.get(), values));
    // The stored sample comes back with neither gain nor baseline applied; the physical value
    // would be (150 - 50) / 200 = 0.5.
    EXPECT_DOUBLE_EQ(values[0], 150);
    EXPECT_DOUBLE_EQ(values[1], -40);
    EXPECT_FALSE(readAdcFrame(h.get(), values));
}

TEST(ReadAdcFrame, ExactSampleValuesAndMeans) {
    // 29 / 200 x 200 is 28.999... in doubles: the ADC value must not take
    // the round trip through physical units.
    TempDir dir;
    Bytes data;
    for (int32_t v : {29, 3, 4, -7, 0, 1}) test::put16(data, v);
    // The frames are (29; 3, 4) and (-7; 0, 1). The means keep their fraction, 3.5 and 0.5, where
    // readTruncatedMeans would give 3 and 0.
    auto h = openRecord(dir, "rec 2 360 2\nrec.dat 16 200\nrec.dat 16x2 200(-3)\n", data);
    ASSERT_TRUE(h);
    double values[2];
    ASSERT_TRUE(readAdcFrame(h.get(), values));
    // Compared exactly on purpose: EXPECT_DOUBLE_EQ allows 4 units in the last place and would
    // accept the 28.999... of a round trip.
    EXPECT_EQ(values[0], 29.0);
    EXPECT_EQ(values[1], 3.5);
    ASSERT_TRUE(readAdcFrame(h.get(), values));
    EXPECT_EQ(values[0], -7.0);
    EXPECT_EQ(values[1], 0.5);
}

}  // namespace
}  // namespace tavo
