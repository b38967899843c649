// The stress test's configuration and exports: what each export leaves in
// the configuration, the result polarities of the two that run, the
// opening of the run's records, and a host's annotation walk beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "analysis/open_record.h"
#include "analysis/stress_config.h"
#include "analysis/stress_run.h"
#include "stress_records.h"
#include "support/annotations.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;

class StressExports : public testing::Test {
protected:
    void SetUp() override {
        Bytes beats = test::cleanBeats();
        test::writeModelRecord(dir_, "clean", test::kCleanFrequency, 16, test::cleanSignals(12000), &beats);
        test::writeModelRecord(dir_, "noise", 360, 16, {test::noiseSignal(40, 5, 270)});
    }
    // The exports' configuration outlives the test: leave no noise record.
    void TearDown() override { TAVONoiseTestExResetNoise(); }
    std::string path(const std::string& name) const { return name.empty() ? name : dir_.file(name); }
    bool wrote(const std::string& output) const {
        return fs::exists(dir_.file(output + ".dat")) || fs::exists(dir_.file(output + ".hea"));
    }

    TempDir dir_;
};

// TAVONoiseTest reports 1 for a failed run, TAVONoiseTestExOutput 0; both
// count a skipped run as no failure.
TEST_F(StressExports, RunningExportsReportWithOppositePolarity) {
    struct Case {
        const char* what;
        std::string clean;
        std::string output;
        uint8_t noiseTest;
        uint8_t exOutput;
    };
    const Case cases[] = {
        {"nothing to run", "", "out", 0, 1},
        {"a completed run", "clean", "out", 0, 1},
        {"a record that cannot be opened", "missing", "out", 1, 0},
        {"an output that cannot be created", "clean", "missing/out", 1, 0},
    };
    for (const Case& c : cases) {
        fs::remove(dir_.file("out.dat"));
        fs::remove(dir_.file("out.hea"));
        EXPECT_EQ(TAVONoiseTest(path(c.clean).c_str(), path("noise").c_str(), path(c.output).c_str(), 0), c.noiseTest)
            << c.what;
        EXPECT_EQ(wrote("out"), c.what == std::string("a completed run")) << c.what;

        TAVONoiseTestExSetSignal(path(c.clean).c_str());
        TAVONoiseTestExResetNoise();
        TAVONoiseTestExAddNoise(path("noise").c_str(), 0);
        EXPECT_EQ(TAVONoiseTestExOutput(path(c.output).c_str()), c.exOutput) << c.what;
    }
}

TEST_F(StressExports, NoiseTestSetsTheWholeConfigurationEvenWhenItSkips) {
    StressConfig config{"clean path", "", {{"earlier", 6.0}}};
    EXPECT_EQ(runOneNoiseTest(config, "", "noise path", "output path", -3), 0);
    EXPECT_EQ(config.clean, "");
    EXPECT_EQ(config.output, "output path");
    ASSERT_EQ(config.noises.size(), 1u);
    EXPECT_EQ(config.noises[0].path, "noise path");
    EXPECT_EQ(config.noises[0].snr, -3.0);
}

// The step-by-step exports build the configuration in call order, ratios
// kept exactly: the run writes what a run of that configuration writes.
TEST_F(StressExports, StepByStepExportsBuildTheConfiguration) {
    TAVONoiseTestExSetSignal(path("clean").c_str());
    TAVONoiseTestExResetNoise();
    TAVONoiseTestExAddNoise(path("noise").c_str(), 1.5);
    TAVONoiseTestExAddNoise(path("noise").c_str(), -0.25);
    ASSERT_EQ(TAVONoiseTestExOutput(path("out").c_str()), 1);
    ASSERT_EQ(runStressTest({path("clean"), path("expected"), {{path("noise"), 1.5}, {path("noise"), -0.25}}}), 0);
    EXPECT_EQ(test::readFile(dir_.file("out.dat")), test::readFile(dir_.file("expected.dat")));
    TAVONoiseTestExResetNoise();
    TAVONoiseTestExResetNoise();
    // With an empty list nothing runs and nothing is written.
    EXPECT_EQ(TAVONoiseTestExOutput(path("other").c_str()), 1);
    EXPECT_FALSE(wrote("other"));
}

// The one-call export replaces earlier entries; its configuration stays for
// a following step-by-step run, which repeats the same test.
TEST_F(StressExports, NoiseTestConfigurationServesLaterRuns) {
    TAVONoiseTestExAddNoise(path("missing").c_str(), 6.0);
    TAVONoiseTestExAddNoise(path("missing").c_str(), 12.0);
    ASSERT_EQ(TAVONoiseTest(path("clean").c_str(), path("noise").c_str(), path("first").c_str(), 0), 0);
    ASSERT_EQ(TAVONoiseTestExOutput(path("second").c_str()), 1);
    Bytes first = test::readFile(dir_.file("first.dat"));
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(test::readFile(dir_.file("second.dat")), first);
}

// Null strings are taken as empty texts: they skip a run or fail it.
TEST_F(StressExports, NullStringsCountAsEmpty) {
    EXPECT_EQ(TAVONoiseTest(nullptr, nullptr, nullptr, 0), 0);
    TAVONoiseTestExSetSignal(nullptr);
    EXPECT_EQ(TAVONoiseTestExOutput(path("out").c_str()), 1);  // no clean record
    EXPECT_FALSE(wrote("out"));
    TAVONoiseTestExSetSignal(path("clean").c_str());
    EXPECT_EQ(TAVONoiseTestExOutput(nullptr), 1);
    TAVONoiseTestExSetSignal(path("clean").c_str());
    TAVONoiseTestExResetNoise();
    TAVONoiseTestExAddNoise(nullptr, 0);
    EXPECT_EQ(TAVONoiseTestExOutput(path("out").c_str()), 0);  // no noise record at ""
    EXPECT_FALSE(wrote("out"));
}

