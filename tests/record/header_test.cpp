// Header files: the record line, signal lines, and their failure cases.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "record/header.h"
#include "support/files.h"
#include "support/locale.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::TempDir;

using test::HeaderPtr;
// Every call overwrites the same rec.hea, so one test can read several headers in turn. The
// pointer is empty when the text is refused.
HeaderPtr readHeaderText(const TempDir& dir, const std::string& text) {
    std::string path = dir.file("rec.hea");
    test::writeText(path, text);
    return HeaderPtr(TAVOReadHeader(path.c_str()));
}

// The spec starts zeroed, so a field that the parser leaves alone reads as 0. The line is copied
// into a terminated, writable buffer that is gone on return, so the spec must hold its strings
// itself.
SignalSpec parse(std::string line) {
    SignalSpec signalSpec{};
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    parseSignalLine(buffer.data(), signalSpec);
    return signalSpec;
}

// Checks raw bytes rather than fields, so a stray write anywhere in an unused signal slot is
// caught.
bool allZero(const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

TEST(RecordLine, FieldsAndCuts) {
    TempDir dir;
    // The name ends at the slash, and the word after the date is ignored.
    auto h = readHeaderText(dir, "r7/2 2 360 650000 9:15:00 01/02/2003 extra\n");
    ASSERT_TRUE(h);
    EXPECT_STREQ(h->recordName, "r7");
    EXPECT_EQ(h->frequency, 360);
    EXPECT_EQ(h->sampleCount, 650000);
    EXPECT_STREQ(h->baseTime, "9:15:00");
    EXPECT_STREQ(h->baseDate, "01/02/2003");
    EXPECT_EQ(h->signalCount, 0);  // declared 2, but no signal line follows

    // The fraction of the rate is dropped, and the 19-character time token is cut to 15
    // characters. The cut-off rest does not spill over into the date, which stays empty.
    auto rate = readHeaderText(dir, "r 1 128.5 10 0123456789abcdefXYZ\n");
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->frequency, 128);
    EXPECT_STREQ(rate->baseTime, "0123456789abcde");
    EXPECT_STREQ(rate->baseDate, "");
    // A rate token is read up to its slash, and the carriage return does no harm to the last
    // field.
    EXPECT_EQ(readHeaderText(dir, "r 1 250/1000 10\r\n")->frequency, 250);
}

TEST(RecordLine, IncompleteOrMissingGivesNull) {
    TempDir dir;
    // A record line without the sample count is refused, as is an empty one.
    EXPECT_FALSE(readHeaderText(dir, "r7 2 360\n"));
    EXPECT_FALSE(readHeaderText(dir, ""));
    EXPECT_FALSE(readHeaderText(dir, "\n"));
    EXPECT_EQ(TAVOReadHeader(nullptr), nullptr);
    EXPECT_EQ(TAVOReadHeader(dir.file("missing.hea").c_str()), nullptr);
    EXPECT_EQ(TAVOReadHeader(dir.str().c_str()), nullptr);  // a directory
    TAVOFreeHeader(nullptr);
}

TEST(SignalLines, AcceptanceAndLimits) {
    TempDir dir;
    // The comment and the .edf line neither fill a slot nor count toward the two declared signals.
    // Reading stops after b.dat, so c.dat is left out.
    auto h = readHeaderText(dir,
                            "r7 2 360 1000\n"
                            "# comment\n"
                            "r7.edf 16\n"
                            "a.dat 16\n"
                            "b.dat 212\n"
                            "c.dat 16\n");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->signalCount, 2);
    EXPECT_STREQ(h->signals[0].fileName, "a.dat");
    EXPECT_STREQ(h->signals[1].fileName, "b.dat");
    // The array has 36 slots. The 34 after the two accepted signals must still be untouched.
    EXPECT_TRUE(allZero(&h->signals[2], sizeof(SignalSpec) * 34));

    auto none = readHeaderText(dir, "r7 0 360 1000\na.dat 16\n");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->signalCount, 0);
    EXPECT_TRUE(allZero(none->signals, sizeof none->signals));

    // The suffix match is case-sensitive, so b.DAT is skipped and c.dat moves up into slot 1
    // without a gap. The count is what was found, not the 3 declared.
    auto shortFile = readHeaderText(dir, "r 3 360 10\na.dat 16\nb.DAT 16\nc.dat 16\n");
    EXPECT_EQ(shortFile->signalCount, 2);
    EXPECT_STREQ(shortFile->signals[1].fileName, "c.dat");

    std::string many = "r 40 360 10\n";
    // Forty signals are both declared and present, so only the capacity of the array can stop the
    // reading at 36.
    for (int i = 0; i < 40; ++i) many += "s" + std::to_string(i) + ".dat 16\n";
    auto capped = readHeaderText(dir, many);
    EXPECT_EQ(capped->signalCount, 36);
    EXPECT_STREQ(capped->signals[35].fileName, "s35.dat");
}

