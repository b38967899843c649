// Header files written in text mode, as the library's writers and most
// hosts write them: on Windows the runtime ends their lines in CR LF.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::HeaderPtr;
using test::TempDir;

TEST(TextModeHeader, CrLfLinesReadBack) {
#ifndef _WIN32
    GTEST_SKIP() << "text mode translates line ends only on Windows";
#endif
    TempDir dir;
    const std::string path = dir.file("rec.hea");
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("rec 2 360 10 9:00:00 01/02/2003\n"
               "rec.dat 212 200(-3)/mV 12 0 5 6 0 lead A\n"
               "rec.dat 212 100 12 0 0 0 0\n",
               file);
    ASSERT_EQ(std::fclose(file), 0);

    const std::string bytes = test::readText(path);
    EXPECT_EQ(bytes,
              "rec 2 360 10 9:00:00 01/02/2003\r\n"
              "rec.dat 212 200(-3)/mV 12 0 5 6 0 lead A\r\n"
              "rec.dat 212 100 12 0 0 0 0\r\n");

    HeaderPtr h(TAVOReadHeader(path.c_str()));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->signalCount, 2);
    EXPECT_EQ(h->sampleCount, 10);
    EXPECT_STREQ(h->baseDate, "01/02/2003");  // the last field of its line, no CR left
    EXPECT_EQ(h->signals[0].baseline, -3);
    EXPECT_EQ(h->signals[0].checksum, 6);
    EXPECT_STREQ(h->signals[0].description, "lead A");
    EXPECT_EQ(h->signals[1].blockSize, 0);
    EXPECT_STREQ(h->signals[1].description, "");
}

}  // namespace
}  // namespace tavo
