// Writing records: the lines of a header file, format-212 signal data, and
// the two output files of a record, which go again when the record fails.
// The stress test and both conversions write their records through here.
#ifndef TAVO_RECORD_WRITER_H
#define TAVO_RECORD_WRITER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "record/header.h"

namespace tavo {

// ---- Header lines ---------------------------------------------------------

// The longest line, its line end included, that the header reader takes
// whole: its buffer holds the terminating zero too.
constexpr std::size_t kHeaderLineMax = kHeaderLineBuffer - 1;

// One signal line. Optional pieces are written only when asked for.
struct SignalLine {
    std::string fileName;
    int32_t format = 0;
    int32_t samplesPerFrame = 1;  // "x<n>" after the format, only above 1
    double gain = 0;              // "%.12g" in the C locale, so a whole gain is a whole number
    bool writeBaseline = false;   // "(<baseline>)" after the gain
    int32_t baseline = 0;
    bool writeUnits = false;      // "/<units>" after the gain and baseline
    std::string units;
    int32_t adcResolution = 0;
    int32_t adcZero = 0;
    int32_t initialValue = 0;
    int32_t checksum = 0;
    int32_t blockSize = 0;
    std::string description;
};

// "<name> <signals> <frequency> <frames>" and a line feed.
std::string recordLine(const std::string& name, int32_t signals, int32_t frequency, int64_t frames);
// The signal line's fields separated by single spaces, and a line feed.
std::string signalLine(const SignalLine& line);

// ---- Output files ---------------------------------------------------------

// An output file, created (or emptied) on construction and removed again
// when the object goes, unless keep() was called: a writer that fails or
// throws on the way leaves none of its half-written files behind.
class OutputFile {
public:
    // mode is "wb" for signal files, "w" for header files.
    OutputFile(std::string path, const char* mode);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return stream_ != nullptr; }
    // False once any write has failed.
    bool good() const { return !failed_; }
    void write(const void* data, std::size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Closes the file (once; later calls only report); true when every
    // write and the close itself succeeded.
    bool finish();
    // Leaves the file in place when the object goes.
    void keep() { kept_ = true; }

private:
    std::string path_;
    std::FILE* stream_;
    bool failed_ = false;
    bool finished_ = false;
    bool kept_ = false;
};

// True when output names the file input, by file identity (so that links
// and other spellings are caught): creating it would empty the input.
bool isSameFile(const std::string& output, const std::string& input);

// What a failed header file leaves of its record's signal file. Every other
// failure removes both files.
enum class OnHeaderFailure {
    keepSignalIfNotCreated,  // a header that cannot be created leaves the signal file
    keepSignal,              // a header that cannot be created or written leaves it
};

// The two files of a record being written: the signal file first, then
// the header file, which is written last because it declares the frames
// written. Both are kept once the record is complete; until then a
// failure removes them, but for what the rule keeps.
class RecordOutput {
public:
    RecordOutput(std::string signalPath, std::string headerPath, OnHeaderFailure rule);

    // Creates the signal file (untranslated); false when it cannot be.
    bool createSignal();
    OutputFile& signal() { return *signal_; }
    // Creates the header file (text mode); false when it cannot be.
    bool createHeader();
    // Writes the header text, closes both files and keeps them; false when
    // a write or a close failed.
    bool complete(const std::string& headerText);

private:
    std::string signalPath_;
    std::string headerPath_;
    OnHeaderFailure rule_;
    std::optional<OutputFile> signal_;
    std::optional<OutputFile> header_;
};

// ---- Format 212 -----------------------------------------------------------

// Packs samples A and B (their low 12 bits, two's complement) into one
// group: bits 0-7 of A; bits 8-11 of A low and of B high; bits 0-7 of B.
inline void encode212Pair(int64_t first, int64_t second, unsigned char group[3]) {
    const uint32_t a = static_cast<uint32_t>(first) & 0xFFFu;
    const uint32_t b = static_cast<uint32_t>(second) & 0xFFFu;
    group[0] = static_cast<unsigned char>(a & 0xFFu);
    group[1] = static_cast<unsigned char>((a >> 8) | ((b >> 8) << 4));
    group[2] = static_cast<unsigned char>(b & 0xFFu);
}

// Appends samples to a signal file in format 212. Samples pair up across
// frames; a last odd sample is paired with 0 when the file is finished.
class Format212Writer {
public:
    explicit Format212Writer(OutputFile& file) : file_(&file) {}
    Format212Writer(const Format212Writer&) = delete;
    Format212Writer& operator=(const Format212Writer&) = delete;

    // Appends frames of perFrame values each, frame after frame; only their
    // low 12 bits are stored. False once a write has failed.
    bool writeFrames(const int32_t* values, std::size_t frames, std::size_t perFrame) {
        if (!file_->good()) return false;
        for (std::size_t left = frames * perFrame; left > 0;) {
            if (count_ == kBlockSamples && !flushPairs()) return false;
            const std::size_t taken = std::min(left, kBlockSamples - count_);
            std::memcpy(samples_ + count_, values, taken * sizeof *values);
            count_ += taken;
            values += taken;
            left -= taken;
        }
        frames_ += static_cast<int64_t>(frames);
        return true;
    }
    bool writeFrame(const int32_t* values, std::size_t count) { return writeFrames(values, 1, count); }
    // Writes what is gathered, a last odd sample paired with 0, and closes
    // the file; false if any write or the close failed.
    bool finish();

    int64_t frames() const { return frames_; }

private:
    // Packs the samples gathered so far (an even count) and writes them.
    bool flushPairs();

    // Samples are gathered here, as integers rather than bytes so that
    // the frame loop's stores do not alias everything else, and handed to
    // the stream a block at a time: one library call per block.
    static constexpr std::size_t kBlockSamples = 8192;
    int32_t samples_[kBlockSamples];
    std::size_t count_ = 0;
    OutputFile* file_;
    int64_t frames_ = 0;
};

}  // namespace tavo

#endif
