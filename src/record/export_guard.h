// The one way in and out of the library: every export is a shell that runs
// its body through a guard, so that nothing thrown inside (a failed
// allocation above all) crosses the boundary, and so that the calling
// thread's failure reason (TAVOLastError) tells what the call did: cleared
// on entry, kept when the call fails, empty when it succeeds.
#ifndef TAVO_RECORD_EXPORT_GUARD_H
#define TAVO_RECORD_EXPORT_GUARD_H

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "record/failure.h"

namespace tavo {

// The reason for an exception that reached the boundary, unless the code
// that threw set a more precise one first. Nothing here allocates: the
// exception may be that memory ran out.
inline void noteException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        setFailureIfNone("out of memory");
    } catch (const std::exception& error) {
        setFailureIfNone("internal error: ", error.what());
    } catch (...) {
        setFailureIfNone("internal error");
    }
}

// What body returns, or failure when it throws. A result equal to failure
// is a failed call: it keeps the reason the body set, or `reason` when the
// body set none. Any other result clears the reason. Files and memory that
// the body holds are released on the way out by their owners.
template <class Result, class Body>
Result guard(Result failure, const char* reason, Body&& body) noexcept {
    clearFailure();
    try {
        Result result = std::forward<Body>(body)();
        if (result == failure)
            setFailureIfNone(reason);
        else
            clearFailure();
        return result;
    } catch (...) {
        noteException();
        return failure;
    }
}

// The same for a result that carries no failure of its own (a count of
// frames, where 0 may be the end): the reason is kept only when the body
// set one.
template <class Result, class Body>
Result guard(Result failure, Body&& body) noexcept {
    clearFailure();
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        noteException();
        return failure;
    }
}

// The same for an export without a result: what it throws is dropped, its
// reason kept.
template <class Body>
void guard(Body&& body) noexcept {
    clearFailure();
    try {
        std::forward<Body>(body)();
    } catch (...) {
        noteException();
    }
}

}  // namespace tavo

#endif
