// Shared pieces of the fuzz targets: a private scratch directory that the
// inputs are written into, a reader that splits one input into the parts a
// target needs, and a check that aborts (so libFuzzer keeps the input) when
// the library breaks one of its promises.
#ifndef TAVO_FUZZ_SUPPORT_H
#define TAVO_FUZZ_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tavo.h"

#define FUZZ_CHECK(condition)                                                            \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

namespace tavo::fuzz {

// A directory of this process's own under the system's temporary
// directory, removed with its contents when the process ends normally.
class Scratch {
public:
    static Scratch& instance() {
        static Scratch scratch;
        return scratch;
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string str() const { return path_.string(); }

    // Writes a whole file; the target gives up on an input it cannot write.
    bool write(const std::string& name, const uint8_t* data, std::size_t size) const {
        std::FILE* out = std::fopen(file(name).c_str(), "wb");
        if (out == nullptr) return false;
        bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
        return std::fclose(out) == 0 && ok;
    }
    bool write(const std::string& name, const std::string& text) const {
        return write(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // A subdirectory, created when missing; its path.
    std::string directory(const std::string& name) const {
        std::error_code ignored;
        std::filesystem::create_directories(path_ / name, ignored);
        return file(name);
    }
    // Removes a file, or a directory with everything in it.
    void remove(const std::string& name) const {
        std::error_code ignored;
        std::filesystem::remove_all(path_ / name, ignored);
    }
    // A whole file; empty when it cannot be read.
    std::string read(const std::string& name) const {
        std::string bytes;
        std::FILE* in = std::fopen(file(name).c_str(), "rb");
        if (in == nullptr) return bytes;
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
        std::fclose(in);
        return bytes;
    }
    // The number of entries in a subdirectory.
    std::size_t entries(const std::string& name) const {
        std::error_code error;
        std::size_t count = 0;
        for (auto it = std::filesystem::directory_iterator(path_ / name, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            ++count;
        }
        return count;
    }

    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

private:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavo-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::filesystem::path path_;
};

// Takes an input apart from the front. Every read past the end yields
// zeros or empty parts, so any input is a valid one.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t left() const { return size_ - position_; }
    uint8_t u8() { return left() > 0 ? data_[position_++] : 0; }
    uint16_t u16() {
        uint16_t low = u8();
        return static_cast<uint16_t>(low | (u8() << 8));
    }
    int32_t i32() {
        uint32_t low = u16();
        return static_cast<int32_t>(low | (uint32_t{u16()} << 16));
    }
    // Up to n bytes as text.
    std::string text(std::size_t n) {
        if (n > left()) n = left();
        std::string out(reinterpret_cast<const char*>(data_ + position_), n);
        position_ += n;
        return out;
    }
    // A text whose length comes first, as a 16-bit count.
    std::string sized() { return text(u16()); }
    const uint8_t* rest() const { return data_ + position_; }
    std::size_t restSize() const { return left(); }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// A name that a file of the scratch directory can have, such as the signal
// file that a fuzzed header names (it holds ".dat", so it never is the name
// of a header or annotation file that a target writes).
inline bool plainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Whether every signal of a header is stored as signal 0 is, in its file
// and its format: only such a record can be read from one signal file, and
// any other is refused when its signal file is loaded.
inline bool oneStorage(const RecordHeader& header) {
    const int32_t signals = header.signalCount < 36 ? header.signalCount : 36;
    for (int32_t i = 1; i < signals; ++i) {
        if (std::strncmp(header.signals[i].fileName, header.signals[0].fileName, sizeof header.signals[0].fileName) != 0 ||
            header.signals[i].format != header.signals[0].format)
            return false;
    }
    return true;
}

// A fixed text field must end within its size.
template <std::size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// The promises of a RecordHeader that TAVOReadHeader returned.
inline void checkHeader(const RecordHeader& header) {
    FUZZ_CHECK(terminated(header.recordName));
    FUZZ_CHECK(terminated(header.baseTime));
    FUZZ_CHECK(terminated(header.baseDate));
    FUZZ_CHECK(header.signalCount >= 0 && header.signalCount <= 36);
    FUZZ_CHECK(int64_t{header.signalFile} == 0 && int64_t{header.annotationFile} == 0);
    for (int32_t i = 0; i < 36; ++i) {
        const SignalSpec& signalSpec = header.signals[i];
        if (i >= header.signalCount) {
            static const SignalSpec zero = {};
            FUZZ_CHECK(std::memcmp(&signalSpec, &zero, sizeof zero) == 0);
            continue;
        }
        FUZZ_CHECK(terminated(signalSpec.fileName));
        FUZZ_CHECK(terminated(signalSpec.description));
        FUZZ_CHECK(std::strstr(signalSpec.fileName, ".dat") != nullptr);
        FUZZ_CHECK(signalSpec.samplesPerFrame >= 1);
        FUZZ_CHECK(signalSpec.skew >= 0);
        FUZZ_CHECK(signalSpec.byteOffset >= 0);
        // Every sample divided by the gain is a finite value.
        FUZZ_CHECK(std::isnormal(double{signalSpec.gain}));
    }
}

}  // namespace tavo::fuzz

#endif
