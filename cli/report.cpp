/*
 * Writes warnings to standard error, quotes text for messages, and switches and checks standard
 * output.
 */
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace tavo::cli {

void warn(const std::string& message) {
    std::fflush(stdout);  // keep the order of the two streams on a terminal
    std::fprintf(stderr, "tavo: warning: %s\n", message.c_str());
}

std::string quote(const std::string& text) { return "'" + text + "'"; }

void useBinaryStandardOutput() {
    // Text already buffered has to go out under the old mode before the switch.
    std::fflush(stdout);
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void checkStandardOutput() {
    if (!std::ferror(stdout)) return;
    // When errno is 0, the message gives no reason.
    int error = errno;
    throw Error(std::string("standard output: cannot write") + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

}  // namespace tavo::cli
