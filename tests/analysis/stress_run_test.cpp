// The stress-test run: scale factors, the schedule, continuity offsets,
// looping noise, several entries, the output record byte for byte, and the
// inputs and outputs that make a run fail.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/open_record.h"
#include "analysis/stress_config.h"
#include "analysis/stress_run.h"
#include "faults/faults.h"
#include "record/format_driver.h"
#include "support/locale.h"
#include "support/records.h"
#include "support/text_files.h"
#include "stress_records.h"
#include "tavo.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ModelEntry;
using test::ModelRecord;
using test::ModelSignal;
using test::RecordDef;
using test::Samples;
using test::TempDir;

class StressRun : public testing::Test {
protected:
    // Runs the clean record dir/clean with the given noise records of dir.
    int32_t run(const std::vector<std::pair<std::string, double>>& noises, const std::string& output = "out") {
        StressConfig config{dir_.file("clean"), dir_.file(output), {}};
        for (const auto& [name, snr] : noises) config.noises.push_back({dir_.file(name), snr});
        return runStressTest(config);
    }
    void writeClean(const ModelRecord& signals, int32_t format = 16, bool beats = true) {
        Bytes annotations = test::cleanBeats();
        test::writeModelRecord(dir_, "clean", test::kCleanFrequency, format, signals, beats ? &annotations : nullptr);
    }
    void writeNoise(const std::string& name, const ModelRecord& signals) {
        test::writeModelRecord(dir_, name, 360, 16, signals);
    }
    Bytes output(const std::string& extension = ".dat") const { return test::readFile(dir_.file("out" + extension)); }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) names.insert(entry.path().filename().string());
        return names;
    }

    TempDir dir_;
};

TEST_F(StressRun, ScalesTheNoiseToTheRatioOfTheAmplitudes) {
    writeClean(test::cleanSignals(12000));
    writeNoise("one", {test::noiseSignal(40, 5, 270)});  // amplitude 25
    writeNoise("two", {test::noiseSignal(300, 0, 270), test::noiseSignal(300, 0, 54)});  // 270 and 54
    struct Case {
        const char* noise;
        double snr;
        std::vector<double> expected;
    };
    const Case cases[] = {
        // A one-signal noise feeds every clean signal from its signal 0.
        {"one", 0, {100 * std::sqrt(2.0) * 0.25 / 25, 60 * std::sqrt(2.0) * 0.25 / 25}},
        {"one", 20, {0.1 * 100 * std::sqrt(2.0) * 0.25 / 25, 0.1 * 60 * std::sqrt(2.0) * 0.25 / 25}},
        {"two", -6, {std::pow(10.0, 0.3) * 100 * std::sqrt(2.0) * 0.25 / 270,
                     std::pow(10.0, 0.3) * 60 * std::sqrt(2.0) * 0.25 / 54}},
    };
    for (const Case& c : cases) {
        OwnedHeader clean = openCleanRecord(dir_.file("clean"));
        ASSERT_TRUE(clean);
        NoiseChoice choice{dir_.file(c.noise), c.snr};
        NoiseInput noise;
        noise.choice = &choice;
        noise.record = openNoiseRecord(choice.path);
        ASSERT_TRUE(noise.record);
        AmplitudeMeasure cleanMeasure;
        ASSERT_TRUE(computeNoiseScales(*clean, noise, c.snr, cleanMeasure));
        EXPECT_EQ(cleanMeasure.amplitudes, (std::vector<double>{100, 60}));
        ASSERT_EQ(noise.scale.size(), 2u);
        for (int i = 0; i < 2; ++i) EXPECT_DOUBLE_EQ(noise.scale[i], c.expected[i]) << c.noise << " " << c.snr;
        // Both records are rewound afterwards.
        double frame[2];
        ASSERT_TRUE(readAdcFrame(clean.get(), frame));
        EXPECT_DOUBLE_EQ(frame[0], 150);
        ASSERT_TRUE(readAdcFrame(noise.record.get(), frame));
        EXPECT_DOUBLE_EQ(frame[0], c.noise == std::string("one") ? 275 : 270);
    }
}

