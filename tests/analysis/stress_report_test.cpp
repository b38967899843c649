// The stress test as one call: what its report tells against the files the
// run wrote and the records it read, the same output as the step-by-step
// exports, refusals with their reasons, and runs in several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stress_records.h"
#include "support/records.h"
#include "support/text_files.h"
#include "tavo.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ModelRecord;
using test::Samples;
using test::TempDir;

// Lets the unique_ptr give each report back through the library's own call instead of delete. A
// unique_ptr holding null does not call its deleter, so a refused null request needs no special
// care.
struct ReportRelease {
    void operator()(TAVOStressReport* report) const { TAVOFreeStressReport(report); }
};
using ReportPtr = std::unique_ptr<TAVOStressReport, ReportRelease>;

// Each test first writes its records into the temporary directory, then starts runs on them by
// name. The strings and the input list are members because the request carries bare pointers, and
// because a test may use the same paths again after run has returned.
class StressReport : public testing::Test {
protected:
    // The standard clean record (20001 frames at 20 Hz, beats) in format,
    // a one-signal noise of 14500 frames and a two-signal one of 15220.
    void writeRecords(int32_t format = 212, int32_t signals = 2) {
        ModelRecord clean = test::cleanSignals(20001);
        // The standard record has two signals: 1 keeps just the first, 3 adds a second copy of the
        // first, 2 changes nothing.
        clean.resize(static_cast<std::size_t>(signals), clean[0]);
        Bytes beats = test::cleanBeats();
        test::writeModelRecord(dir_, "clean", test::kCleanFrequency, format, clean, &beats);
        test::writeModelRecord(dir_, "one", 360, 16, {test::noiseSignal(40, 5, 270)});
        // Of 42 windows the trimmed mean keeps 42 - 15 = 27, so the amplitudes are 27 x 270 / 270
        // = 27 and 27 x 135 / 270 = 13.5.
        test::writeModelRecord(dir_, "two", 360, 16, {test::noiseSignal(42, 0, 270, 50), test::noiseSignal(42, -10, 135)});
    }
    // Starts a run with the noises in list order, so noises[e] of the report belongs to the pair
    // at index e. The strings of the previous call are replaced, which ends the life of pointers
    // taken from them.
    ReportPtr run(const std::vector<std::pair<std::string, double>>& noises, const std::string& output = "out") {
        paths_.clear();
        inputs_.clear();
        for (const auto& noise : noises) paths_.push_back(dir_.file(noise.first));
        // A second loop, once paths_ has its final size: growing the vector may move its strings,
        // and a c_str() taken earlier would then dangle.
        for (std::size_t e = 0; e < noises.size(); ++e) inputs_.push_back({paths_[e].c_str(), noises[e].second});
        clean_ = dir_.file("clean");
        output_ = dir_.file(output);
        TAVOStressRequest request{clean_.c_str(), output_.c_str(), inputs_.data(), static_cast<int32_t>(inputs_.size())};
        return ReportPtr(TAVORunStressTest(&request));
    }
    Bytes output(const std::string& name = "out") const { return test::readFile(dir_.file(name + ".dat")); }

    TempDir dir_;
    std::string clean_, output_;
    std::vector<std::string> paths_;
    std::vector<TAVONoiseInput> inputs_;
};

