/*
 * Gathers output in memory and passes it to the C stream in blocks. Failures throw with the path
 * and the system's error text. Callers must finish with close(), which flushes first; the
 * destructor only closes the stream, dropping bytes still buffered.
 */
#include "synth/output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace tavo::synth {

OutputFile::OutputFile(const std::string& path, const char* mode) : path_(path) {
    file_ = std::fopen(path.c_str(), mode);
    if (file_ == nullptr) fail("cannot create");
    buffer_.reserve(kBlock);
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::write(const std::string& text) {
    buffer_.insert(buffer_.end(), text.begin(), text.end());
    if (buffer_.size() >= kBlock) flush();
}

void OutputFile::flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        fail("cannot write");
    }
    buffer_.clear();
}

void OutputFile::close() {
    if (file_ == nullptr) return;
    flush();
    std::FILE* file = file_;
    // Cleared before closing, so that if fail() throws, the destructor does not close the stream
    // again.
    file_ = nullptr;
    if (std::fclose(file) != 0) fail("cannot write");
}

void OutputFile::fail(const char* what) const {
    throw std::runtime_error(path_ + ": " + what + " (" + std::strerror(errno) + ")");
}

std::string fileInDirectory(const std::string& directory, const std::string& name) {
    return (std::filesystem::path(directory) / name).string();
}

}  // namespace tavo::synth
