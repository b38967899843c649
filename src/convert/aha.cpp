// AHA text files into records: two channels at 250 Hz, stored in format 212.
//
// Each input line holds a sample pair and a quoted beat label, as the
// pattern "%d,%d,\"%c" reads it. The signal file is written while the
// input is read; the header file follows at the end, when the number of
// frames is known. An invalid line, a sample that format 212 cannot hold,
// or a failed read or write removes the signal file and writes no header.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "convert/aha.h"
#include "convert/conversion.h"
#include "record/streams.h"
#include "record/writer.h"
#include "tavo.h"

namespace tavo {
namespace {

constexpr std::size_t kLineMax = 128;
constexpr int32_t kFrequency = 250;
constexpr double kGain = 400;
constexpr int32_t kResolution = 12;
constexpr int64_t kSampleMin = -2048;
constexpr int64_t kSampleMax = 2047;
// Magnitudes stop growing here: far outside the 12-bit range, so that an
// over-long number is still seen as out of range, and no overflow occurs.
constexpr int64_t kMagnitudeCap = int64_t{1} << 40;

// A line feed right after a carriage return completes the same line end.
// Text mode hands CR LF over as one LF on Windows only.
void skipLineFeed(std::FILE* input) {
    int c = std::getc(input);
    if (c != '\n' && c != EOF) std::ungetc(c, input);
}

// Reads the characters before the next line end (LF, CR or CR LF), at most
// 128 of them. A line end right after the 128th character ends that line;
// any other character there starts the next line. False at the end of the
// input, dropping the characters read since the last line end.
bool readLine(std::FILE* input, std::string& line) {
    line.clear();
    for (;;) {
        int c = std::getc(input);
        if (c == EOF) return false;
        if (c == '\n') return true;
        if (c == '\r') {
            skipLineFeed(input);
            return true;
        }
        line.push_back(static_cast<char>(c));
        if (line.size() == kLineMax) {
            int next = std::getc(input);
            if (next == '\r') {
                skipLineFeed(input);
            } else if (next != '\n' && next != EOF) {
                std::ungetc(next, input);
            }
            return true;
        }
    }
}

// White space as the formatted scan skips it (the C locale's set).
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "%d": white space, an optional sign, then at least one decimal digit.
bool scanInteger(const char*& p, int64_t& value) {
    while (isSpace(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!isDigit(*p)) return false;
    int64_t magnitude = 0;
    for (; isDigit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > kMagnitudeCap) magnitude = kMagnitudeCap;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

// "%d,%d,\"%c": a comma directly after each integer, a double quote directly
// after the second comma, and one label character of any kind. The scan
// sees the line as a C text, so it ends at a NUL byte.
bool scanLine(const std::string& line, int64_t& first, int64_t& second) {
    const char* p = line.c_str();
    if (!scanInteger(p, first) || *p != ',') return false;
    ++p;
    if (!scanInteger(p, second) || *p != ',') return false;
    ++p;
    if (*p != '"') return false;
    ++p;
    return *p != '\0';
}

bool fitsFormat212(int64_t sample) { return sample >= kSampleMin && sample <= kSampleMax; }

std::string headerText(const std::string& name, int64_t frames, const int32_t initial[2]) {
    std::string text = recordLine(name, 2, kFrequency, frames);
    for (int i = 0; i < 2; ++i) {
        SignalLine line;
        line.fileName = name + ".dat";
        line.format = 212;
        line.gain = kGain;
        line.writeBaseline = true;
        line.adcResolution = kResolution;
        line.initialValue = initial[i];
        line.description = i == 0 ? "ECG0" : "ECG1";
        text += signalLine(line);
    }
    return text;
}

// Reads every line of the input into the signal file. False, the reason
// set, on an invalid line, a sample out of range, a read error or a failed
// write.
bool convertLines(const std::string& inputPath, std::FILE* input, ConversionOutput& files,
                  Format212Writer& signal, int32_t initial[2]) {
    std::string line;
    line.reserve(kLineMax);
    for (int64_t number = 1; readLine(input, line); ++number) {
        int64_t first = 0;
        int64_t second = 0;
        const std::string where = "line " + std::to_string(number);
        if (!scanLine(line, first, second)) {
            return refuse(inputPath, where + " is not two integers and a quoted label, such as 12,-7,\"N\"");
        }
        for (int64_t sample : {first, second}) {
            if (!fitsFormat212(sample)) {
                return refuse(inputPath, where + ": the sample " + std::to_string(sample) +
                                             " is beyond format 212's range, -2048 to 2047");
            }
        }
        // The header holds the frame count as a 32-bit number.
        if (signal.frames() == INT32_MAX) {
            return refuse(inputPath, "holds more lines than a header can count (2147483647)");
        }
        const int32_t frame[2] = {static_cast<int32_t>(first), static_cast<int32_t>(second)};
        if (signal.frames() == 0) {
            initial[0] = frame[0];
            initial[1] = frame[1];
        }
        if (!signal.writeFrame(frame, 2)) return files.signalWritten();
    }
    return std::ferror(input) == 0 || refuseErrno(inputPath, "cannot be read", errno);
}

}  // namespace

bool convertAha(const std::string& inputPath, const std::string& outputDirectory) {
    const std::string name = recordNameOf(inputPath, ".txt");
    if (name.empty()) return false;
    InputStream input(openInput(inputPath, "r"));
    if (!input) return false;
    // A header that cannot be created leaves the complete signal file, for a
    // host that writes the header itself; a failed write leaves nothing.
    ConversionOutput files(outputDirectory, name, OnHeaderFailure::keepSignalIfNotCreated);
    if (!files.outputsAreNotTheInput(inputPath) || !files.createSignal()) return false;

    Format212Writer signal(files.signal());
    int32_t initial[2] = {0, 0};
    errno = 0;
    bool converted = convertLines(inputPath, input.get(), files, signal, initial);
    input.reset();
    if (!converted) return false;
    errno = 0;
    if (!signal.finish()) return files.signalWritten();
    const std::string text = headerText(name, signal.frames(), initial);
    return files.createHeader() && files.complete(text);
}

}  // namespace tavo
