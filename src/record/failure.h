// Why the calling thread's current export failed: one text per thread,
// "FILE: PROBLEM", set where the failure is found and read by the host
// through TAVOLastError. Every export clears it on entry (through the
// guard) and leaves it empty when it succeeds.
#ifndef TAVO_RECORD_FAILURE_H
#define TAVO_RECORD_FAILURE_H

#include <string>

namespace tavo {

// Sets the reason, replacing any set before in this call.
void setFailure(const std::string& text) noexcept;
// The reason "FILE: PROBLEM" for the file at path (as the host named it).
void setFailure(const std::string& path, const std::string& problem) noexcept;
// The same with the C runtime's text for errno appended: "FILE: PROBLEM: TEXT".
void setFailureErrno(const std::string& path, const std::string& problem, int error) noexcept;
// Sets the reason only when none is set yet: for outer layers whose
// reason is more general than the one found deeper.
void setFailureIfNone(const std::string& text) noexcept;
// The same from a C text, allocating nothing: safe where memory has run out.
void setFailureIfNone(const char* text) noexcept;
// "PREFIX" followed by "DETAIL", allocating nothing, when no reason is set yet.
void setFailureIfNone(const char* prefix, const char* detail) noexcept;
void clearFailure() noexcept;
bool hasFailure() noexcept;
// The calling thread's reason; valid until its next call into the library.
const char* failureText() noexcept;

}  // namespace tavo

#endif
