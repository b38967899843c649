// Stands in for the comparisons with EDFlib's files (convert/edflib_compare.cpp)
// in builds that have no EDFlib for their target.
#include <gtest/gtest.h>

TEST(EdflibFiles, ComparisonsNeedEdflibForTheTarget) {
    GTEST_SKIP() << "EDFlib (Debian's libedf-dev) is built for the host only, "
                    "so the comparisons with its EDF files run in the native suite";
}
