// The library's version as a host reads it.
#include <gtest/gtest.h>

#include <string>

#include "tavo.h"

namespace {

TEST(Version, LibraryAndHeaderSayTheSame) {
    EXPECT_STREQ(TAVOVersion(), "1.1.0");
    EXPECT_STREQ(TAVOVersion(), TAVO_VERSION_STRING);
    EXPECT_EQ(std::to_string(TAVO_VERSION_MAJOR) + "." + std::to_string(TAVO_VERSION_MINOR) + "." +
                  std::to_string(TAVO_VERSION_PATCH),
              TAVO_VERSION_STRING);
}

}  // namespace
