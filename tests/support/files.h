// Test fixtures: private temporary directories and whole-file helpers.
#ifndef TAVO_TESTS_SUPPORT_FILES_H
#define TAVO_TESTS_SUPPORT_FILES_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavo::test {

using Bytes = std::vector<uint8_t>;

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    // A fresh directory inside base rather than the system's temporary one.
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of a file in the directory, as the library's text paths: a
    // name with '/' in it is taken in the platform's separators.
    std::string file(const std::string& name) const {
        return (path_ / std::filesystem::path(name).make_preferred()).string();
    }
    // The directory as a text path, without a trailing separator.
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Makes a directory the current one for the lifetime of the object, for
// paths with no directory part.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& path);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::filesystem::path saved_;
};

void writeFile(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);
Bytes readFile(const std::string& path);
std::string readText(const std::string& path);

// Open file descriptors of this process; -1 where the platform cannot tell.
long openDescriptors();

// Little-endian encoders for building signal and annotation files.
void put16(Bytes& out, int32_t value);
// Appends samples as format-212 pairs; an odd last sample pairs with 0.
void put212(Bytes& out, const std::vector<int32_t>& samples);
// The samples as the bytes of a format-212 file.
Bytes frames212(const std::vector<int32_t>& samples);

// The two samples of a format-212 pair, sign-extended from 12 bits.
// Inline: the benchmarks' plain loops decode with it.
inline void decode212Pair(const uint8_t* group, int32_t& first, int32_t& second) {
    first = group[0] | (group[1] & 0x0F) << 8;
    second = (group[1] & 0xF0) << 4 | group[2];
    first -= (first & 0x800) << 1;
    second -= (second & 0x800) << 1;
}
// Every sample of the whole pairs of a format-212 file.
std::vector<int32_t> samples212(const Bytes& bytes);

}  // namespace tavo::test

#endif
