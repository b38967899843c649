// The one way in and out of the library: every export is a shell that runs
// its body through a guard, so that nothing thrown inside (a failed
// allocation above all) crosses the boundary.
#ifndef TAVO_RECORD_EXPORT_GUARD_H
#define TAVO_RECORD_EXPORT_GUARD_H

#include <utility>

namespace tavo {

// What body returns, or failure when it throws. Files and memory that the
// body holds are released on the way out by their owners.
template <class Result, class Body>
Result guard(Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

// The same for an export without a result: what it throws is dropped.
template <class Body>
void guard(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace tavo

#endif