TEST(SignalLines, LongLineIsReadInPieces) {
    TempDir dir;
    // The line is 9 + 260 = 269 characters before x.dat. A 255-character piece leaves 14 letters z
    // at the start of the remainder, so x.dat is not its first token and is not taken as a signal.
    std::string longLine = "a.dat 16 " + std::string(260, 'z');
    auto h = readHeaderText(dir, "r 3 360 10\n" + longLine + " x.dat 16\nb.dat 16\n");
    ASSERT_TRUE(h);
    // The 255-character piece, then its remainder, which holds no ".dat" token first.
    EXPECT_EQ(h->signalCount, 2);
    EXPECT_STREQ(h->signals[0].fileName, "a.dat");
    EXPECT_STREQ(h->signals[1].fileName, "b.dat");
}

TEST(SignalLines, LineEndingsCrLf) {
    TempDir dir;
    auto h = readHeaderText(dir, "r 1 360 10\r\nr.dat 212 200 12 0 0 0 0 lead A\r\n");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->signalCount, 1);
    EXPECT_STREQ(h->signals[0].description, "lead A");
}

TEST(ParseSignalLine, FullLine) {
    // With no parentheses after the gain, the baseline comes from the ADC zero, 1024. Without a
    // slash there is no unit, so units is 0.
    SignalSpec s = parse("r7.dat 212 200 11 1024 995 -1234 0 lead A\n");
    EXPECT_STREQ(s.fileName, "r7.dat");
    EXPECT_EQ(s.format, 212);
    EXPECT_EQ(s.samplesPerFrame, 1);
    EXPECT_EQ(s.skew, 0);
    EXPECT_EQ(s.byteOffset, 0);
    EXPECT_EQ(double{s.gain}, 200);
    EXPECT_EQ(s.baseline, 1024);
    EXPECT_EQ(s.units, 0);
    EXPECT_EQ(s.adcResolution, 11);
    EXPECT_EQ(s.adcZero, 1024);
    EXPECT_EQ(s.initialValue, 995);
    EXPECT_EQ(s.checksum, -1234);
    EXPECT_EQ(s.blockSize, 0);
    EXPECT_STREQ(s.description, "lead A");
}

TEST(ParseSignalLine, FormatModifiers) {
    struct Case { const char* line; int32_t format, perFrame, skew, offset; };
    // The skew is divided by the samples per frame and rounded: 6 / 4 = 1.5 gives 2, and 5 / 4 =
    // 1.25 gives 1. A missing or zero count stands for 1, and negative skews and offsets become 0.
    const Case cases[] = {
        {"x.dat 212", 212, 1, 0, 0},
        {"x.dat 16x4:6+512", 16, 4, 2, 512},
        {"x.dat 16x4:5", 16, 4, 1, 0},
        {"x.dat 212x", 212, 1, 0, 0},
        {"x.dat 212x0", 212, 1, 0, 0},
        {"x.dat 212:-3", 212, 1, 0, 0},
        {"x.dat 212+-8", 212, 1, 0, 0},
        {"x.dat 212(0)", 212, 1, 0, 0},
        {"x.dat 16x2x3", 16, 3, 0, 0},   // a later marker replaces the earlier value
        {"x.dat 16+", 16, 1, 0, 0},
        {"x.dat 16:7", 16, 1, 7, 0},
    };
    for (const Case& c : cases) {
        SignalSpec s = parse(c.line);
        EXPECT_EQ(s.format, c.format) << c.line;
        EXPECT_EQ(s.samplesPerFrame, c.perFrame) << c.line;
        EXPECT_EQ(s.skew, c.skew) << c.line;
        EXPECT_EQ(s.byteOffset, c.offset) << c.line;
    }
}

