// Output for people (aligned tables) and for scripts (JSON, json.h).
#ifndef TAVO_CLI_OUTPUT_H
#define TAVO_CLI_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "json.h"

namespace tavo::cli {

// Columns padded to their widest cell; numbers (cells that start with a
// digit, a sign or a dot) are right-aligned.
class Table {
public:
    explicit Table(std::vector<std::string> headings);
    void row(std::vector<std::string> cells);
    void print(std::FILE* out, const std::string& indent = "") const;

private:
    std::vector<std::vector<std::string>> rows_;
};

// printf into a std::string.
std::string format(const char* pattern, ...)
#if defined(__MINGW_PRINTF_FORMAT)
    // MinGW's C++ runtime formats as C99 does, not as the system's msvcrt.
    __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace tavo::cli

#endif