// Empty and null paths of the one-call export: an empty clean or output
// path runs nothing (0, no reason), an empty noise path names a noise
// record that cannot be opened (1, with the reason).
TEST_F(StressExports, EmptyPathsOfTheOneCallExport) {
    struct Case {
        const char* clean;
        const char* noise;
        const char* output;
        uint8_t result;
        const char* reason;
    };
    const std::string clean = path("clean"), noise = path("noise"), out = path("out");
    const Case cases[] = {
        {"", noise.c_str(), out.c_str(), 0, ""},
        {nullptr, noise.c_str(), out.c_str(), 0, ""},
        {clean.c_str(), noise.c_str(), "", 0, ""},
        {clean.c_str(), noise.c_str(), nullptr, 0, ""},
        {clean.c_str(), "", out.c_str(), 1, "a noise record's path is empty"},
        {clean.c_str(), nullptr, out.c_str(), 1, "a noise record's path is empty"},
        {"", "", "", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TAVONoiseTest(c.clean, c.noise, c.output, 6), c.result) << c.reason;
        EXPECT_STREQ(TAVOLastError(), c.reason);
        EXPECT_FALSE(wrote("out"));
    }
    ASSERT_EQ(TAVONoiseTest(clean.c_str(), path("missing").c_str(), out.c_str(), 6), 1);
    EXPECT_NE(std::string(TAVOLastError()).find(path("missing.hea")), std::string::npos) << TAVOLastError();
    ASSERT_EQ(TAVONoiseTest(clean.c_str(), noise.c_str(), out.c_str(), 6), 0);
    EXPECT_STREQ(TAVOLastError(), "");
}

// The records that the library opens for itself read their annotations
// through streams of their own: a host walking its own record's
// annotations goes on where it was across a stress test and a measurement
// by path, both of annotated records.
TEST_F(StressExports, HostAnnotationWalkGoesOnAcrossTheLibrarysOwnRecords) {
    test::writeText(dir_.file("host.hea"), "host 1 360 1000\nhost.dat 16\n");
    test::Words words;
    words.at(1, 100).add(test::word(SetChannel, 3)).at(5, 200).add(test::word(SetNumber, 7)).at(1, 300);
    test::writeFile(dir_.file("host.atr"), words.at(1, 400).end().bytes());
    auto walk = [&](bool interrupted) {
        test::HeaderPtr host(TAVOReadHeader(dir_.file("host.hea").c_str()));
        EXPECT_EQ(TAVOLoadAnnotation(dir_.file("host.atr").c_str(), host.get()), 1);
        std::vector<std::string> seen;
        AnnotationRecord record;
        while (TAVONextAnnotation(host.get(), &record) == 1) {
            seen.push_back(std::to_string(record.time) + " " + std::to_string(record.code) + " " +
                           std::to_string(record.channel) + " " + std::to_string(record.number));
            if (interrupted && seen.size() == 2) {
                EXPECT_EQ(TAVONoiseTest(path("clean").c_str(), path("noise").c_str(), path("out").c_str(), 0), 0);
                int32_t count = 0;
                double* amplitudes = TAVOSignalAmplitudeEx(path("clean").c_str(), &count);
                EXPECT_EQ(count, 2);
                TAVOMemFree(amplitudes);
            }
        }
        return seen;
    };
    const std::vector<std::string> whole = walk(false);
    EXPECT_EQ(whole, (std::vector<std::string>{"100 1 3 0", "200 5 3 7", "300 1 3 7", "400 1 3 7"}));
    EXPECT_EQ(walk(true), whole);
}

// The header path is the path itself when it mentions ".hea", else the path
// with ".hea"; the other files come from the path's directory; the clean
// record's annotations are found by the record name its header declares.
TEST_F(StressExports, OpensRecordsByThePathRules) {
    test::writeText(dir_.file("rec7.hea"), "named 2 20 12000\nclean.dat 16\nclean.dat 16\n");
    test::writeFile(dir_.file("named.atr"), test::cleanBeats());
    OwnedHeader clean = openCleanRecord(dir_.file("rec7"));
    ASSERT_TRUE(clean);
    EXPECT_NE(int64_t{clean->annotationFile}, 0);
    OwnedHeader noise = openNoiseRecord(dir_.file("rec7"));
    ASSERT_TRUE(noise);
    EXPECT_NE(int64_t{noise->signalFile}, 0);
    EXPECT_EQ(int64_t{noise->annotationFile}, 0);

    fs::create_directory(dir_.path() / "old.hea");
    fs::copy_file(dir_.path() / "noise.hea", dir_.path() / "old.hea" / "rec7");
    fs::copy_file(dir_.path() / "noise.dat", dir_.path() / "old.hea" / "noise.dat");
    EXPECT_TRUE(openNoiseRecord((dir_.path() / "old.hea" / "rec7").string()));

    {
        test::CurrentDirectory here(dir_.path());
        OwnedHeader relative = openCleanRecord("rec7.hea");
        ASSERT_TRUE(relative);
        EXPECT_NE(int64_t{relative->annotationFile}, 0);
    }
    EXPECT_FALSE(openCleanRecord(dir_.file("missing")));
    fs::remove(dir_.file("noise.dat"));
    EXPECT_FALSE(openNoiseRecord(dir_.file("noise")));
}

}  // namespace
}  // namespace tavo
