// Output files of the conversions.
#include "convert/output_file.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace tavo {

OutputFile::OutputFile(std::string path, const char* mode)
    : path_(std::move(path)), stream_(std::fopen(path_.c_str(), mode)) {}

OutputFile::~OutputFile() {
    bool created = stream_ != nullptr || finished_;
    if (stream_ != nullptr) std::fclose(stream_);
    if (created && !kept_) std::remove(path_.c_str());
}

void OutputFile::write(const void* data, std::size_t size) {
    if (stream_ == nullptr || failed_ || size == 0) return;
    if (std::fwrite(data, 1, size, stream_) != size) failed_ = true;
}

bool OutputFile::finish() {
    if (stream_ == nullptr) return finished_ && !failed_;
    // Buffered data reaches the file only here; a full disk shows at the close.
    if (std::fclose(stream_) != 0) failed_ = true;
    stream_ = nullptr;
    finished_ = true;
    return !failed_;
}

bool isSameFile(const std::string& output, const std::string& input) {
    std::error_code error;  // an output that does not exist yet is no input
    return std::filesystem::equivalent(output, input, error) && !error;
}

bool completeRecord(OutputFile& signal, OutputFile& header, const std::string& headerText) {
    header.write(headerText);
    if (!header.finish() || !signal.finish()) return false;
    signal.keep();
    header.keep();
    return true;
}

}  // namespace tavo
