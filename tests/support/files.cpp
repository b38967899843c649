/*
 * Builds throwaway directories and raw byte files for tests, and reads files back. The text
 * helpers go through the byte ones, so line ends are not translated in either direction. The
 * encoders append to the caller's buffer, so a test can assemble a whole file in memory before one
 * write.
 */
#include "support/files.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#endif

namespace tavo::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    // create_directory returns false when the name already exists, which leads to another try;
    // other errors throw at once. The shared counter keeps names distinct within the process even
    // if the random part repeats.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("tavo-test-" + std::to_string(seed()) + "-" +
                                 std::to_string(counter++));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    // The error_code overloads keep the destructor from throwing. Owner permissions come back
    // first, since entries cannot be removed from a directory that a test made read-only.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

CurrentDirectory::CurrentDirectory(const std::filesystem::path& path)
    : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
}

CurrentDirectory::~CurrentDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeText(const std::string& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty result, the same as an empty file.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

long openDescriptors() {
#ifdef __linux__
    std::error_code error;
    long count = 0;
    // The iteration holds a descriptor of its own, which is counted too; it cancels out when two
    // counts are compared.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return error ? -1 : count;
#elif defined(_WIN32)
    // The C runtime's descriptor table, which the streams of fopen use.
    constexpr int kRuntimeDescriptors = 2048;
    long count = 0;
    for (int fd = 0; fd < kRuntimeDescriptors; ++fd) {
        if (_get_osfhandle(fd) != -1) ++count;
    }
    return count;
#else
    return -1;
#endif
}

void put16(Bytes& out, int32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void put212(Bytes& out, const std::vector<int32_t>& samples) {
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        // The middle byte holds both high nibbles, the first sample's in its low half: 0x123 and
        // 0x456 become 23 41 56.
        uint32_t a = static_cast<uint32_t>(samples[i]) & 0xFFF;
        uint32_t b = i + 1 < samples.size() ? static_cast<uint32_t>(samples[i + 1]) & 0xFFF : 0;
        out.push_back(static_cast<uint8_t>(a & 0xFF));
        out.push_back(static_cast<uint8_t>(((a >> 8) & 0x0F) | ((b >> 4) & 0xF0)));
        out.push_back(static_cast<uint8_t>(b & 0xFF));
    }
}

Bytes frames212(const std::vector<int32_t>& samples) {
    Bytes bytes;
    put212(bytes, samples);
    return bytes;
}

std::vector<int32_t> samples212(const Bytes& bytes) {
    std::vector<int32_t> samples;
    // One or two leftover bytes are dropped. Adding to i, not subtracting from the unsigned size,
    // keeps empty input from wrapping around.
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        int32_t first, second;
        decode212Pair(&bytes[i], first, second);
        samples.push_back(first);
        samples.push_back(second);
    }
    return samples;
}

}  // namespace tavo::test
