// Buffered binary output for the writers: whole blocks through one stream,
// every failure reported by an exception that names the file.
#ifndef TAVO_SYNTH_OUTPUT_H
#define TAVO_SYNTH_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavo::synth {

class OutputFile {
public:
    // mode "wb" or "w".
    OutputFile(const std::string& path, const char* mode);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void put(uint8_t byte) {
        buffer_.push_back(byte);
        if (buffer_.size() >= kBlock) flush();
    }
    void put16(int32_t value) {
        put(static_cast<uint8_t>(value & 0xFF));
        put(static_cast<uint8_t>((value >> 8) & 0xFF));
    }
    void write(const std::string& text);
    void flush();
    // Flushes and closes; a failure throws. The destructor closes quietly.
    void close();

    const std::string& path() const { return path_; }

private:
    static constexpr std::size_t kBlock = 1 << 16;
    [[noreturn]] void fail(const char* what) const;
    std::string path_;
    std::FILE* file_ = nullptr;
    std::vector<uint8_t> buffer_;
};

// path joined to a file name in directory, in the platform's own form.
std::string fileInDirectory(const std::string& directory, const std::string& name);

}  // namespace tavo::synth

#endif
