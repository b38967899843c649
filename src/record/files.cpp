// Opening and removing files by the library's text paths, and the UTF-8
// and UTF-16 conversions that wide paths need.
#include "record/files.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <wchar.h>
#endif

namespace tavo {
namespace {

// Kept per thread so that a wide-path export on one thread does not change how another thread's
// narrow paths are read.
thread_local bool utf8Paths = false;

// The code's size picks one to four bytes: U+20AC falls in the third case and gives E2 82 AC.
// Nothing is checked here, so the caller must pass no surrogate and nothing past U+10FFFF.
void appendUtf8(std::string& text, uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

#ifdef _WIN32
// The path as the wide runtime functions take it: UTF-16 from UTF-8 under
// the mark; false (errno EILSEQ) when it is no valid UTF-8.
bool widePath(const char* path, std::wstring& wide) {
    std::u16string units;
    if (!utf8ToUtf16(path, units)) {
        // The conversion reports failure only by its result, so errno is set here for callers of
        // openFile that read it.
        errno = EILSEQ;
        return false;
    }
    // wchar_t has 16 bits on Windows, so each unit copies over unchanged, surrogate pairs
    // included.
    wide.assign(units.begin(), units.end());
    return true;
}
#endif

}  // namespace

// Saving the previous mark lets these objects nest: when an inner one ends, the thread stays
// marked for the outer one.
Utf8Paths::Utf8Paths() noexcept : saved_(utf8Paths) { utf8Paths = true; }

Utf8Paths::~Utf8Paths() { utf8Paths = saved_; }

bool pathsAreUtf8() noexcept { return utf8Paths; }

std::FILE* openFile(const char* path, const char* mode) {
#ifdef _WIN32
    if (utf8Paths) {
        std::wstring wide;
        if (!widePath(path, wide)) return nullptr;
        // Widening the mode character by character works because modes are plain ASCII.
        std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
        return _wfopen(wide.c_str(), wideMode.c_str());
    }
#endif
    return std::fopen(path, mode);
}

bool removeFile(const std::string& path) {
#ifdef _WIN32
    if (utf8Paths) {
        std::wstring wide;
        // An invalid path stops at the first operand, so nothing is removed and the result is
        // false.
        return widePath(path.c_str(), wide) && _wremove(wide.c_str()) == 0;
    }
#endif
    return std::remove(path.c_str()) == 0;
}

std::filesystem::path fileSystemPath(const std::string& path) {
#ifdef _WIN32
    if (utf8Paths) {
        std::wstring wide;
        if (widePath(path.c_str(), wide)) return std::filesystem::path(wide);
        // No valid UTF-8: no file has this name; a name that cannot exist
        // stands for it, so that every operation on it fails.
        return std::filesystem::path(L"<invalid>");
    }
#endif
    return std::filesystem::path(path);
}

bool utf16ToUtf8(const uint16_t* units, std::string& text, std::size_t& unit) {
    text.clear();
    bool valid = true;
    for (std::size_t i = 0; units[i] != 0; ++i) {
        uint32_t code = units[i];
        // Reading units[i + 1] stays inside the text: unit i is not 0, so the next one is at worst
        // the terminator, which is no low surrogate.
        if (isHighSurrogate(code) && isLowSurrogate(units[i + 1])) {
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i then
            // skips the low half.
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (isHighSurrogate(code) || isLowSurrogate(code)) {
            // Only the first bad unit is recorded; for valid text unit is left untouched.
            if (valid) unit = i;
            valid = false;
            code = 0xFFFD;
        }
        appendUtf8(text, code);
    }
    return valid;
}

bool utf8ToUtf16(const std::string& text, std::u16string& units) {
    units.clear();
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        const uint32_t lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        uint32_t code;
        uint32_t least;
        if (lead < 0x80) {
            length = 1, code = lead, least = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (size - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const uint32_t next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // least catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below
        // 0x800. The other tests reject F4 90 80 80 (0x110000) and ED A0 80 (0xD800).
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code >= 0x10000) {
            // Splits the 20 bits left into two halves: 0x1F600 becomes 0xF600, giving D83D and
            // DE00.
            code -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (code >> 10));
            units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            units += static_cast<char16_t>(code);
        }
        i += length;
    }
    return true;
}

}  // namespace tavo