// A clean record shorter than 300 seconds carries no noise. The first
// frames of each case are worked out by hand; the rest, up to 16 windows of
// 360 frames, give the record an amplitude.
ModelRecord quietStart(const Samples& a, int32_t baselineA, const Samples& b, int32_t baselineB) {
    const int32_t frames = 16 * 360;
    ModelRecord clean = {{test::alternating(frames, 0, 50), 200, baselineA, "A"},
                         {test::alternating(frames, 0, 30), 200, baselineB, "B"}};
    std::copy(a.begin(), a.end(), clean[0].samples.begin());
    std::copy(b.begin(), b.end(), clean[1].samples.begin());
    return clean;
}

// In format 212 the output is the clean ADC value less its baseline, held
// to +-2047; a clean record in format 16 keeps its values and baselines
// in a format-16 output, held to +-32767 (-32768 is read as no sample).
TEST_F(StressRun, WritesTheQuietStartByHand) {
    writeNoise("noise", {test::noiseSignal(40, 5, 270)});
    test::writeModelRecord(dir_, "clean", 250, 212, quietStart({90, -10, -110, 2047}, -10, {10, 110, -990, -2048}, 10));
    ASSERT_EQ(run({{"noise", 0}}), kRunDone);
    Bytes out = output();
    // (100, 0), (0, 100), (-100, -1000), (2047, -2047)
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12),
              (Bytes{0x64, 0x00, 0x00, 0x00, 0x00, 0x64, 0x9C, 0xCF, 0x18, 0xFF, 0x87, 0x01}));
    EXPECT_EQ(test::readWrittenText(dir_.file("out.hea")),
              "out 2 250 5760\nout.dat 212 200 12 0 0 0 0 A\nout.dat 212 200 12 0 0 0 0 B\n");

    test::writeModelRecord(dir_, "clean", 250, 16, quietStart({110, 10, -90, 32767}, 10, {-5, 95, -1005, -32768}, -5));
    ASSERT_EQ(run({{"noise", 0}}), kRunDone);
    out = output();
    // (110, -5), (10, 95), (-90, -1005), (32767, -32767)
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16),
              (Bytes{0x6E, 0x00, 0xFB, 0xFF, 0x0A, 0x00, 0x5F, 0x00, 0xA6, 0xFF, 0x13, 0xFC, 0xFF, 0x7F, 0x01, 0x80}));
    EXPECT_EQ(test::readWrittenText(dir_.file("out.hea")),
              "out 2 250 5760\nout.dat 16 200(10) 12 0 0 0 0 A\nout.dat 16 200(-5) 12 0 0 0 0 B\n");
}

// Values whose round trip through physical units comes back just below
// themselves (29 / 200 x 200 is 28.999...) are written unchanged.
TEST_F(StressRun, QuietStartKeepsEveryCleanValue) {
    writeNoise("noise", {test::noiseSignal(40, 5, 270)});
    for (int32_t format : {16, 212}) {
        test::writeModelRecord(dir_, "clean", 250, format, quietStart({29, 57, -29, 1}, 0, {-57, 87, 7, -1}, 0));
        ASSERT_EQ(run({{"noise", 0}}), kRunDone);
        Samples out = test::samplesIn(format, output());
        ASSERT_GE(out.size(), 8u);
        EXPECT_EQ(Samples(out.begin(), out.begin() + 8), (Samples{29, -57, 57, 87, -29, 7, 1, -1})) << format;
    }
}

// The output of whole runs against the reference model, byte for byte. The
// clean record (20001 frames at 20 Hz) outlasts the noise records (14500
// and 15220 frames), which start again from their first frame; with one or
// three signals its last sample is paired with 0.
struct ModelCase {
    const char* what;
    std::vector<std::size_t> cleanSignals;  // which of the standard clean signals, or 2 for a third
    int32_t cleanFormat;
    std::vector<std::pair<std::string, double>> noises;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.what; }

