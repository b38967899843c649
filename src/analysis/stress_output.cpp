// Writing the stress test's output record.
#include "analysis/stress_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "record/numbers.h"
#include "record/paths.h"

namespace tavo {
namespace {

// The header reader takes lines of at most 255 characters, line end included.
constexpr std::size_t kHeaderLineMax = 254;

}  // namespace

Format212Writer::~Format212Writer() {
    if (file_ == nullptr) return;
    count_ -= count_ % 2;
    flushPairs();
    std::fclose(file_);
}

bool Format212Writer::create(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
}

bool Format212Writer::flushPairs() {
    unsigned char bytes[kBlockSamples / 2 * 3];
    for (std::size_t p = 0; p < count_ / 2; ++p) encode212Pair(samples_[2 * p], samples_[2 * p + 1], bytes + 3 * p);
    const std::size_t size = count_ / 2 * 3;
    if (size > 0 && std::fwrite(bytes, 1, size, file_) != size) failed_ = true;
    count_ = 0;
    return !failed_;
}

bool Format212Writer::finish() {
    if (count_ % 2 != 0) samples_[count_++] = 0;  // a last odd sample pairs with 0
    flushPairs();
    if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

OutputNames outputNamesOf(const std::string& outputPath) {
    return {pathWithExtension(outputPath, ".dat"), pathWithExtension(outputPath, ".hea"),
            recordNameFromPath(outputPath), findFileName(outputPath) + ".dat"};
}

std::vector<std::string> outputSignalLines(const std::string& dataFileName, const RecordHeader& clean) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < clean.signalCount; ++i) {
        const SignalSpec& signalSpec = clean.signals[i];
        const char* description = signalSpec.description;
        lines.push_back(dataFileName + " 212 " + formatReal(signalSpec.gain) + " " +
                        std::to_string(signalSpec.adcResolution) + " " + std::to_string(signalSpec.adcZero) +
                        " 0 0 0 " +
                        std::string(description, std::find(description, description + sizeof signalSpec.description, '\0')));
    }
    return lines;
}

bool isReadableOutput(const OutputNames& names, const std::vector<std::string>& signalLines) {
    if (!isReadableName(names.recordName) || !isReadableName(names.dataFileName)) return false;
    return std::all_of(signalLines.begin(), signalLines.end(),
                       [](const std::string& line) { return line.size() <= kHeaderLineMax; });
}

bool writeOutputHeader(const OutputNames& names, const RecordHeader& clean, int64_t frames,
                       const std::vector<std::string>& signalLines) {
    // The text is made first: nothing that can throw comes between the
    // open and the close.
    std::string text = names.recordName + " " + std::to_string(clean.signalCount) + " " +
                       std::to_string(clean.frequency) + " " + std::to_string(frames) + "\n";
    for (const std::string& line : signalLines) text += line + "\n";
    std::FILE* file = std::fopen(names.headerPath.c_str(), "w");
    if (file == nullptr) return false;
    bool ok = std::fputs(text.c_str(), file) >= 0;
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

}  // namespace tavo
