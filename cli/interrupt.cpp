#include "interrupt.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>
#endif

namespace tavo::cli {

namespace {

std::recursive_mutex& registryLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::set<std::string>& registry() {
    static std::set<std::string> paths;
    return paths;
}

[[noreturn]] void cleanUpAndExit(int signal) {
    std::lock_guard<std::recursive_mutex> hold(registryLock());
    for (const std::string& path : registry()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::_Exit(128 + signal);
}

#if defined(_WIN32)
// The C runtime runs these handlers on a thread of their own.
void onSignal(int signal) { cleanUpAndExit(signal); }
#endif

}  // namespace

void installInterruptCleanup() {
#if defined(_WIN32)
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGBREAK, onSignal);
#else
    // The signals are blocked in every thread and taken by one thread that
    // waits for them, so that the cleanup runs as ordinary code.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // A signal ignored by whoever started the program stays ignored.
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) == 0) cleanUpAndExit(signal);
        }
    }).detach();
#endif
}

StagedPath::StagedPath(const std::string& path) { reset(path); }

StagedPath::~StagedPath() { remove(); }

void StagedPath::reset(const std::string& path) {
    remove();
    std::lock_guard<std::recursive_mutex> hold(registryLock());
    registry().insert(path);
    path_ = path;
}

void StagedPath::keep() {
    std::lock_guard<std::recursive_mutex> hold(registryLock());
    registry().erase(path_);
    path_.clear();
}

void StagedPath::remove() {
    if (path_.empty()) return;
    std::lock_guard<std::recursive_mutex> hold(registryLock());
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    registry().erase(path_);
    path_.clear();
}

void withoutInterrupt(const std::function<void()>& work) {
    std::lock_guard<std::recursive_mutex> hold(registryLock());
    work();
}

}  // namespace tavo::cli
