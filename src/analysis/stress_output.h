// The stress test's output record: the values it stores, its names and
// its header text.
#ifndef TAVO_ANALYSIS_STRESS_OUTPUT_H
#define TAVO_ANALYSIS_STRESS_OUTPUT_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/writer.h"
#include "tavo.h"

namespace tavo {

// The largest magnitude written in each output format; the most negative
// value of each (-2048, -32768) is left out because readers of the formats
// commonly take it for "no sample".
constexpr int32_t kOutputSampleMax = 2047;
constexpr int32_t kOutput16SampleMax = 32767;

// The output format of a clean record: format 212 when every signal is in
// format 212, whose 12 bits hold them; format 16 otherwise, so that wider
// samples are not cut to 12 bits.
int32_t outputFormatOf(const RecordHeader& clean);
inline int32_t outputLimitOf(int32_t format) { return format == 212 ? kOutputSampleMax : kOutput16SampleMax; }

// An output value: truncated toward zero and saturated to +-limit. A value
// that is not a number becomes 0. Inline: it runs for every output sample.
inline int32_t outputSample(double value, double limit) {
    if (std::isnan(value)) return 0;
    double limited = std::max(-limit, std::min(limit, value));
    return static_cast<int32_t>(limited);
}

// Appends samples to a signal file in format 16: each a 16-bit
// little-endian two's complement value. Values must lie in its range.
class Format16Writer {
public:
    explicit Format16Writer(OutputFile& file) : file_(&file) {}
    bool writeFrames(const int32_t* values, std::size_t frames, std::size_t perFrame);
    bool finish() { return file_->finish(); }
    int64_t frames() const { return frames_; }

private:
    OutputFile* file_;
    std::vector<unsigned char> bytes_;
    int64_t frames_ = 0;
};

// The output signal file in its format: 212 or 16.
class OutputSignal {
public:
    OutputSignal(OutputFile& file, int32_t format);
    // Appends frames of perFrame values each; false once a write has failed.
    bool writeFrames(const int32_t* values, std::size_t frames, std::size_t perFrame) {
        return format212_ ? format212_->writeFrames(values, frames, perFrame)
                          : format16_->writeFrames(values, frames, perFrame);
    }
    // Writes what is gathered and closes the file; false if a write or the close failed.
    bool finish() { return format212_ ? format212_->finish() : format16_->finish(); }
    int64_t frames() const { return format212_ ? format212_->frames() : format16_->frames(); }

private:
    std::optional<Format212Writer> format212_;
    std::optional<Format16Writer> format16_;
};

// The names of the output record of path: its two files, the record name of
// its header and the data file name its signal lines give.
struct OutputNames {
    std::string dataPath;
    std::string headerPath;
    std::string recordName;
    std::string dataFileName;
};
OutputNames outputNamesOf(const std::string& outputPath);

// The signal lines of the output header, line ends included, in the
// output format: the clean record's gain, resolution, zero and
// description; in format 16 its baseline too (the values keep it), in
// format 212 none (the values lose it); no units.
std::vector<std::string> outputSignalLines(const std::string& dataFileName, const RecordHeader& clean,
                                           int32_t format);

// True when the header can be read back as written and leads to its data:
// a record name and a data file name that read back as themselves, and
// lines that fit the header reader's line buffer.
bool isReadableOutput(const OutputNames& names, const std::vector<std::string>& signalLines);

// The header file's text: the record line, then the signal lines.
std::string outputHeaderText(const OutputNames& names, const RecordHeader& clean, int64_t frames,
                             const std::vector<std::string>& signalLines);

}  // namespace tavo

#endif