class StressModel : public StressRun, public testing::WithParamInterface<ModelCase> {};

TEST_P(StressModel, MatchesThePlainComputation) {
    const ModelCase& c = GetParam();
    const int32_t frames = 20001;
    ModelRecord all = test::cleanSignals(frames);
    all.push_back({test::alternating(frames, 0, 40), 50, 0, "C"});
    const double allAmplitudes[] = {test::kCleanAmplitudes[0], test::kCleanAmplitudes[1], 80};
    ModelRecord clean;
    std::vector<double> cleanAmplitudes;
    for (std::size_t i : c.cleanSignals) {
        clean.push_back(all[i]);
        cleanAmplitudes.push_back(allAmplitudes[i]);
    }
    writeClean(clean, c.cleanFormat);

    const ModelRecord one = {test::noiseSignal(40, 5, 270)};
    const ModelRecord two = {test::noiseSignal(42, 0, 270, 50), test::noiseSignal(42, -10, 135)};
    writeNoise("one", one);
    writeNoise("two", two);
    const std::vector<double> oneAmplitudes = {25}, twoAmplitudes = {27, 13.5};  // 40 and 42 of 300 windows

    std::vector<ModelEntry> entries;
    for (const auto& [name, snr] : c.noises) {
        ModelEntry entry{name == "one" ? one : two, {}};
        const std::vector<double>& noiseAmplitudes = name == "one" ? oneAmplitudes : twoAmplitudes;
        for (std::size_t i = 0; i < clean.size(); ++i) {
            entry.scale.push_back(test::scaleFor(snr, cleanAmplitudes[i], noiseAmplitudes[i % noiseAmplitudes.size()]));
        }
        entries.push_back(entry);
    }
    ASSERT_EQ(run(c.noises), kRunDone);
    Bytes expected =
        test::framesIn(c.cleanFormat, test::modelOutput(clean, test::kCleanFrequency, entries, c.cleanFormat));
    Bytes actual = output();
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_EQ(test::firstDifference(actual, expected), -1);

    std::string header = "out " + std::to_string(clean.size()) + " 20 20001\n";
    for (const ModelSignal& signal : clean) {
        char line[64];
        if (c.cleanFormat == 212) {
            std::snprintf(line, sizeof line, "out.dat 212 %g 12 0 0 0 0 %s\n", signal.gain, signal.description.c_str());
        } else {
            std::snprintf(line, sizeof line, "out.dat 16 %g(%d) 12 0 0 0 0 %s\n", signal.gain, signal.baseline,
                          signal.description.c_str());
        }
        header += line;
    }
    EXPECT_EQ(test::readWrittenText(dir_.file("out.hea")), header);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StressModel,
    testing::Values(ModelCase{"one noise of one signal", {0, 1}, 16, {{"one", 0}}},
                    ModelCase{"a format-212 clean record", {0, 1}, 212, {{"one", 0}}},
                    ModelCase{"two noises, summed in list order", {0, 1}, 16, {{"one", 0}, {"two", 6}}},
                    ModelCase{"the same noise twice", {0, 1}, 16, {{"two", 3}, {"two", 12}}},
                    ModelCase{"a one-signal clean record", {0}, 16, {{"two", 3}}},
                    ModelCase{"a three-signal clean record", {0, 1, 2}, 16, {{"two", 0}}},
                    ModelCase{"saturating noise", {0, 1}, 16, {{"one", -120}}},
                    ModelCase{"saturating noise in format 212", {0, 1}, 212, {{"one", -40}}},
                    ModelCase{"three signals in format 212", {0, 1, 2}, 212, {{"two", 0}}}),
    [](const testing::TestParamInfo<ModelCase>& param) {
        std::string name;
        for (char ch : std::string(param.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// With noise that changes every frame, the output differs from the clean
// values by a constant offset exactly while the noise is off: frames 0 to
// 300f - 1, then every other segment of 120f frames.
TEST_F(StressRun, SwitchesAfter300SecondsThenEvery120) {
    struct Case {
        int32_t frequency;
        int32_t frames;
    };
    for (Case c : {Case{20, 14200}, Case{7, 11640}}) {
        ModelRecord clean = {{test::alternating(c.frames, 100, 50), 1, 0, ""}};
        test::writeModelRecord(dir_, "clean", c.frequency, 16, clean);
        writeNoise("noise", {{test::alternating(c.frames, 0, 100), 1, 0, ""}});
        ASSERT_EQ(run({{"noise", 0}}), kRunDone);
        Samples out = test::samples16(output());
        ASSERT_GE(out.size(), static_cast<std::size_t>(c.frames));
        const int32_t quiet = 300 * c.frequency, segment = 120 * c.frequency;
        int switches = 0;
        for (int32_t k = 1; k < c.frames; ++k) {
            bool on = k >= quiet && ((k - quiet) / segment) % 2 == 0;
            int32_t difference = out[k] - clean[0].samples[k];
            int32_t before = out[k - 1] - clean[0].samples[k - 1];
            EXPECT_EQ(difference != before, on) << "frame " << k << " at " << c.frequency << " Hz";
            if (k >= quiet && (k - quiet) % segment == 0) ++switches;
        }
        EXPECT_GE(switches, 4);
    }
}

// Where clean and noise values stay the same across a switch, the offsets
// carry the output over it unchanged (to within the truncation), although
// the noise is large.
TEST_F(StressRun, ContinuityOffsetsCarryTheOutputOverEachSwitch) {
    const int32_t frames = 14200;
    ModelRecord clean = {{test::alternating(frames, 100, 50, 2, 1), 1, 0, ""},
                         {test::alternating(frames, -300, 20, 2, 1), 1, 0, ""}};
    test::writeModelRecord(dir_, "clean", 20, 16, clean);
    writeNoise("noise", {{test::alternating(frames, 0, 700, 2, 1), 1, 0, ""}});
    ASSERT_EQ(run({{"noise", -30}}), kRunDone);
    Samples out = test::samples16(output());
    int32_t largest = 0;
    for (int32_t k = 1; k < frames; ++k) {
        for (int i = 0; i < 2; ++i) {
            int32_t value = out[2 * k + i];
            if (k >= 6000 && (k - 6000) % 2400 == 0) {
                EXPECT_LE(std::abs(value - out[2 * (k - 1) + i]), 1) << "switch at frame " << k;
            }
            largest = std::max(largest, std::abs(value - clean[i].samples[k]));
        }
    }
    EXPECT_GT(largest, 100);
}

TEST_F(StressRun, RunningTwiceWritesTheSameFiles) {
    writeClean(test::cleanSignals(15000));
    writeNoise("noise", {test::noiseSignal(40, 5, 270)});
    ASSERT_EQ(run({{"noise", 3}}), kRunDone);
    Bytes data = output(), header = output(".hea");
    ASSERT_EQ(run({{"noise", 3}}), kRunDone);
    EXPECT_EQ(output(), data);
    EXPECT_EQ(output(".hea"), header);
}

// The header declares the frames written, and its signal lines name the
// data file actually written, so that it reads back whatever the name.
TEST_F(StressRun, HeaderLeadsToTheDataWritten) {
    ModelRecord clean = test::cleanSignals(12000);
    RecordDef longer = test::recordOf("clean", 20, 16, clean);
    longer.declaredFrames = 30000;
    test::writeRecord(dir_, longer);
    writeNoise("noise", {test::noiseSignal(40, 5, 270)});
    struct Case {
        const char* output;
        const char* recordName;
    };
    for (Case c : {Case{"st1", "st1"}, Case{"st1.x", "st1"}, Case{"averyveryverylongname", "averyveryverylo"}}) {
        ASSERT_EQ(run({{"noise", 0}}, c.output), kRunDone);
        std::string text = test::readWrittenText(dir_.file(std::string(c.output) + ".hea"));
        std::string dataName = std::string(c.output) + ".dat";
        EXPECT_EQ(text.substr(0, text.find('\n')), std::string(c.recordName) + " 2 20 12000");
        EXPECT_NE(text.find("\n" + dataName + " 16 200(10) 12 0 0 0 0 A\n"), std::string::npos) << text;
        test::HeaderPtr header = test::openRecord(dir_, c.output);
        ASSERT_TRUE(header) << c.output;
        std::vector<double> values(2 * 12001);
        EXPECT_EQ(TAVONextSample(header.get(), values.data(), 12001), 12000);
    }
}

// A short two-signal record with 20 beats, so that its amplitudes are
// measured; samples alternate around 0.
void writeShortClean(const TempDir& dir, int32_t signals, const char* fieldsA, const char* fieldsB) {
    RecordDef record{"clean", 250, 212, {{test::alternating(500, 0, 40), fieldsA}}};
    if (signals == 2) record.signals.push_back({test::alternating(500, 0, 20, 3), fieldsB});
    test::writeRecord(dir, record);
    test::writeFile(dir.file("clean.atr"), test::beatsEvery(20, 20, 22));
}

TEST_F(StressRun, WritesTheHeaderOfTheSpecifiedExample) {
    writeShortClean(dir_, 2, "200 12 0 0 0 0 A", "200 12 0 0 0 0 B");
    writeNoise("noise", {test::noiseSignal(40, 5, 270)});
    ASSERT_EQ(run({{"noise", 0}}, "st1"), kRunDone);
    EXPECT_EQ(test::readWrittenText(dir_.file("st1.hea")),
              "st1 2 250 500\nst1.dat 212 200 12 0 0 0 0 A\nst1.dat 212 200 12 0 0 0 0 B\n");
    EXPECT_EQ(test::readFile(dir_.file("st1.dat")).size(), 1500u);
    // An empty description still ends its line with the blank before it.
    writeShortClean(dir_, 1, "200 12 0 0 0 0", "");
    ASSERT_EQ(run({{"noise", 0}}, "st1"), kRunDone);
    EXPECT_EQ(test::readWrittenText(dir_.file("st1.hea")), "st1 1 250 500\nst1.dat 212 200 12 0 0 0 0 \n");
}

// A host may have set a locale whose decimal point is a comma: the clean
// record's gains are read, and written into the output header, as in the C
// locale all the same.
TEST_F(StressRun, WritesGainsTheSameInAnyLocale) {
    writeShortClean(dir_, 2, "12.5 12 0 0 0 0 A", "0.001 12 0 0 0 0 B");
    writeNoise("noise", {test::noiseSignal(40, 5, 270)});
    test::CommaDecimalLocale locale;
    ASSERT_TRUE(locale.active()) << "no decimal-comma locale (on Linux, localedef needs the locales package)";
    ASSERT_EQ(run({{"noise", 0}}, "st1"), kRunDone);
    EXPECT_EQ(test::readWrittenText(dir_.file("st1.hea")),
              "st1 2 250 500\nst1.dat 212 12.5 12 0 0 0 0 A\nst1.dat 212 0.001 12 0 0 0 0 B\n");
}

// Ratios far beyond any real one: a factor that underflows or is not a
// number adds no noise, one that overflows saturates wherever it is on.
TEST_F(StressRun, AbsurdRatiosGiveDefinedOutput) {
    const int32_t frames = 12000;
    writeClean(test::cleanSignals(frames), 212);
    writeNoise("noise", {test::noiseSignal(40, 5, 270)});
    const Bytes quiet = test::frames212(test::modelOutput(test::cleanSignals(frames), 20, {}));
    const double inf = std::numeric_limits<double>::infinity();
    for (double snr : {1e6, inf, std::nan("")}) {
        ASSERT_EQ(run({{"noise", snr}}), kRunDone) << snr;
        EXPECT_EQ(output(), quiet) << snr;
    }
    for (double snr : {-1e6, -inf}) {
        ASSERT_EQ(run({{"noise", snr}}), kRunDone) << snr;
        Samples out = test::samples212(output());
        for (int32_t k = 6000; k < 8400; ++k) {
            ASSERT_EQ(std::abs(out[2 * k]), 2047) << "frame " << k << " at " << snr;
            ASSERT_EQ(std::abs(out[2 * k + 1]), 2047) << "frame " << k << " at " << snr;
        }
    }
}

TEST_F(StressRun, OpensPathsWithNoDirectoryInTheCurrentOne) {
    writeClean(test::cleanSignals(12000));
    writeNoise("noise", {test::noiseSignal(40, 5, 270)});
    test::CurrentDirectory here(dir_.path());
    ASSERT_EQ(runStressTest({"clean", "out", {{"noise.hea", 0}}}), kRunDone);
    EXPECT_EQ(test::readWrittenText("out.hea").substr(0, 19), "out 2 20 12000\nout.");
}

// ---- Runs that fail -------------------------------------------------------

// Inputs that cannot be opened or used fail with -4 before any output file
// is created or changed.
TEST_F(StressRun, UnusableInputsFailBeforeAnyOutput) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> spoil;
        std::vector<std::string> noises = {"noise"};
    };
    auto header = [](const char* name, const char* text) {
        return [=](const TempDir& dir) { test::writeText(dir.file(name), text); };
    };
    const Case cases[] = {
        {"no clean header", [](const TempDir& dir) { fs::remove(dir.file("clean.hea")); }},
        {"no clean signal file", [](const TempDir& dir) { fs::remove(dir.file("clean.dat")); }},
        {"a clean record without signals", header("clean.hea", "clean 0 20 100\n")},
        {"a clean frequency of 0", header("clean.hea", "clean 1 0 100\nclean.dat 16\n")},
        {"a negative clean frequency", header("clean.hea", "clean 1 -20 100\nclean.dat 16\n")},
        {"a clean format without a driver", header("clean.hea", "clean 1 20 100\nclean.dat 80\n")},
        {"no noise header", {}, {"noise", "missing"}},
        {"no noise signal file", [](const TempDir& dir) { fs::remove(dir.file("noise.dat")); }},
        {"a noise record without signals", header("noise.hea", "noise 0 360 100\n")},
        {"a noise format without a driver", header("noise.hea", "noise 1 360 100\nnoise.dat 80\n")},
        {"an empty noise signal file", [](const TempDir& dir) { test::writeFile(dir.file("noise.dat"), {}); }},
        {"a constant noise", [](const TempDir& dir) {
             test::writeRecord(dir, {"noise", 360, 16, {{Samples(108000, 9)}}});
         }},
        // 15 windows fill only slots that the trimmed mean drops.
        {"a noise too short to measure", [](const TempDir& dir) {
             test::writeRecord(dir, {"noise", 360, 16, {{test::halfWindows(15 * 360 + 359, 0, 100)}}});
         }},
        // A clean record that measures 0 would get no noise at any ratio.
        {"an empty clean signal file", [](const TempDir& dir) { test::writeFile(dir.file("clean.dat"), {}); }},
        {"a clean record without a measured beat", [](const TempDir& dir) {
             test::writeFile(dir.file("clean.atr"), test::beatsEvery(300, 20, 40, 5));
         }},
        {"a flat clean signal", [](const TempDir& dir) {
             ModelRecord clean = test::cleanSignals(12000);
             clean[1].samples.assign(12000, 7);
             test::writeModelRecord(dir, "clean", test::kCleanFrequency, 16, clean);
         }},
        {"a clean annotation file that is a directory", [](const TempDir& dir) {
             fs::remove(dir.file("clean.atr"));
             fs::create_directory(dir.file("clean.atr"));
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_.file("clean.atr"));
        writeClean(test::cleanSignals(12000));
        writeNoise("noise", {test::noiseSignal(40, 5, 270)});
        if (c.spoil) c.spoil(dir_);
        test::writeFile(dir_.file("out.dat"), {1, 2, 3});
        fs::remove(dir_.file("out.hea"));
        std::vector<std::pair<std::string, double>> noises;
        for (const std::string& name : c.noises) noises.push_back({name, 0});
        EXPECT_EQ(run(noises), kRunCannotOpen) << c.what;
        EXPECT_EQ(output(), (Bytes{1, 2, 3})) << c.what;
        EXPECT_FALSE(fs::exists(dir_.file("out.hea"))) << c.what;
    }
}

// Outputs that cannot be written, would overwrite an input, or would give a
// header that cannot lead back to its data fail with -8 before anything is
// created, leaving every input as it was.
TEST_F(StressRun, UnwritableOutputsFailBeforeAnyOutput) {
    writeClean(test::cleanSignals(12000));
    writeNoise("noise", {test::noiseSignal(40, 5, 270)});
    fs::create_directory(dir_.path() / "sub");
    // Links are tried where the file system has them.
    std::error_code noSymlink, noHardLink;
    fs::create_symlink(dir_.path() / "noise.dat", dir_.path() / "alias.dat", noSymlink);
    fs::create_hard_link(dir_.path() / "clean.hea", dir_.path() / "hard.hea", noHardLink);
    const std::set<std::string> before = files();
    std::vector<Bytes> inputs;
    for (const char* name : {"clean.hea", "clean.dat", "clean.atr", "noise.hea", "noise.dat"}) {
        inputs.push_back(test::readFile(dir_.file(name)));
    }
    std::vector<std::string> outputs = {
        "missing/out",          // no such directory
        "clean",                // the clean record itself
        "sub/../clean",         // the same, spelled otherwise
        "noise",                // a noise record
        "sub/",                 // no record name
        ".out",                 // no record name before the dot
        "my out",               // a blank would split the header's fields
        "#out",                 // every signal line would read as a comment
        std::string(250, 'a'),  // signal lines too long to read back
    };
    if (!noSymlink) outputs.push_back("alias");  // a link to the noise signal file
    if (!noHardLink) outputs.push_back("hard");  // a hard link to the clean header
    for (const std::string& name : outputs) {
        EXPECT_EQ(run({{"noise", 0}}, name), kRunCannotWrite) << name;
        EXPECT_EQ(files(), before) << name;
        EXPECT_TRUE(fs::is_empty(dir_.path() / "sub")) << name;
        int i = 0;
        for (const char* input : {"clean.hea", "clean.dat", "clean.atr", "noise.hea", "noise.dat"}) {
            EXPECT_EQ(test::readFile(dir_.file(input)), inputs[i++]) << name << ": " << input;
        }
    }
}

// A failed output leaves no half-written file: only a complete data file
// stays, when just its header cannot be made. A full device accepts the
// open but fails the writes.
TEST_F(StressRun, FailedOutputsLeaveOnlyACompleteDataFile) {
    writeClean(test::cleanSignals(12000));
    writeNoise("noise", {test::noiseSignal(40, 5, 270)});
    ASSERT_EQ(run({{"noise", 0}}, "good"), kRunDone);
    const Bytes data = test::readFile(dir_.file("good.dat"));
    auto left = [&](const char* name) {
        return fs::symlink_status(dir_.path() / name).type() != fs::file_type::not_found;
    };

    fs::create_directory(dir_.path() / "out.hea");
    EXPECT_EQ(run({{"noise", 0}}), kRunCannotWrite);
    EXPECT_EQ(output(), data);
    fs::remove(dir_.path() / "out.hea");
    fs::remove(dir_.path() / "out.dat");

    TAVO_REQUIRE_FULL_DEVICE();
    test::linkToFullDevice(dir_.file("out.dat"));
    EXPECT_EQ(run({{"noise", 0}}), kRunCannotWrite);
    EXPECT_FALSE(left("out.dat"));
    EXPECT_FALSE(left("out.hea"));

    test::linkToFullDevice(dir_.file("out.hea"));
    EXPECT_EQ(run({{"noise", 0}}), kRunCannotWrite);
    EXPECT_EQ(output(), data);  // the data file was written whole
    EXPECT_FALSE(left("out.hea"));
}

}  // namespace
}  // namespace tavo
