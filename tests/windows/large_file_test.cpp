// Signal files past 2 GiB and 4 GiB, where a 32-bit file offset would go
// negative or wrap. The file is written sparse: only the frames read back
// are stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::HeaderPtr;
using test::TempDir;

constexpr int kSignals = 12;
constexpr int32_t kFrequency = 50000;

struct LargeCase {
    const char* name;
    const char* format;
    int64_t frameBytes;
    std::vector<int32_t> seconds;  // the last one lies past 4 GiB
};

void PrintTo(const LargeCase& value, std::ostream* out) { *out << value.name; }

// Distinct 12-bit samples of the frame at the start of a second.
std::vector<int32_t> frameAt(int32_t second) {
    std::vector<int32_t> samples;
    for (int i = 0; i < kSignals; ++i) samples.push_back((second / 10 + 97 * i) % 4000 - 2000);
    return samples;
}

Bytes encode(const LargeCase& c, const std::vector<int32_t>& samples) {
    Bytes bytes;
    if (c.frameBytes == 2 * kSignals) {
        for (int32_t sample : samples) test::put16(bytes, sample);
    } else {
        test::put212(bytes, samples);
    }
    return bytes;
}

class LargeSignalFile : public testing::TestWithParam<LargeCase> {};

TEST_P(LargeSignalFile, SeeksAndReadsPast4GiB) {
    const LargeCase& c = GetParam();
    TempDir dir;
    std::string text = "rec 12 50000 2000000000\n";
    for (int i = 0; i < kSignals; ++i) text += std::string("rec.dat ") + c.format + "\n";
    test::writeText(dir.file("rec.hea"), text);

    // Written through the C++ library's streams, not the library's own seek.
    int64_t end = 0;
    {
        std::ofstream out(dir.file("rec.dat"), std::ios::binary);
        for (int32_t second : c.seconds) {
            int64_t offset = int64_t{second} * kFrequency * c.frameBytes;
            Bytes frame = encode(c, frameAt(second));
            out.seekp(static_cast<std::streamoff>(offset));
            out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
            end = offset + c.frameBytes;
        }
        ASSERT_TRUE(out.good());
    }
    ASSERT_GT(end, int64_t{1} << 32);
    ASSERT_EQ(static_cast<int64_t>(std::filesystem::file_size(dir.file("rec.dat"))), end);

    HeaderPtr h = test::openRecord(dir, "rec");
    ASSERT_TRUE(h);
    // Far first, then back below 2 GiB: each seek is absolute.
    for (auto it = c.seconds.rbegin(); it != c.seconds.rend(); ++it) {
        ASSERT_EQ(TAVOSeek(h.get(), *it), 1) << *it;
        double values[kSignals];
        ASSERT_EQ(TAVONextSample(h.get(), values, 1), 1) << *it;
        std::vector<int32_t> expected = frameAt(*it);
        for (int i = 0; i < kSignals; ++i) EXPECT_EQ(values[i], expected[i] / 200.0) << *it << " " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LargeSignalFile,
    testing::Values(LargeCase{"format16", "16", 2 * kSignals, {1000, 2000, 3600}},
                    LargeCase{"format212", "212", 3 * kSignals / 2, {2000, 2500, 5000}}),
    [](const testing::TestParamInfo<LargeCase>& param) { return param.param.name; });

}  // namespace
}  // namespace tavo
