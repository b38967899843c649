// The library's one way to open and remove files by its text paths.
//
// A path is narrow text. On Windows it is in the ANSI code page, as the
// runtime's fopen takes it, except while the calling thread is inside a
// wide-path export: such an export marks the thread (Utf8Paths) and hands
// the narrow code UTF-8, which is opened through the runtime's wide
// functions. Elsewhere a path is bytes, UTF-8 by convention, either way.
#ifndef TAVO_RECORD_FILES_H
#define TAVO_RECORD_FILES_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tavo {

// Marks the calling thread's paths as UTF-8 for the object's lifetime.
class Utf8Paths {
public:
    Utf8Paths() noexcept;
    ~Utf8Paths();
    Utf8Paths(const Utf8Paths&) = delete;
    Utf8Paths& operator=(const Utf8Paths&) = delete;

private:
    bool saved_;
};

// True while the calling thread is inside a Utf8Paths.
bool pathsAreUtf8() noexcept;

// std::fopen of path in mode ("r", "rb", "w", "wb"); null with errno set on
// failure. Under the UTF-8 mark on Windows a path that is no valid UTF-8
// is not opened (EILSEQ).
std::FILE* openFile(const char* path, const char* mode);
inline std::FILE* openFile(const std::string& path, const char* mode) { return openFile(path.c_str(), mode); }

// std::remove of path, with the same reading of the path; true when removed.
bool removeFile(const std::string& path);

// The path as the standard library's file-system operations take it.
std::filesystem::path fileSystemPath(const std::string& path);

// UTF-16 code units (terminated by 0) as UTF-8. False when the text is no
// valid UTF-16: a surrogate without its partner. unit then tells the first
// such code unit's index, and text holds the whole with U+FFFD in its place.
bool utf16ToUtf8(const uint16_t* units, std::string& text, std::size_t& unit);
// UTF-8 as UTF-16 code units; false when the text is no valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
bool utf8ToUtf16(const std::string& text, std::u16string& units);

}  // namespace tavo

#endif