TEST(ParseSignalLine, GainBaselineUnitsAndDefaults) {
    struct Case { const char* line; double gain; int32_t baseline; char units; int32_t resolution; int32_t zero; };
    // The resolution default applies only when a gain token is present and no resolution token
    // follows. An explicit 0 is kept. The hexadecimal forms work out as 1.5 x 8 = 12 and 26 / 2 =
    // 13.
    const Case cases[] = {
        {"x.dat", 200, 0, 0, 0, 0},
        {"x.dat 212", 200, 0, 0, 0, 0},      // no gain token: no default resolution
        {"x.dat 212 0", 200, 0, 0, 12, 0},   // gain 0 means 200; resolution from the table
        {"x.dat 16 100", 100, 0, 0, 0, 0},   // format 16 has no default resolution
        {"x.dat 80 100", 100, 0, 0, 8, 0},
        {"x.dat 160 100", 100, 0, 0, 16, 0},
        {"x.dat 310 100", 100, 0, 0, 10, 0},
        {"x.dat 311 100", 100, 0, 0, 10, 0},
        {"x.dat 212 100 0", 100, 0, 0, 0, 0},  // a present token 4 is taken as it stands
        {"x.dat 212 100(-5)/mV 12", 100, -5, 'm', 12, 0},
        {"x.dat 212 12.5(-3)/uV 12 7", 12.5, -3, 'u', 12, 7},
        {"x.dat 212 200(3 12 9", 200, 9, 0, 12, 9},  // no ')': baseline is adcZero
        {"x.dat 212 200/ 12", 200, 0, 0, 12, 0},
        {"x.dat 212 mV 12", 200, 0, 0, 12, 0},
        // Every form of number that atof reads, in the C locale.
        {"x.dat 16 -12.5/mV", -12.5, 0, 'm', 0, 0},
        {"x.dat 16 +12.5e-1(4)", 1.25, 4, 0, 0, 0},
        {"x.dat 16 .5e3", 500, 0, 0, 0, 0},
        {"x.dat 16 0x1.8p3/uV", 12, 0, 'u', 0, 0},
        {"x.dat 16 0X1Ap-1", 13, 0, 0, 0, 0},
        {"x.dat 16 0x/uV", 200, 0, 'u', 0, 0},  // the number 0
        {"x.dat 16 +-5", 200, 0, 0, 0, 0},
        {"x.dat 16 12,5", 12, 0, 0, 0, 0},
        // Gains that no sample can be divided by to a finite value stand
        // for the default, as 0 does.
        {"x.dat 16 nan", 200, 0, 0, 0, 0},
        {"x.dat 16 -NAN(1)", 200, 1, 0, 0, 0},  // a baseline all the same
        {"x.dat 16 inf(3)/mV", 200, 3, 'm', 0, 0},
        {"x.dat 16 -INFINITY", 200, 0, 0, 0, 0},
        {"x.dat 16 1e999", 200, 0, 0, 0, 0},
        {"x.dat 16 -1e999", 200, 0, 0, 0, 0},
        {"x.dat 16 1e-999", 200, 0, 0, 0, 0},
        {"x.dat 16 1e-320", 200, 0, 0, 0, 0},  // not a normal number
        {"x.dat 16 2.2250738585072014e-308", 2.2250738585072014e-308, 0, 0, 0, 0},  // the smallest normal one
    };
    for (const Case& c : cases) {
        SignalSpec s = parse(c.line);
        // The comparison is exact on purpose: the gain must be the nearest double to the text,
        // down to the smallest normal number.
        EXPECT_EQ(double{s.gain}, c.gain) << c.line;
        EXPECT_EQ(s.baseline, c.baseline) << c.line;
        EXPECT_EQ(s.units, c.units) << c.line;
        EXPECT_EQ(s.adcResolution, c.resolution) << c.line;
        EXPECT_EQ(s.adcZero, c.zero) << c.line;
    }
}

