// Test entry point. Besides running the tests it checks, around every test,
// that the number of open file descriptors is unchanged, so that every path
// of every export is shown to close what it opened.
#include <gtest/gtest.h>

#include "support/files.h"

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

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new DescriptorCheck);
    return RUN_ALL_TESTS();
}