TEST_F(StressReport, TellsWhatTheRunDid) {
    writeRecords();
    ReportPtr report = run({{"one", 0}, {"two", 6}});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->result, 0);
    EXPECT_STREQ(report->error, "");
    EXPECT_STREQ(TAVOLastError(), "");
    // The clean record by its beats, the noise records by RMS windows.
    EXPECT_EQ(report->clean.method, TAVO_METHOD_BEATS);
    EXPECT_EQ(report->clean.signalCount, 2);
    EXPECT_EQ(test::copied(report->clean.signals[0].amplitude), 100);
    EXPECT_EQ(test::copied(report->clean.signals[1].amplitude), 60);
    // One peak-to-peak value from each of the 300 beats in the annotation file.
    EXPECT_EQ(report->clean.signals[1].measured, 300);
    EXPECT_EQ(report->frequency, 20);
    EXPECT_EQ(report->framesWritten, 20001);
    EXPECT_EQ(report->outputFormat, 212);
    ASSERT_EQ(report->noiseCount, 2);
    const TAVONoiseReport& one = report->noises[0];
    EXPECT_EQ(one.amplitudes.method, TAVO_METHOD_RMS);
    // 40 windows of RMS 270 are measured, and the trimmed mean over 300 slots makes 25 x 270 / 270
    // = 25 of them.
    EXPECT_EQ(one.amplitudes.signals[0].measured, 40);
    EXPECT_EQ(test::copied(one.amplitudes.signals[0].amplitude), 25);
    EXPECT_EQ(one.signalCount, 1);
    EXPECT_EQ(one.frequency, 360);
    EXPECT_EQ(one.frames, 40 * 360 + 100);
    EXPECT_EQ(one.restarts, 1);  // 14500 frames, then 5501 from its start
    // The noise has one signal, so both clean signals are scaled against its amplitude 25. At 0 dB
    // that gives 0.354 x 100 / 25 = 1.41 for the first and 0.354 x 60 / 25 = 0.85 for the second.
    EXPECT_DOUBLE_EQ(one.scale[0], test::scaleFor(0, 100, 25));
    EXPECT_DOUBLE_EQ(one.scale[1], test::scaleFor(0, 60, 25));
    const TAVONoiseReport& two = report->noises[1];
    EXPECT_EQ(two.signalCount, 2);
    // 15220 frames, then 4781 more from its start make up the 20001.
    EXPECT_EQ(two.restarts, 1);
    // With two noise signals each clean signal has its own partner: 100 is set against 27, and 60
    // against 13.5.
    EXPECT_DOUBLE_EQ(two.scale[0], test::scaleFor(6, 100, 27));
    EXPECT_DOUBLE_EQ(two.scale[1], test::scaleFor(6, 60, 13.5));
    // 300 s off, then 120 s on and off, the last segment cut short.
    const std::vector<std::vector<int32_t>> segments = {{0, 6000, 0},      {6000, 8400, 1},   {8400, 10800, 0},
                                                        {10800, 13200, 1}, {13200, 15600, 0}, {15600, 18000, 1},
                                                        {18000, 20001, 0}};
    // At 20 Hz the quiet start is 6000 frames and a segment 2400. The end is exclusive and equals
    // the next start; the last segment would reach 20400 but stops at the 20001 frames of the
    // record.
    ASSERT_EQ(report->segmentCount, static_cast<int32_t>(segments.size()));
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const TAVOStressSegment& segment = report->segments[s];
        EXPECT_EQ((std::vector<int32_t>{segment.start, segment.end, segment.noiseOn}), segments[s]) << s;
    }
    // The same run by the step-by-step exports writes the same files.
    const Bytes data = output();
    // These exports take no handle, so the clean path and the noise list are kept between calls.
    // The list is emptied before the two entries are added, in the same order as above, and again
    // afterwards so that nothing is left for a later test.
    TAVONoiseTestExSetSignal(clean_.c_str());
    TAVONoiseTestExResetNoise();
    TAVONoiseTestExAddNoise(paths_[0].c_str(), 0);
    TAVONoiseTestExAddNoise(paths_[1].c_str(), 6);
    // Success is 1 here, whereas the report's result is 0 for a completed run.
    ASSERT_EQ(TAVONoiseTestExOutput(dir_.file("steps").c_str()), 1);
    TAVONoiseTestExResetNoise();
    EXPECT_EQ(output("steps"), data);
    // The clean baselines 10 and -5 do not appear in the signal lines, since format 212 output
    // holds the values with their baselines already taken off.
    EXPECT_EQ(test::readWrittenText(dir_.file("steps.hea")),
              "steps 2 20 20001\nsteps.dat 212 200 12 0 0 0 0 A\nsteps.dat 212 100 12 0 0 0 0 B\n");
    EXPECT_EQ(test::readWrittenText(dir_.file("out.hea")),
              "out 2 20 20001\nout.dat 212 200 12 0 0 0 0 A\nout.dat 212 100 12 0 0 0 0 B\n");
}

