// Conversions of separate files from several threads at once: each output
// is byte for byte what converting its file alone gives. The converters
// keep all their state in the call, so threads share nothing; under
// ThreadSanitizer (make test-tsan) a shared write fails the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/converted.h"
#include "support/edf_files.h"
#include "support/files.h"
#include "support/threads.h"
#include "tavo.h"

namespace tavo {
namespace {

// An AHA text of two signals whose samples differ between inputs.
std::string ahaText(int index) {
    std::string text;
    for (int n = 0; n < 3000; ++n) {
        text += std::to_string((n * 37 + index * 11) % 4000 - 2000) + "," + std::to_string((n * 53 + index) % 900 - 450) +
                ",\"" + (n % 300 == 0 ? "V" : "N") + "\"\n";
    }
    return text;
}

// An EDF file of two signals at 2 and 1 samples a data record, 500 records.
test::Bytes edfFile(int index) {
    test::EdfFields edf;
    edf.dataRecordCount = "500";
    edf.signals = {test::EdfSignalFields{}, test::EdfSignalFields{}};
    edf.signals[0].samplesPerRecord = "2";
    test::Bytes file = test::edfHeaderBytes(edf);
    for (int r = 0; r < 500; ++r) {
        test::appendEdfRecord(file, {{r * 7 - index, index - r}, {r * 13 % 1000 + index}});
    }
    return file;
}

struct Converted {
    uint8_t aha = 0, edf = 0;
    test::OutputFiles ahaFiles, edfFiles;
    bool operator==(const Converted& other) const {
        return aha == other.aha && edf == other.edf && ahaFiles.header == other.ahaFiles.header &&
               ahaFiles.signal == other.ahaFiles.signal && edfFiles.header == other.edfFiles.header &&
               edfFiles.signal == other.edfFiles.signal;
    }
};

// Converts in/aha<index>.txt and in/edf<index>.edf into a directory of their own.
Converted convertBoth(const test::TempDir& in, int index) {
    test::TempDir out;
    const std::string name = std::to_string(index);
    Converted result;
    result.aha = TAVOConvertAHA(in.file("aha" + name + ".txt").c_str(), out.str().c_str());
    result.edf = TAVOConvertEDF(in.file("edf" + name + ".edf").c_str(), out.str().c_str());
    result.ahaFiles = test::outputFiles(out, "aha" + name);
    result.edfFiles = test::outputFiles(out, "edf" + name);
    return result;
}

TEST(ConcurrentConversion, SeparateFilesGiveWhatEachGivesAlone) {
    constexpr int kInputs = 6;
    constexpr int kRounds = 3;
    test::TempDir in;
    std::vector<Converted> alone;
    for (int i = 0; i < kInputs; ++i) {
        test::writeText(in.file("aha" + std::to_string(i) + ".txt"), ahaText(i));
        test::writeFile(in.file("edf" + std::to_string(i) + ".edf"), edfFile(i));
        alone.push_back(convertBoth(in, i));
        ASSERT_EQ(alone[i].aha, 1);
        ASSERT_EQ(alone[i].edf, 1);
        ASSERT_TRUE(alone[i].ahaFiles.hasSignal && alone[i].edfFiles.hasSignal);
    }
    auto together = test::inThreads(kInputs, kRounds, [&](int i) { return convertBoth(in, i); });
    for (int i = 0; i < kInputs; ++i) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_TRUE(together[i][round] == alone[i]) << "input " << i << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace tavo
