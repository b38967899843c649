// AHA text conversion: header text, format-212 frames, line rules, failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/converted.h"
#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::TempDir;

// Writes text as in/name and converts it into out.
uint8_t convert(const TempDir& in, const TempDir& out, const std::string& text,
                const std::string& name = "rec.txt") {
    test::writeText(in.file(name), text);
    return TAVOConvertAHA(in.file(name).c_str(), out.str().c_str());
}

std::string headerFor(const std::string& name, int frames, int first, int second) {
    return name + " 2 250 " + std::to_string(frames) + "\n" + name + ".dat 212 400(0) 12 0 " +
           std::to_string(first) + " 0 0 ECG0\n" + name + ".dat 212 400(0) 12 0 " + std::to_string(second) +
           " 0 0 ECG1\n";
}

// A line of exactly width characters: the text, then filler.
std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width - text.size(), 'x');
}

TEST(AhaConversion, HeaderAndFramesAsWritten) {
    TempDir in, out;
    ASSERT_EQ(convert(in, out, "12,-7,\"N\"\n  -2048, 2047,\"V\"\n0,1,\" \n"), 1);
    test::OutputFiles files = test::outputFiles(out, "rec");
    EXPECT_EQ(files.header,
              "rec 2 250 3\n"
              "rec.dat 212 400(0) 12 0 12 0 0 ECG0\n"
              "rec.dat 212 400(0) 12 0 -7 0 0 ECG1\n");
    EXPECT_EQ(files.signal, test::frames212({12, -7, -2048, 2047, 0, 1}));

    test::HeaderPtr header = test::openRecord(out, "rec");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frequency, 250);
    EXPECT_EQ(test::readAllFrames(header.get()),
              (std::vector<double>{12 / 400.0, -7 / 400.0, -2048 / 400.0, 2047 / 400.0, 0, 1 / 400.0}));
}

// One line as the pattern "%d,%d,\"%c" reads it, with samples that format
// 212 can hold.
TEST(AhaConversion, LineForms) {
    struct Case {
        std::string line;
        bool valid;
        int32_t first = 0;
        int32_t second = 0;
    };
    const Case cases[] = {
        {"12,-7,\"N", true, 12, -7},
        {"  12,-7,\"N", true, 12, -7},
        {"12, -7,\"N", true, 12, -7},
        {"\t12,\v-7,\"N", true, 12, -7},
        {"+3,-0,\"x", true, 3, 0},
        {"0012,-0007,\"N", true, 12, -7},
        {"12,-7,\"N\" and more text", true, 12, -7},
        {"12,-7,\" ", true, 12, -7},
        {"12,-7,\"\"", true, 12, -7},
        {"2047,-2048,\"N", true, 2047, -2048},
        {"", false},
        {"12 ,-7,\"N", false},
        {"12,-7 ,\"N", false},
        {"12,-7, \"N", false},
        {"12,-7", false},
        {"12,-7,", false},
        {"12,-7,\"", false},
        {"a,1,\"N", false},
        {"-,1,\"N", false},
        {"12;-7;\"N", false},
        {std::string("12,-7,\"\0N", 9), false},  // the scan ends at the NUL
        {std::string("1\0,2,\"N", 7), false},
        {"2048,0,\"N", false},                    // format 212 holds -2048 to 2047
        {"0,-2049,\"N", false},
        {"99999999999999999999,0,\"N", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line: " + c.line);
        TempDir in, out;
        EXPECT_EQ(convert(in, out, c.line + "\n"), c.valid ? 1 : 0);
        test::OutputFiles files = test::outputFiles(out, "rec");
        if (c.valid) {
            EXPECT_EQ(files.header, headerFor("rec", 1, c.first, c.second));
            EXPECT_EQ(files.signal, test::frames212({c.first, c.second}));
        } else {
            EXPECT_FALSE(files.hasHeader);
            EXPECT_FALSE(files.hasSignal);
        }
    }
}

TEST(AhaConversion, LineEnds) {
    const std::string lines[] = {"1,2,\"N", "-3,4,\"V", "5,-6,\"N"};
    std::string header;
    Bytes signal;
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end[0] == '\n' ? "LF" : end[1] ? "CR LF" : "CR");
        std::string text;
        for (const std::string& line : lines) text += line + end;
        TempDir in, out;
        ASSERT_EQ(convert(in, out, text), 1);
        test::OutputFiles files = test::outputFiles(out, "rec");
        EXPECT_EQ(files.header, headerFor("rec", 3, 1, 2));
        EXPECT_EQ(files.signal, test::frames212({1, 2, -3, 4, 5, -6}));
    }
    TempDir in, out;
    // A last line without a line end is not converted.
    ASSERT_EQ(convert(in, out, "1,2,\"N\r\n-3,4,\"V"), 1);
    EXPECT_EQ(test::outputFiles(out, "rec").signal, test::frames212({1, 2}));
    // LF CR is two line ends, the second ending an empty line; so is a
    // blank line after the last sample line.
    EXPECT_EQ(convert(in, out, "1,2,\"N\n\r-3,4,\"V\n"), 0);
    EXPECT_EQ(convert(in, out, "1,2,\"N\n\n"), 0);
    EXPECT_EQ(convert(in, out, "1,2,\"N\r\n\r\n"), 0);
}

