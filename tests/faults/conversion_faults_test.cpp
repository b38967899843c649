// Faults around the two conversions: outputs that cannot be written
// completely or at all, and inputs that are missing or unreadable. Every
// case must give 0, and the input must not change.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "faults/faults.h"
#include "support/edf_files.h"
#include "support/files.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::Fault;
using test::TempDir;

// An AHA text file of 60 sample pairs.
void writeAhaInput(const std::string& path) {
    std::string text;
    for (int k = 0; k < 60; ++k) text += std::to_string(k * 5 - 100) + "," + std::to_string(40 - k) + ",\"N\"\n";
    test::writeText(path, text);
}

// A plain EDF file: one signal of 50 samples per 1-second data record, two
// data records.
void writeEdfInput(const std::string& path) {
    test::EdfFields edf;
    edf.dataRecordCount = "2";
    edf.signals[0].samplesPerRecord = "50";
    Bytes bytes = test::edfHeaderBytes(edf);
    for (int k = 0; k < 100; ++k) test::put16(bytes, k * 37 - 1800);
    test::writeFile(path, bytes);
}

struct Conversion {
    const char* name;
    const char* input;  // in in/, converted into out/
    void (*write)(const std::string& path);
    uint8_t (*convert)(const char* inputPath, const char* outputDirectory);
    // Whether a failed conversion removes the signal file it created.
    bool removesSignalFile;
};

void PrintTo(const Conversion& conversion, std::ostream* out) { *out << conversion.name; }

const Conversion kAha = {"Aha", "rec.txt", writeAhaInput, TAVOConvertAHA, true};
const Conversion kEdf = {"Edf", "rec.edf", writeEdfInput, TAVOConvertEDF, false};

std::vector<Fault> faultsOf(const std::string& input) {
    return {
        test::outputOnFullDevice("SignalFileOnFullDevice", "rec.dat"),
        test::outputOnFullDevice("HeaderFileOnFullDevice", "rec.hea"),
        test::outputDirectoryMissing(),
        test::outputDirectoryReadOnly(),
        test::inputMissing("InputMissing", "in/" + input),
        test::inputUnreadable("InputUnreadable", "in/" + input),
        test::inputIsADirectory("InputIsADirectory", "in/" + input),
        test::outputLinksTo("SignalFileIsTheInput", "out/rec.dat", "in/" + input),
        test::outputLinksTo("HeaderFileIsTheInput", "out/rec.hea", "in/" + input),
    };
}

class ConversionFault : public testing::TestWithParam<std::tuple<Conversion, Fault>> {
protected:
    const Conversion& conversion() const { return std::get<0>(GetParam()); }
    const Fault& fault() const { return std::get<1>(GetParam()); }
    std::string input() const { return dir_.file(std::string("in/") + conversion().input); }
    void SetUp() override {
        TAVO_REQUIRE_FAULT(fault());
        std::filesystem::create_directory(dir_.path() / "in");
        std::filesystem::create_directory(dir_.path() / "out");
        conversion().write(input());
        fault().inject(dir_);
        before_ = test::snapshot(dir_.path() / "in");
    }
    void TearDown() override {
        if (std::filesystem::exists(dir_.path() / "out")) test::setWritable(dir_.path() / "out", true);
        EXPECT_EQ(test::snapshot(dir_.path() / "in"), before_) << "the input changed";
        if (fault().nothingWritten) {
            EXPECT_TRUE(test::entries(dir_.path() / "out").empty());
        }
        // A link to the input is the input, checked above; otherwise the
        // conversion leaves no header that reads as a record, and the AHA
        // conversion removes its signal file.
        if (!fault().outputLinksInput) {
            if (conversion().removesSignalFile) {
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_.path() / "out" / "rec.dat")));
            }
            RecordHeader* header = TAVOReadHeader(dir_.file("out/rec.hea").c_str());
            EXPECT_EQ(header, nullptr);
            TAVOFreeHeader(header);
        }
        // The full device is still the device: nothing replaced the link's target.
        EXPECT_FALSE(std::filesystem::is_regular_file("/dev/full"));
    }

    TempDir dir_;
    std::map<std::string, Bytes> before_;
};

TEST_P(ConversionFault, ReportsFailure) {
    test::PermissionsBind bind;
    EXPECT_EQ(conversion().convert(input().c_str(), dir_.file("out").c_str()), 0);
}


std::string faultName(const testing::TestParamInfo<ConversionFault::ParamType>& info) {
    return std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Aha, ConversionFault,
                         testing::Combine(testing::Values(kAha), testing::ValuesIn(faultsOf(kAha.input))), faultName);
INSTANTIATE_TEST_SUITE_P(Edf, ConversionFault,
                         testing::Combine(testing::Values(kEdf), testing::ValuesIn(faultsOf(kEdf.input))), faultName);

// Without a fault both conversions succeed, so the failures above come
// from the faults.
TEST(ConversionFault, FixturesConvertWithoutFault) {
    for (const Conversion& conversion : {kAha, kEdf}) {
        TempDir dir;
        std::string input = dir.file(conversion.input);
        conversion.write(input);
        EXPECT_EQ(conversion.convert(input.c_str(), dir.str().c_str()), 1) << conversion.name;
        EXPECT_FALSE(test::readFile(dir.file("rec.dat")).empty()) << conversion.name;
        EXPECT_FALSE(test::readText(dir.file("rec.hea")).empty()) << conversion.name;
    }
}

}  // namespace
}  // namespace tavo
