// The stress test's output record: the values it stores, its names and
// its header text.
#ifndef TAVO_ANALYSIS_STRESS_OUTPUT_H
#define TAVO_ANALYSIS_STRESS_OUTPUT_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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

// The names of the output record of path: its two files, the record name of
// its header and the data file name its signal lines give.
struct OutputNames {
    std::string dataPath;
    std::string headerPath;
    std::string recordName;
    std::string dataFileName;
};
OutputNames outputNamesOf(const std::string& outputPath);

// The signal lines of the output header, line ends included: format 212,
// the clean record's gain, resolution, zero and description, no baseline
// or units.
std::vector<std::string> outputSignalLines(const std::string& dataFileName, const RecordHeader& clean);

// True when the header can be read back as written and leads to its data:
// a record name and a data file name that read back as themselves, and
// lines that fit the header reader's line buffer.
bool isReadableOutput(const OutputNames& names, const std::vector<std::string>& signalLines);

// The header file's text: the record line, then the signal lines.
std::string outputHeaderText(const OutputNames& names, const RecordHeader& clean, int64_t frames,
                             const std::vector<std::string>& signalLines);

}  // namespace tavo

#endif
