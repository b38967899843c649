// The stress test's output record.
#include "analysis/stress_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "record/paths.h"
#include "record/writer.h"

namespace tavo {

// Prepares what a stress run writes: the names, format, sample bytes and header text of its output
// record. The run picks the format from the clean record first, then has the names and signal
// lines checked before it creates a file. Frames then go through OutputSignal to the one writer of
// that format. The header text comes last, because its record line needs the final frame count.
OutputNames outputNamesOf(const std::string& outputPath) {
    // The files are named after the whole path, extension and all.
    return {outputPath + ".dat", outputPath + ".hea",
            recordNameFromPath(outputPath), findFileName(outputPath) + ".dat"};
}

int32_t outputFormatOf(const RecordHeader& clean) {
    // One signal in another format is enough to make the whole output format 16.
    for (int32_t i = 0; i < clean.signalCount; ++i) {
        if (clean.signals[i].format != 212) return 16;
    }
    return 212;
}

bool Format16Writer::writeFrames(const int32_t* values, std::size_t frames, std::size_t perFrame) {
    if (!file_->good()) return false;
    const std::size_t count = frames * perFrame;
    bytes_.resize(count * 2);
    for (std::size_t k = 0; k < count; ++k) {
        // The unsigned conversion keeps the two's complement bits, so -2 becomes 0xFFFFFFFE and is
        // stored as FE FF.
        const uint32_t value = static_cast<uint32_t>(values[k]);
        bytes_[2 * k] = static_cast<unsigned char>(value & 0xFFu);
        bytes_[2 * k + 1] = static_cast<unsigned char>((value >> 8) & 0xFFu);
    }
    file_->write(bytes_.data(), bytes_.size());
    // Counted even when this write fails; the check on entry keeps later calls from adding more.
    frames_ += static_cast<int64_t>(frames);
    return file_->good();
}

// Exactly one writer is filled, since the other methods use format16_ whenever format212_ is
// empty.
OutputSignal::OutputSignal(OutputFile& file, int32_t format) {
    if (format == 212) {
        format212_.emplace(file);
    } else {
        format16_.emplace(file);
    }
}

std::vector<std::string> outputSignalLines(const std::string& dataFileName, const RecordHeader& clean,
                                           int32_t format) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < clean.signalCount; ++i) {
        const SignalSpec& signalSpec = clean.signals[i];
        SignalLine line;
        line.fileName = dataFileName;
        line.format = format;
        line.gain = signalSpec.gain;
        line.writeBaseline = format != 212;
        line.baseline = signalSpec.baseline;
        line.adcResolution = signalSpec.adcResolution;
        line.adcZero = signalSpec.adcZero;
        const char* description = signalSpec.description;
        // The search stops at the array's end, so a description without a terminator is not read
        // past it.
        line.description.assign(description, std::find(description, description + sizeof signalSpec.description, '\0'));
        lines.push_back(signalLine(line));
    }
    return lines;
}

bool isReadableOutput(const OutputNames& names, const std::vector<std::string>& signalLines) {
    if (!isReadableName(names.recordName) || !isReadableName(names.dataFileName)) return false;
    return std::all_of(signalLines.begin(), signalLines.end(),
                       [](const std::string& line) { return line.size() <= kHeaderLineMax; });
}

std::string outputHeaderText(const OutputNames& names, const RecordHeader& clean, int64_t frames,
                             const std::vector<std::string>& signalLines) {
    std::string text = recordLine(names.recordName, clean.signalCount, clean.frequency, frames);
    for (const std::string& line : signalLines) text += line;
    return text;
}

}  // namespace tavo