// Lines hold 128 characters. A longer one goes on as the next line; a line
// end right after the 128th character ends the line it follows.
TEST(AhaConversion, LongLines) {
    const std::string full = padded("1,2,\"N", 128);
    const std::string rest = padded("3,4,\"V", 72);
    struct Case {
        const char* what;
        std::string text;
        bool converts;
        std::vector<int32_t> samples;
    };
    const Case cases[] = {
        {"128 characters and LF", full + "\n" + "5,6,\"N\n", true, {1, 2, 5, 6}},
        {"128 characters and CR LF", full + "\r\n" + "5,6,\"N\r\n", true, {1, 2, 5, 6}},
        {"128 characters and CR", full + "\r" + "5,6,\"N\r", true, {1, 2, 5, 6}},
        {"128 characters at the end of the input", full, true, {1, 2}},
        {"200 characters: 128, then 72 as the next line", full + rest + "\n", true, {1, 2, 3, 4}},
        {"256 characters: two lines", full + padded("3,4,\"V", 128) + "\n", true, {1, 2, 3, 4}},
        {"128 characters, then an empty line", full + "\n\n", false, {}},
        {"129 characters: the last one is a line of its own", full + "7\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir in, out;
        EXPECT_EQ(convert(in, out, c.text), c.converts ? 1 : 0);
        if (!c.converts) continue;
        test::OutputFiles files = test::outputFiles(out, "rec");
        EXPECT_EQ(files.header, headerFor("rec", static_cast<int>(c.samples.size() / 2), 1, 2));
        EXPECT_EQ(files.signal, test::frames212(c.samples));
    }
}

TEST(AhaConversion, EmptyInputIsAnEmptyRecord) {
    TempDir in, out;
    ASSERT_EQ(convert(in, out, ""), 1);
    test::OutputFiles files = test::outputFiles(out, "rec");
    EXPECT_EQ(files.header, headerFor("rec", 0, 0, 0));
    EXPECT_TRUE(files.hasSignal);
    EXPECT_TRUE(files.signal.empty());
}

// A bad line anywhere removes the signal file and writes no header; an
// older header of the same record stays as it was. The reason names the line.
TEST(AhaConversion, BadLinesLeaveNoRecord) {
    std::string good;
    for (int i = 0; i < 500; ++i) good += std::to_string(i % 100) + "," + std::to_string(-i % 50) + ",\"N\"\n";
    Bytes garbage;
    for (int i = 0; i < 3000; ++i) garbage.push_back(static_cast<uint8_t>((i * 7919 + 13) >> 2));
    const std::pair<std::string, std::string> inputs[] = {
        {good + "1,2\n" + good, "line 501 is not two integers and a quoted label, such as 12,-7,\"N\""},
        {good + "4000,0,\"N\n", "line 501: the sample 4000 is beyond format 212's range, -2048 to 2047"},
        {good + "0,-2049,\"N\n", "line 501: the sample -2049 is beyond format 212's range, -2048 to 2047"},
        {good + std::string(garbage.begin(), garbage.end()),
         "line 501 is not two integers and a quoted label, such as 12,-7,\"N\""},
        {std::string(garbage.begin(), garbage.end()),
         "line 1 is not two integers and a quoted label, such as 12,-7,\"N\""},
    };
    for (const auto& [input, reason] : inputs) {
        TempDir in, out;
        test::writeTextMode(out.file("rec.hea"), "older header\n");
        EXPECT_EQ(convert(in, out, input), 0);
        EXPECT_EQ(std::string(TAVOLastError()), in.file("rec.txt") + ": " + reason);
        test::OutputFiles files = test::outputFiles(out, "rec");
        EXPECT_FALSE(files.hasSignal);
        EXPECT_EQ(files.header, "older header\n");
    }
}

TEST(AhaConversion, ExtensionArgumentsAndInput) {
    TempDir in, out;
    EXPECT_EQ(convert(in, out, "1,2,\"N\n", "rec.TXT"), 0);
    EXPECT_EQ(convert(in, out, "1,2,\"N\n", "rec.txt.bak"), 0);
    EXPECT_EQ(TAVOConvertAHA(nullptr, out.str().c_str()), 0);
    EXPECT_EQ(TAVOConvertAHA(in.file("rec.txt").c_str(), nullptr), 0);
    EXPECT_EQ(TAVOConvertAHA(in.file("missing.txt").c_str(), out.str().c_str()), 0);
    // A directory opens but cannot be read: the read error fails the conversion.
    std::filesystem::create_directory(in.path() / "dir.txt");
    EXPECT_EQ(TAVOConvertAHA(in.file("dir.txt").c_str(), out.str().c_str()), 0);
    // Names whose header would not read back: its signal lines would be
    // comments, or its record line and signal lines cut at the blank.
    for (const char* name : {"#a.txt", "a b.txt", ".txt"}) EXPECT_EQ(convert(in, out, "1,2,\"N\n", name), 0) << name;
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    // The record name is the input's file name without its last extension.
    EXPECT_EQ(convert(in, out, "1,2,\"N\n", "a.b.txt"), 1);
    EXPECT_EQ(test::outputFiles(out, "a.b").header, headerFor("a.b", 1, 1, 2));
}

// The header file cannot be created: the complete signal file stays. The
// input is long enough for a failed write to show before the end.
TEST(AhaConversion, OutputThatCannotBeWritten) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += std::to_string(i % 2000) + ",-1,\"N\n";
    TempDir in, out;
    test::writeText(in.file("rec.txt"), text);
    const std::string input = in.file("rec.txt");
    test::expectUnwritableOutputFails(
        out, [&](const std::string& directory) { return TAVOConvertAHA(input.c_str(), directory.c_str()); },
        2000 * 3);
}

TEST(AhaConversion, ConvertingAgainReplacesTheRecord) {
    TempDir in, out;
    ASSERT_EQ(convert(in, out, "1,2,\"N\n3,4,\"N\n"), 1);
    ASSERT_EQ(convert(in, out, "-5,6,\"V\n"), 1);
    test::OutputFiles files = test::outputFiles(out, "rec");
    EXPECT_EQ(files.header, headerFor("rec", 1, -5, 6));
    EXPECT_EQ(files.signal, test::frames212({-5, 6}));
}

}  // namespace
}  // namespace tavo