// The clipped count of each signal is the number of its samples at the
// output format's limits in the file written: runs that clip hard, a
// little and not at all, in format 212 and (for a format-16 clean record)
// in format 16 at +-32767.
TEST_F(StressReport, ClippedCountsAreTheSamplesAtTheLimits) {
    struct Case {
        int32_t format;
        int32_t signals;
        double snr;
        bool clips;
    };
    // At 0 dB the first signal's factor is 1.41, which turns the noise RMS of 270 into about 382,
    // well inside 2047. At -20 dB it is ten times that, about 3820, and clips. Format 16 needs far
    // more: -50 dB gives about 120000 against 32767.
    for (Case c : {Case{212, 2, 0, false}, Case{212, 2, -20, true}, Case{212, 1, -26, true}, Case{212, 3, -60, true},
                   Case{16, 2, 0, false}, Case{16, 2, -50, true}}) {
        writeRecords(c.format, c.signals);
        ReportPtr report = run({{"one", c.snr}});
        ASSERT_TRUE(report);
        // Stops here on failure, because out.dat could still be the one from the case before and
        // the count below would be taken from it.
        ASSERT_EQ(report->result, 0) << report->error;
        EXPECT_EQ(report->outputFormat, c.format);
        const int32_t limit = c.format == 212 ? 2047 : 32767;
        const Samples samples = test::samplesIn(c.format, output());
        int64_t total = 0;
        for (int32_t i = 0; i < c.signals; ++i) {
            int32_t atLimits = 0;
            for (std::size_t k = 0; k < static_cast<std::size_t>(report->framesWritten); ++k) {
                // Samples are interleaved, so signal i of frame k is at k x signals + i. Going by
                // framesWritten leaves out the 0 that pads an odd number of samples in format 212.
                // A value that lands exactly on a limit counts as well.
                atLimits += std::abs(samples[k * static_cast<std::size_t>(c.signals) + static_cast<std::size_t>(i)]) == limit;
            }
            EXPECT_EQ(report->clipped[i], atLimits) << c.format << " at " << c.snr << " dB, signal " << i;
            total += atLimits;
        }
        EXPECT_EQ(total > 0, c.clips) << c.format << " at " << c.snr << " dB";
        // The slot after the last signal stays 0.
        EXPECT_EQ(report->clipped[c.signals], 0);
    }
}

// Requests that cannot run give a report whose result and error tell why,
// and TAVOLastError the same; nothing is written.
TEST_F(StressReport, RefusesWithAReason) {
    writeRecords();
    struct Case {
        const char* what;
        const char* clean;
        const char* output;
        std::vector<TAVONoiseInput> noises;
        int32_t result;
        std::string reason;  // a part of the error
        int32_t noiseCount;  // noise records reported
    };
    // The cases keep pointers into these strings, so they must outlive the table.
    const std::string clean = dir_.file("clean"), missing = dir_.file("missing"), one = dir_.file("one");
    const std::string out = dir_.file("out"), flat = dir_.file("flat");
    // 108000 samples are 300 full windows of 360, so the amplitude of 0 comes from the constant
    // value and not from empty slots in the trimmed mean.
    test::writeRecord(dir_, {"flat", 360, 16, {{Samples(108000, 9)}}});
    // The counts show how far a request got: a missing second noise leaves the first one reported,
    // and an output over the clean record is refused with its noise already reported, while a null
    // path stops the run before any.
    const Case cases[] = {
        {"a null clean path", nullptr, out.c_str(), {{one.c_str(), 0}}, -1, "clean record's path is empty", 0},
        {"an empty output path", clean.c_str(), "", {{one.c_str(), 0}}, -1, "output record's path is empty", 0},
        {"no noise record", clean.c_str(), out.c_str(), {}, -1, "no noise record", 0},
        {"a null noise path", clean.c_str(), out.c_str(), {{nullptr, 0}}, -1, "noise record's path is empty", 0},
        {"a missing clean record", missing.c_str(), out.c_str(), {{one.c_str(), 0}}, -4, missing + ".hea", 0},
        {"a missing second noise record", clean.c_str(), out.c_str(), {{one.c_str(), 0}, {missing.c_str(), 0}}, -4,
         missing + ".hea", 1},
        {"a noise that measures 0", clean.c_str(), out.c_str(), {{flat.c_str(), 0}}, -4,
         flat + ": noise signal 0 measures an amplitude of 0", 1},
        {"an output over the clean record", clean.c_str(), clean.c_str(), {{one.c_str(), 0}}, -8, clean + ".dat", 1},
    };
    for (const Case& c : cases) {
        TAVOStressRequest request{c.clean, c.output, c.noises.data(), static_cast<int32_t>(c.noises.size())};
        ReportPtr report(TAVORunStressTest(&request));
        ASSERT_TRUE(report) << c.what;
        EXPECT_EQ(report->result, c.result) << c.what;
        EXPECT_NE(std::string(report->error).find(c.reason), std::string::npos) << c.what << ": " << report->error;
        EXPECT_STREQ(TAVOLastError(), report->error) << c.what;
        EXPECT_EQ(report->noiseCount, c.noiseCount) << c.what;
        EXPECT_EQ(report->segmentCount, 0) << c.what;
        EXPECT_FALSE(fs::exists(dir_.file("out.dat"))) << c.what;
        EXPECT_FALSE(fs::exists(dir_.file("out.hea"))) << c.what;
    }
    // A count of 1 with no list behind it is refused like the other malformed requests, with a
    // report.
    TAVOStressRequest noList{clean.c_str(), out.c_str(), nullptr, 1};
    ReportPtr report(TAVORunStressTest(&noList));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->result, -1);
    // Without a request there is no report at all, so the reason can be had from TAVOLastError
    // alone.
    EXPECT_EQ(TAVORunStressTest(nullptr), nullptr);
    EXPECT_STRNE(TAVOLastError(), "");
    // Called directly, since ReportPtr would skip the call for null.
    TAVOFreeStressReport(nullptr);
}

