// The stress test's output record: a format-212 signal file written frame
// by frame, and its header file.
#ifndef TAVO_ANALYSIS_STRESS_OUTPUT_H
#define TAVO_ANALYSIS_STRESS_OUTPUT_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "record/format212.h"
#include "tavo.h"

namespace tavo {

// The largest magnitude written; -2048 is left out because readers of the
// format commonly take it for "no sample".
constexpr int32_t kOutputSampleMax = 2047;

// An output value: truncated toward zero and saturated to the 12 bits of
// format 212. A value that is not a number becomes 0. Inline: it runs for
// every output sample.
inline int32_t outputSample(double value) {
    if (std::isnan(value)) return 0;
    double limited = std::max(-double{kOutputSampleMax}, std::min(double{kOutputSampleMax}, value));
    return static_cast<int32_t>(limited);
}

// Appends samples to a signal file in format 212. Samples pair up across
// frames; a last odd sample is paired with 0 when the file is finished.
class Format212Writer {
public:
    Format212Writer() = default;
    Format212Writer(const Format212Writer&) = delete;
    Format212Writer& operator=(const Format212Writer&) = delete;
    ~Format212Writer();

    // Creates or truncates the file; false when it cannot be created.
    bool create(const std::string& path);
    // Appends one frame of values that fit in 12 bits; false on a write error.
    // Inline: it runs for every output frame.
    bool writeFrame(const std::vector<int32_t>& values) {
        if (failed_) return false;
        for (int32_t value : values) {
            if (count_ == kBlockSamples && !flushPairs()) return false;
            samples_[count_++] = value;
        }
        ++frames_;
        return true;
    }
    // Writes the last odd sample, flushes and closes; false if any write,
    // the flush or the close failed.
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

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    int64_t frames_ = 0;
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

// The signal lines of the output header: format 212, the clean record's
// gain, resolution, zero and description, no baseline or units.
std::vector<std::string> outputSignalLines(const std::string& dataFileName, const RecordHeader& clean);

// True when the header can be read back as written and leads to its data:
// a record name and a data file name that read back as themselves, and
// lines that fit the header reader's line buffer.
bool isReadableOutput(const OutputNames& names, const std::vector<std::string>& signalLines);

// Writes the header file (text mode): the record line, then the signal
// lines. False when it cannot be created or a write or the close fails.
bool writeOutputHeader(const OutputNames& names, const RecordHeader& clean, int64_t frames,
                       const std::vector<std::string>& signalLines);

}  // namespace tavo

#endif
