// Test entry point. Besides running the tests it checks, around every test,
// that the number of open file descriptors is unchanged, so that every path
// of every export is shown to close what it opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace {

// Open descriptors of this process; -1 where the platform cannot tell.
long openDescriptors() {
#ifdef __linux__
    std::error_code error;
    long count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return error ? -1 : count;
#else
    return -1;
#endif
}

class DescriptorCheck : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { before_ = openDescriptors(); }
    void OnTestEnd(const testing::TestInfo& info) override {
        long after = openDescriptors();
        if (before_ >= 0 && after >= 0 && after != before_) {
            ADD_FAILURE() << info.test_suite_name() << "." << info.name() << " left "
                          << (after - before_) << " file descriptor(s) open";
        }
    }
    long before_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new DescriptorCheck);
    return RUN_ALL_TESTS();
}