// Stress tests into separate outputs, from several threads at once, write
// what one run alone writes and report the same.
TEST(ConcurrentStressTest, SeparateOutputsRunAtOnce) {
    TempDir dir;
    Bytes beats = test::cleanBeats();
    test::writeModelRecord(dir, "clean", test::kCleanFrequency, 212, test::cleanSignals(20001), &beats);
    test::writeModelRecord(dir, "noise", 360, 16, {test::noiseSignal(40, 5, 270)});
    const std::string clean = dir.file("clean"), noise = dir.file("noise");
    // Results go out through references, so each thread can fill its own element. When no report
    // comes back, 99 and -1 are stored, which match neither a completed run nor a clipped count.
    auto runInto = [&](const std::string& output, double snr, int32_t& clipped, int32_t& result) {
        TAVONoiseInput input{noise.c_str(), snr};
        TAVOStressRequest request{clean.c_str(), output.c_str(), &input, 1};
        ReportPtr report(TAVORunStressTest(&request));
        result = report ? report->result : 99;
        clipped = report ? report->clipped[0] : -1;
    };
    constexpr int kThreads = 6;
    // Sized before any thread starts: the threads write to separate elements, and the vectors must
    // not be reallocated meanwhile.
    std::vector<int32_t> expectedClipped(kThreads), clipped(kThreads), results(kThreads);
    std::vector<Bytes> expected;
    // The reference runs go one after another into the same output, so each file is read before
    // the next run replaces it. The ratio falls from 0 to -15 dB, giving every thread different
    // data, so that state mixed up between runs would show.
    for (int t = 0; t < kThreads; ++t) {
        runInto(dir.file("alone"), -3.0 * t, expectedClipped[t], results[t]);
        ASSERT_EQ(results[t], 0);
        expected.push_back(test::readFile(dir.file("alone.dat")));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs.
        threads.emplace_back(
            [&, t] { runInto(dir.file("out" + std::to_string(t)), -3.0 * t, clipped[t], results[t]); });
    }
    // Joining comes before any comparison: until then the results and files may still be being
    // written.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[t], 0) << t;
        EXPECT_EQ(clipped[t], expectedClipped[t]) << t;
        EXPECT_EQ(test::readFile(dir.file("out" + std::to_string(t) + ".dat")), expected[t]) << t;
    }
    // Makes sure that the clipped counts compared are not all 0. At -15 dB the factor is about
    // 7.95, which takes the RMS of 270 to about 2147, past 2047.
    EXPECT_GT(expectedClipped[kThreads - 1], 0);
}

}  // namespace
}  // namespace tavo
