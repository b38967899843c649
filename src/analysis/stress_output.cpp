// The stress test's output record.
#include "analysis/stress_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "record/paths.h"
#include "record/writer.h"

namespace tavo {

// Turns an output path and the clean record's header into the names and header text of a format
// 212 record. runStressTest derives names and signal lines first and has them checked before it
// creates a file, then builds the header text last, from the frame count the writer reached.
OutputNames outputNamesOf(const std::string& outputPath) {
    // The files are named after the whole path, extension and all.
    return {outputPath + ".dat", outputPath + ".hea",
            recordNameFromPath(outputPath), findFileName(outputPath) + ".dat"};
}

std::vector<std::string> outputSignalLines(const std::string& dataFileName, const RecordHeader& clean) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < clean.signalCount; ++i) {
        const SignalSpec& signalSpec = clean.signals[i];
        // The baseline is left unset: mixSegment has already subtracted the clean record's
        // baseline from each sample.
        SignalLine line;
        line.fileName = dataFileName;
        line.format = 212;
        line.gain = signalSpec.gain;
        line.adcResolution = signalSpec.adcResolution;
        line.adcZero = signalSpec.adcZero;
        const char* description = signalSpec.description;
        // The search is bounded by the array's size, so a description that fills it without a NUL
        // is taken whole.
        line.description.assign(description, std::find(description, description + sizeof signalSpec.description, '\0'));
        lines.push_back(signalLine(line));
    }
    return lines;
}

bool isReadableOutput(const OutputNames& names, const std::vector<std::string>& signalLines) {
    if (!isReadableName(names.recordName) || !isReadableName(names.dataFileName)) return false;
    // The size includes the line end, and a line of exactly kHeaderLineMax still passes.
    return std::all_of(signalLines.begin(), signalLines.end(),
                       [](const std::string& line) { return line.size() <= kHeaderLineMax; });
}

std::string outputHeaderText(const OutputNames& names, const RecordHeader& clean, int64_t frames,
                             const std::vector<std::string>& signalLines) {
    // The signal count declared here must equal the number of signalLines; both come from the same
    // clean header.
    std::string text = recordLine(names.recordName, clean.signalCount, clean.frequency, frames);
    for (const std::string& line : signalLines) text += line;
    return text;
}

}  // namespace tavo
