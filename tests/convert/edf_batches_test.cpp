// EDF data records are converted in batches: files of many records, records
// larger than a batch, and a last record cut short all give the frames that
// rearranging each whole record on its own gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/converted.h"
#include "support/edf_files.h"
#include "support/files.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;

struct BatchCase {
    const char* name;
    std::vector<int32_t> samplesPerRecord;  // the first signal's rate is the frame rate
    int records;                            // whole records in the file
    int extraSamples;                       // samples of a record cut short after them
};

void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.name; }

class EdfBatches : public testing::TestWithParam<BatchCase> {};

TEST_P(EdfBatches, EveryWholeRecordBecomesItsFrames) {
    const BatchCase& c = GetParam();
    test::EdfFields edf;
    edf.dataRecordCount = std::to_string(c.records);
    edf.signals.clear();
    for (int32_t samples : c.samplesPerRecord) {
        test::EdfSignalFields signal;
        signal.samplesPerRecord = std::to_string(samples);
        edf.signals.push_back(signal);
    }
    Bytes file = test::edfHeaderBytes(edf), expected;
    const int32_t frames = c.samplesPerRecord[0];
    uint32_t value = 1;
    for (int r = 0; r <= c.records; ++r) {
        std::vector<std::vector<int32_t>> blocks;
        for (int32_t samples : c.samplesPerRecord) {
            blocks.emplace_back();
            for (int32_t i = 0; i < samples; ++i) blocks.back().push_back(static_cast<int32_t>((value = value * 48271 % 2147483647) % 65536) - 32768);
        }
        if (r == c.records) {  // the record cut short: some of its samples only
            Bytes part;
            test::appendEdfRecord(part, blocks);
            file.insert(file.end(), part.begin(), part.begin() + 2 * c.extraSamples);
            break;
        }
        test::appendEdfRecord(file, blocks);
        for (int32_t k = 0; k < frames; ++k) {
            for (std::size_t s = 0; s < blocks.size(); ++s) {
                int32_t perFrame = c.samplesPerRecord[s] / frames;
                for (int32_t j = 0; j < perFrame; ++j) test::put16(expected, blocks[s][k * perFrame + j]);
            }
        }
    }
    test::TempDir in, out;
    test::writeFile(in.file("rec.edf"), file);
    ASSERT_EQ(TAVOConvertEDF(in.file("rec.edf").c_str(), out.str().c_str()), 1);
    test::OutputFiles files = test::outputFiles(out, "rec");
    EXPECT_EQ(files.header.substr(0, files.header.find(' ', 4)), "rec " + std::to_string(c.samplesPerRecord.size()));
    EXPECT_NE(files.header.find(" " + std::to_string(int64_t{c.records} * frames) + "\n"), std::string::npos);
    ASSERT_EQ(files.signal.size(), expected.size());
    EXPECT_TRUE(files.signal == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EdfBatches,
    testing::Values(BatchCase{"many_records_over_several_batches", {25, 250}, 4000, 130},
                    BatchCase{"whole_batches_only", {64, 256}, 3276, 0},
                    BatchCase{"records_larger_than_a_batch", {300000, 300000}, 2, 400001},
                    BatchCase{"one_to_four_samples_a_frame", {50, 100, 200, 150, 50}, 700, 90}),
    [](const testing::TestParamInfo<BatchCase>& param) { return param.param.name; });

}  // namespace
}  // namespace tavo
