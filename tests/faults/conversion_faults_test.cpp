// Faults around the two conversions: outputs that cannot be written
// completely or at all, and inputs that are missing or unreadable. Every
// case must give 0, and the input must not change.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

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

#ifdef _WIN32
constexpr char kSeparator = '\\';
constexpr char kDirectoryProblem[] = "cannot be opened: Permission denied";
#else
constexpr char kSeparator = '/';
constexpr char kDirectoryProblem[] = "cannot be read: Is a directory";
#endif

// The file that each fault makes the conversion fail at, in the test's
// directory, and what the reason says of it.
std::pair<std::string, std::string> reasonOf(const std::string& fault, const std::string& input) {
    static const std::map<std::string, std::pair<std::string, std::string>> reasons = {
        {"SignalFileOnFullDevice", {"out/rec.dat", "cannot be written: No space left on device"}},
        {"HeaderFileOnFullDevice", {"out/rec.hea", "cannot be written: No space left on device"}},
        {"OutputDirectoryMissing", {"out/rec.dat", "cannot be created: No such file or directory"}},
        {"OutputDirectoryReadOnly", {"out/rec.dat", "cannot be created: Permission denied"}},
        {"InputMissing", {"in/" + input, "cannot be opened: No such file or directory"}},
        {"InputUnreadable", {"in/" + input, "cannot be opened: Permission denied"}},
        // A directory opens on POSIX and fails at the first read; Windows refuses to open it.
        {"InputIsADirectory", {"in/" + input, kDirectoryProblem}},
        {"SignalFileIsTheInput", {"out/rec.dat", "is the input file; writing it would destroy it"}},
        {"HeaderFileIsTheInput", {"out/rec.hea", "is the input file; writing it would destroy it"}},
    };
    return reasons.at(fault);
}

// Each fault fails the conversion with a reason that names the file and the problem.
TEST_P(ConversionFault, ReportsFailure) {
    test::PermissionsBind bind;
    EXPECT_EQ(conversion().convert(input().c_str(), dir_.file("out").c_str()), 0);
    auto [file, problem] = reasonOf(fault().name, conversion().input);
    // Inputs are named as given; outputs as the library joins them to the directory.
    const std::string path = file.rfind("in/", 0) == 0 ? input() : dir_.file("out") + kSeparator + file.substr(4);
    EXPECT_EQ(std::string(TAVOLastError()), path + ": " + problem);
}


std::string faultName(const testing::TestParamInfo<ConversionFault::ParamType>& info) {
    return std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Aha, ConversionFault,
                         testing::Combine(testing::Values(kAha), testing::ValuesIn(faultsOf(kAha.input))), faultName);
INSTANTIATE_TEST_SUITE_P(Edf, ConversionFault,
                         testing::Combine(testing::Values(kEdf), testing::ValuesIn(faultsOf(kEdf.input))), faultName);

// Refusals of the arguments and of the input's name, with their reasons;
// nothing is created.
TEST(ConversionFault, RefusedArgumentsAndNames) {
    for (const Conversion& conversion : {kAha, kEdf}) {
        SCOPED_TRACE(conversion.name);
        TempDir dir;
        const std::string extension = std::string(conversion.input).substr(3);
        const std::string out = dir.file("out");
        std::filesystem::create_directory(out);
        auto reason = [&](const char* input, const char* output) {
            EXPECT_EQ(conversion.convert(input, output), 0);
            return std::string(TAVOLastError());
        };
        EXPECT_EQ(reason(nullptr, out.c_str()), "the input path is null");
        const std::string input = dir.file(conversion.input);
        conversion.write(input);
        EXPECT_EQ(reason(input.c_str(), nullptr), input + ": the output directory is null");
        std::string upper = dir.file("rec" + std::string(extension == ".txt" ? ".TXT" : ".EDF"));
        EXPECT_EQ(reason(upper.c_str(), out.c_str()),
                  upper + ": the file name does not end in " + extension + " (case matters)");
        std::string blank = dir.file("a b" + extension);
        conversion.write(blank);
        EXPECT_EQ(reason(blank.c_str(), out.c_str()),
                  blank + ": gives the record name 'a b', which a header cannot hold (it must not be empty, hold a "
                          "blank or begin with '#')");
        EXPECT_TRUE(test::entries(out).empty());
        // A success clears the reason.
        EXPECT_EQ(conversion.convert(input.c_str(), out.c_str()), 1);
        EXPECT_STREQ(TAVOLastError(), "");
    }
}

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
