// Faults around the noise stress test: outputs that cannot be written
// completely or at all, an output that is one of the inputs, and inputs
// that are missing or unreadable. Every case must fail through both
// running exports (with their opposite polarities), and no input file may
// change.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "faults/faults.h"
#include "support/annotations.h"
#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::TempDir;

// A two-signal format-212 record at 100 Hz in its own directory. The noise
// record needs a minute for its amplitude to be measured as more than 0;
// the clean record is short, so that its output fits the stream's buffer
// and a write error is seen only when the file is flushed and closed, and
// is measured at the 20 beats of its annotation file.
constexpr int32_t kCleanFrames = 1000;
constexpr int32_t kNoiseFrames = 6000;

void writeRecord(const TempDir& dir, const std::string& name, int32_t step, int32_t frames) {
    std::filesystem::create_directories(dir.path() / name);
    test::RecordDef record{name, 100, 212, {{{}, "200 12 0 0 0 0 A"}, {{}, "200 12 0 0 0 0 B"}}};
    for (int32_t k = 0; k < frames; ++k) {
        record.signals[0].samples.push_back((k * step) % 400 - 200);
        record.signals[1].samples.push_back((k * step) % 90 - 45);
    }
    test::writeRecord(dir.path() / name, record);
    if (name == "clean") {
        test::Words beats;
        for (int32_t j = 0; j < 20; ++j) beats.at(1, 20 + 45 * j);
        test::writeFile(dir.file(name + "/" + name + ".atr"), beats.end().bytes());
    }
}

using test::Fault;

const Fault kFaults[] = {
    test::outputOnFullDevice("DataFileOnFullDevice", "mix.dat"),
    test::outputOnFullDevice("HeaderFileOnFullDevice", "mix.hea"),
    test::outputDirectoryMissing(),
    test::outputDirectoryReadOnly(),
    test::outputLinksTo("OutputDataIsTheCleanSignalFile", "out/mix.dat", "clean/clean.dat"),
    test::outputLinksTo("OutputHeaderIsTheNoiseHeader", "out/mix.hea", "noise/noise.hea"),
    test::inputMissing("CleanHeaderMissing", "clean/clean.hea"),
    test::inputMissing("CleanSignalFileMissing", "clean/clean.dat"),
    test::inputMissing("NoiseHeaderMissing", "noise/noise.hea"),
    test::inputUnreadable("CleanHeaderUnreadable", "clean/clean.hea"),
    test::inputUnreadable("NoiseSignalFileUnreadable", "noise/noise.dat"),
    test::inputIsADirectory("CleanSignalFileIsADirectory", "clean/clean.dat"),
    test::inputIsADirectory("NoiseSignalFileIsADirectory", "noise/noise.dat"),
    // An annotation file that is there must be read: measuring by RMS in
    // its place would scale the noise to another amplitude.
    test::inputUnreadable("CleanAnnotationFileUnreadable", "clean/clean.atr"),
    test::inputIsADirectory("CleanAnnotationFileIsADirectory", "clean/clean.atr"),
};

class StressTestFault : public testing::TestWithParam<Fault> {
protected:
    void SetUp() override {
        TAVO_REQUIRE_FAULT(GetParam());
        writeRecord(dir_, "clean", 7, kCleanFrames);
        writeRecord(dir_, "noise", 13, kNoiseFrames);
        std::filesystem::create_directory(dir_.path() / "out");
        GetParam().inject(dir_);
        inputs_ = test::snapshot(dir_.path() / "clean");
        noiseInputs_ = test::snapshot(dir_.path() / "noise");
    }
    void TearDown() override {
        if (std::filesystem::exists(dir_.path() / "out")) test::setWritable(dir_.path() / "out", true);
        EXPECT_EQ(test::snapshot(dir_.path() / "clean"), inputs_) << "a clean input changed";
        EXPECT_EQ(test::snapshot(dir_.path() / "noise"), noiseInputs_) << "a noise input changed";
        if (GetParam().nothingWritten) {
            EXPECT_TRUE(test::entries(dir_.path() / "out").empty());
        }
    }
    std::string clean() const { return dir_.file("clean/clean"); }
    std::string noise() const { return dir_.file("noise/noise"); }
    std::string output() const { return dir_.file("out/mix"); }

    TempDir dir_;
    std::map<std::string, Bytes> inputs_;
    std::map<std::string, Bytes> noiseInputs_;
};

TEST_P(StressTestFault, OneCallReportsFailure) {
    test::PermissionsBind bind;
    EXPECT_EQ(TAVONoiseTest(clean().c_str(), noise().c_str(), output().c_str(), 6), 1);
    EXPECT_STRNE(TAVOLastError(), "");
}

TEST_P(StressTestFault, StepwiseRunReportsFailure) {
    test::PermissionsBind bind;
    TAVONoiseTestExSetSignal(clean().c_str());
    TAVONoiseTestExResetNoise();
    TAVONoiseTestExAddNoise(noise().c_str(), 6.0);
    TAVONoiseTestExAddNoise(noise().c_str(), 12.0);
    EXPECT_EQ(TAVONoiseTestExOutput(output().c_str()), 0);
    EXPECT_STRNE(TAVOLastError(), "");
    TAVONoiseTestExResetNoise();
}

INSTANTIATE_TEST_SUITE_P(Faults, StressTestFault, testing::ValuesIn(kFaults), test::faultName);

// The fixture itself runs: without a fault both exports succeed, so the
// failures above come from the faults.
TEST(StressTestFault, FixtureRunsWithoutFault) {
    TempDir dir;
    writeRecord(dir, "clean", 7, kCleanFrames);
    writeRecord(dir, "noise", 13, kNoiseFrames);
    std::filesystem::create_directory(dir.path() / "out");
    std::string out = dir.file("out/mix");
    EXPECT_EQ(TAVONoiseTest(dir.file("clean/clean").c_str(), dir.file("noise/noise").c_str(), out.c_str(), 6), 0);
    EXPECT_FALSE(test::readFile(out + ".dat").empty());
    EXPECT_FALSE(test::readText(out + ".hea").empty());
}

}  // namespace
}  // namespace tavo
