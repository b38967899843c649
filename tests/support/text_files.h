// Test helpers for text files in the platform's text mode: header files
// are written in it, so their lines end in CR LF on Windows.
#ifndef TAVO_TESTS_SUPPORT_TEXT_FILES_H
#define TAVO_TESTS_SUPPORT_TEXT_FILES_H

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/files.h"

namespace tavo::test {

// Writes text in text mode, as the library writes header files.
inline void writeTextMode(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    ASSERT_TRUE(out) << "cannot write " << path;
}

// A text file that the library wrote in text mode, with '\n' line ends. A
// test failure unless every line ends as text mode ends it on this
// platform: CR LF on Windows, LF elsewhere.
inline std::string readWrittenText(const std::string& path) {
#ifdef _WIN32
    const std::string lineEnd = "\r\n";
#else
    const std::string lineEnd = "\n";
#endif
    const std::string bytes = readText(path);
    std::string text;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        std::size_t lineStart = end + 1 - lineEnd.size();
        if (end + 1 < lineEnd.size() || lineStart < start || bytes.compare(lineStart, lineEnd.size(), lineEnd) != 0) {
            ADD_FAILURE() << path << ": a line does not end in the platform's text line end";
            return bytes;
        }
        text.append(bytes, start, lineStart - start).push_back('\n');
    }
    return text.append(bytes, start, std::string::npos);
}

}  // namespace tavo::test

#endif
