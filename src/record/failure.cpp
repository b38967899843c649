// The per-thread failure reason. The text lives in a fixed thread-local
// buffer: it has no destructor to run at thread exit (the 32-bit DLL's
// runtime runs none for TLS of a DLL reliably) and setting it cannot fail.
#include "record/failure.h"

#include <cerrno>
#include <cstring>

namespace tavo {
namespace {

constexpr std::size_t failureSize = 1024;
thread_local char failure[failureSize];

void copyIn(const char* text, std::size_t length) noexcept {
    if (length >= failureSize) length = failureSize - 1;
    std::memcpy(failure, text, length);
    failure[length] = '\0';
}

// Appends to the text from length on, cut at the buffer's end; the new length.
std::size_t appendIn(std::size_t length, const char* text, std::size_t size) noexcept {
    if (length >= failureSize - 1) return length;
    if (size > failureSize - 1 - length) size = failureSize - 1 - length;
    std::memcpy(failure + length, text, size);
    failure[length + size] = '\0';
    return length + size;
}

}  // namespace

// The pieces are copied straight into the buffer: a reason is set where
// memory may have run out, and setting it must not change what the call
// does.
void setFailure(const std::string& text) noexcept { copyIn(text.data(), text.size()); }

void setFailure(const std::string& path, const std::string& problem) noexcept {
    std::size_t length = appendIn(0, path.data(), path.size());
    length = appendIn(length, ": ", 2);
    appendIn(length, problem.data(), problem.size());
}

void setFailureErrno(const std::string& path, const std::string& problem, int error) noexcept {
    const char* text = std::strerror(error);
    std::size_t length = appendIn(0, path.data(), path.size());
    length = appendIn(length, ": ", 2);
    length = appendIn(length, problem.data(), problem.size());
    length = appendIn(length, ": ", 2);
    appendIn(length, text, std::strlen(text));
}

void setFailureIfNone(const std::string& text) noexcept {
    if (!hasFailure()) setFailure(text);
}

void setFailureIfNone(const char* text) noexcept {
    if (!hasFailure()) copyIn(text, std::strlen(text));
}

void setFailureIfNone(const char* prefix, const char* detail) noexcept {
    if (hasFailure()) return;
    std::size_t length = std::strlen(prefix);
    copyIn(prefix, length);
    if (length >= failureSize - 1) return;
    std::size_t room = failureSize - 1 - length;
    std::size_t more = std::strlen(detail);
    if (more > room) more = room;
    std::memcpy(failure + length, detail, more);
    failure[length + more] = '\0';
}

void clearFailure() noexcept { failure[0] = '\0'; }

bool hasFailure() noexcept { return failure[0] != '\0'; }

const char* failureText() noexcept { return failure; }

}  // namespace tavo
