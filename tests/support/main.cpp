// Test entry point. Besides running the tests it checks, around every test,
// that the number of open file descriptors is unchanged, so that every path
// of every export is shown to close what it opened.
#include <gtest/gtest.h>

#include "support/files.h"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#endif

namespace {

class DescriptorCheck : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { before_ = tavo::test::openDescriptors(); }
    void OnTestEnd(const testing::TestInfo& info) override {
        long after = tavo::test::openDescriptors();
        if (before_ >= 0 && after >= 0 && after != before_) {
            ADD_FAILURE() << info.test_suite_name() << "." << info.name() << " left "
                          << (after - before_) << " file descriptor(s) open";
        }
    }
    long before_ = -1;
};

#ifdef _WIN32
// GoogleTest's Windows thread-local storage starts a watcher thread the
// first time a thread records anything (a skip, a failure, a trace). Were
// that nearly the program's last act, as in a test that skips at once, the
// process would end while the thread is still starting, which Wine does not
// survive (it crashes the process after the summary, now and then, under
// load). So the main thread's watcher is started first, and the tests run
// once it has started: once it has reached the program's TLS callback.
std::atomic<long> threadsAttached{0};

void NTAPI onThreadEvent(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) ++threadsAttached;
}

extern "C" {
__attribute__((section(".CRT$XLT"), used)) const PIMAGE_TLS_CALLBACK tavoThreadCallback = onThreadEvent;
}

// The threads of this process; -1 when they cannot be listed.
long processThreads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    long count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

void startGoogleTestWatcher() {
    long threads = processThreads();
    long attached = threadsAttached;
    { testing::ScopedTrace trace(__FILE__, __LINE__, "starts this thread's watcher"); }
    long started = processThreads() - threads;
    if (threads < 0 || started <= 0) return;
    while (threadsAttached - attached < started) Sleep(1);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
#ifdef _WIN32
    startGoogleTestWatcher();
#endif
    testing::UnitTest::GetInstance()->listeners().Append(new DescriptorCheck);
    return RUN_ALL_TESTS();
}