// A host may have set a locale whose decimal point is a comma: the header
// reads as it does in the C locale all the same.
TEST(HeaderFile, NumbersReadTheSameInAnyLocale) {
    TempDir dir;
    // The locale must be in place before the header is read. If none is available the test fails
    // rather than passing without having checked anything.
    test::CommaDecimalLocale locale;
    ASSERT_TRUE(locale.active()) << "no decimal-comma locale (on Linux, localedef needs the locales package)";
    auto h = readHeaderText(dir, "r 2 360 10\na.dat 16 12.5(-3)/uV\nb.dat 16 12,5 12 0 0 0 0 \xE9\xA0\n");
    ASSERT_TRUE(h);
    // Under a decimal comma, a locale-dependent parser would stop at the point and give 12 here,
    // and would read the second gain as 12.5.
    EXPECT_EQ(double{h->signals[0].gain}, 12.5);
    EXPECT_EQ(double{h->signals[1].gain}, 12);
    // White space in the C locale's sense only: bytes above 127 stay.
    EXPECT_STREQ(h->signals[1].description, "\xE9\xA0");
}

TEST(ParseSignalLine, Description) {
    // The kept text is 14 characters long. The next character is a space, so the result has no
    // trailing blank.
    EXPECT_STREQ(parse("x.dat 16 200 12 0 0 0 0 Lead II with a long text\n").description,
                 "Lead II with a");
    EXPECT_STREQ(parse("x.dat 16 200 12 0 0 0 0\n").description, "");
    // One separator after the block size is consumed. Further leading white space belongs to the
    // description, while trailing blanks and the line ending are stripped.
    EXPECT_STREQ(parse("x.dat 16 200 12 0 0 0 0  \tlead\t \r\n").description, " \tlead");
    EXPECT_STREQ(parse("x.dat 16 200 12 0 0 0 0 a b c").description, "a b c");
    // A line may stop after any field: the ones read so far are kept and the rest stay 0 or empty.
    SignalSpec partial = parse("x.dat 16 200 12 0 5 6\n");
    EXPECT_EQ(partial.initialValue, 5);
    EXPECT_EQ(partial.checksum, 6);
    EXPECT_EQ(partial.blockSize, 0);
    EXPECT_STREQ(partial.description, "");
}

TEST(ParseSignalLine, OutOfRangeIntegersClampTo32Bits) {
    // Values are clamped, not wrapped: keeping the low 32 bits of 99999999999 would give
    // 1215752191, a plausible but wrong number.
    SignalSpec s = parse("x.dat 16x99999999999 200 99999999999 -99999999999");
    EXPECT_EQ(s.samplesPerFrame, INT32_MAX);
    EXPECT_EQ(s.adcResolution, INT32_MAX);
    EXPECT_EQ(s.adcZero, INT32_MIN);
}

TEST(HeaderFile, GarbledBytesNeverCrash) {
    TempDir dir;
    std::string garbage = "r 36 360 10\n";
    // The bytes run through 1 to 251 in a scrambled order that repeats every 251 bytes. There is
    // no zero byte to end a string early, and a newline turns up once per cycle, so the garbage
    // forms several lines.
    for (int i = 0; i < 4000; ++i) garbage += static_cast<char>((i * 131 + 7) % 251 + 1);
    auto h = readHeaderText(dir, garbage);
    ASSERT_TRUE(h);
    EXPECT_LE(h->signalCount, 36);
    // Whatever was accepted, slots beyond the count must stay zeroed, so a rejected line may leave
    // nothing behind.
    for (int i = h->signalCount; i < 36; ++i) EXPECT_TRUE(allZero(&h->signals[i], sizeof(SignalSpec)));
}

}  // namespace
}  // namespace tavo
