// Amplitude measurement: the beat-class table, the peak-to-peak and RMS
// methods on records whose amplitudes are known, the trimmed mean, and the
// two exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "analysis/amplitude.h"
#include "analysis/beat_classes.h"
#include "faults/faults.h"
#include "record/format_driver.h"
#include "record/streams.h"
#include "support/records.h"
#include "synthetic.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::HeaderPtr;
using test::RecordDef;
using test::Samples;
using test::TempDir;

// Opens dir/rec with its signal file, and with annotations when given.
HeaderPtr openRecord(const TempDir& dir, const RecordDef& record, const Bytes* beats = nullptr) {
    // The record goes to disk first and is opened from there, so tests run the library's own
    // header and signal readers. A failed step gives null, which callers turn into a test failure
    // with ASSERT_TRUE.
    test::writeRecord(dir, record);
    HeaderPtr header = test::openRecord(dir, record.name);
    if (!header) return nullptr;
    // Without beats no annotation file is written or loaded, and the amplitudes then come from the
    // RMS method. With beats, a failed load gives null too, so a test cannot run on with the wrong
    // method.
    if (beats != nullptr) {
        test::writeFile(dir.file(record.name + ".atr"), *beats);
        if (!TAVOLoadAnnotation(dir.file(record.name + ".atr").c_str(), header.get())) return nullptr;
    }
    return header;
}

// The amplitudes of an open record through the export.
std::vector<double> amplitudesOf(RecordHeader* header) {
    // The values are copied into a vector and the library's array is released here, so callers own
    // nothing. A refusal comes back as an empty vector, because a null result skips the copy.
    int32_t count = -1;
    double* values = TAVOSignalAmplitude(header, &count);
    std::vector<double> result;
    if (values != nullptr) result.assign(values, values + count);
    TAVOMemFree(values);
    return result;
}

// The same through the export that takes a path. It opens the record anew on each call, so a test
// can change the files between two calls and see the effect.
std::vector<double> amplitudesAt(const std::string& path) {
    int32_t count = -1;
    double* values = TAVOSignalAmplitudeEx(path.c_str(), &count);
    std::vector<double> result;
    if (values != nullptr) result.assign(values, values + count);
    TAVOMemFree(values);
    return result;
}

// The expected table is rebuilt from two lists: a measured code has class 1, a code in
// otherClasses has the class paired with it (31 gives 5), and any other code has 0. A new measured
// code must be added to the list here as well as to the table.
TEST(BeatClasses, SelectsExactlyTheListedCodes) {
    const std::set<int> measured = {1, 2, 3, 4, 7, 8, 9, 11, 12, 13, 25, 34, 35, 38};
    const std::vector<std::pair<int, int>> otherClasses = {{5, 5}, {6, 6}, {10, 5}, {30, 30}, {31, 5}, {41, 5}};
    for (int code = 0; code < kBeatClassCount; ++code) {
        int expected = measured.count(code) ? 1 : 0;
        for (auto [c, cls] : otherClasses) {
            if (c == code) expected = cls;
        }
        EXPECT_EQ(kBeatClasses[code], expected) << "code " << code;
    }
    // Runs over every value a byte can hold, not just the table's length, so codes past the
    // table's end must be answered as not measured.
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(isMeasuredBeat(static_cast<uint8_t>(code)), measured.count(code) == 1) << "code " << code;
    }
}

// The fifth decimal is cut, not rounded: 12.3456789 gives 12.34567 where rounding would give
// 12.34568, and 0.000009 gives 0. The large case shows that the cut must not pass through a 32-bit
// integer.
TEST(TrimmedAmplitude, CutsAfterTheFifthDecimalAtEveryMagnitude) {
    struct Case {
        std::vector<double> slots;
        double expected;
    };
    std::vector<double> descending;
    // Holds 300 down to 1. Dropping the 15 lowest and the 15 highest leaves 16 to 285, 270 values
    // whose mean is (16 + 285) / 2 = 150.5.
    for (int k = 300; k >= 1; --k) descending.push_back(k);
    const Case cases[] = {
        {std::vector<double>(300, 12.3456789), 12.34567},
        {std::vector<double>(300, 0.000009), 0},
        {std::vector<double>(300, 3000000000.5), 3000000000.5},  // beyond 32 bits
        {descending, 150.5},                                     // sorted first: 16 to 285
    };
    for (const Case& c : cases) {
        // Works on a copy, since the function gets a pointer to writable slots and the case is
        // const; the message below can still show the case's own first value.
        std::vector<double> slots = c.slots;
        EXPECT_EQ(trimmedAmplitude(slots.data()), c.expected) << c.slots[0];
    }
}

// Beats every 100 frames from frame 50; around each, signal 0 has +100 at
// the window's first frame and -150 at its last, and 1000 just outside it;
// signal 1 has a step of 33 at the beat.
struct WindowCase {
    int32_t frequency;
    int32_t format;
    // One amplitude per signal, in signal order.
    std::vector<double> expected;
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter, so it has to
// stay in the namespace of the case type. Without it a failure would show the raw bytes of the
// struct.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.frequency << " Hz, format " << c.format; }

class PeakToPeakWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(PeakToPeakWindow, SpansTwoTwentiethsOfASecondAroundEachBeat) {
    const WindowCase& c = GetParam();
    // Integer division, so the half window rounds down: 360 gives 18 frames, 250 gives 12, 500
    // gives 25 and 19 gives 0. The window is the beat's frame with h frames on either side, 2h + 1
    // in all.
    const int32_t h = c.frequency / 20;
    const int32_t frames = 300 * 100 + 100;
    Samples edges(frames, 0), step(frames, 7);
    // The widest case touches 26 frames on either side of a beat and the beats lie 100 apart, so
    // no window sees its neighbour's marks. The first beat at frame 50 and the 100 spare frames at
    // the end keep all the marks inside the record.
    for (int32_t j = 0; j < 300; ++j) {
        int32_t beat = 50 + 100 * j;
        // A window one frame too wide on either side would take in a 1000 and measure 1150 instead
        // of 250.
        edges[beat - h - 1] = 1000;
        edges[beat + h + 1] = 1000;
        // A window one frame too narrow would lose one of the two extremes and measure 100 or 150.
        // With h = 0 both lines write the beat's own frame, the second value stays, and a window
        // of one frame measures 0.
        edges[beat - h] = 100;
        edges[beat + h] = -150;
        // The step lies on the beat itself, so signal 1 measures 40 - 7 = 33 wherever the window
        // is wider than one frame.
        step[beat] = 40;
    }
    TempDir dir;
    // The count, first frame and spacing must match the loop above, or the windows would not lie
    // on the marks.
    Bytes beats = test::beatsEvery(300, 50, 100);
    auto header = openRecord(dir, {"rec", c.frequency, c.format, {{edges}, {step}}}, &beats);
    ASSERT_TRUE(header);
    EXPECT_EQ(amplitudesOf(header.get()), c.expected);
}

// All 300 slots of a signal hold the same amplitude, so trimming changes nothing and the expected
// values are those of a single beat. At 19 Hz the half window is 0 frames and both signals measure
// 0.
INSTANTIATE_TEST_SUITE_P(Frequencies, PeakToPeakWindow,
                         testing::Values(WindowCase{360, 16, {250, 33}},  // 37 frames
                                         WindowCase{360, 212, {250, 33}},
                                         WindowCase{250, 16, {250, 33}},  // 25 frames
                                         WindowCase{500, 212, {250, 33}},
                                         WindowCase{19, 16, {0, 0}}));    // a single frame

// Measured beats of amplitude 10 alternate with passed-over codes whose
// beats would measure 1000; a 301st measured beat would measure 1000 too.
TEST(PeakToPeak, MeasuresOnlySelectedCodesAndAtMost300Beats) {
    const std::vector<int> measured = {1, 2, 3, 4, 7, 8, 9, 11, 12, 13, 25, 34, 35, 38};
    // Gathered through isMeasuredBeat, so the list follows the library's own selection: the 45
    // codes from 0 to 58 that are not measured. The loop below cycles through both lists, and its
    // 300 rounds use every code of each several times.
    std::vector<int> passedOver;
    for (int code = 0; code <= 58; ++code) {
        if (!isMeasuredBeat(static_cast<uint8_t>(code))) passedOver.push_back(code);
    }
    const int32_t frames = 602 * 100;
    Samples samples(frames, 0);
    test::Words words;
    int32_t time = 50;
    // Measured beats stand at 50, 250 and so on up to 59850, each followed 100 frames later by a
    // passed-over code. At 360 Hz a window reaches 18 frames from its beat, so the 1000 of one
    // never enters the window of the other.
    for (int j = 0; j < 300; ++j, time += 200) {
        words.at(measured[j % measured.size()], time);
        samples[time] = 10;
        words.at(passedOver[j % passedOver.size()], time + 100);
        samples[time + 100] = 1000;
    }
    // After the loop time is 60050, still far enough inside the 60200 frames for a whole window,
    // so only the limit of 300 beats can keep this one from being measured.
    words.at(1, time);
    samples[time] = 1000;
    Bytes beats = words.end().bytes();

    TempDir dir;
    auto header = openRecord(dir, {"rec", 360, 16, {{samples}}}, &beats);
    ASSERT_TRUE(header);
    EXPECT_EQ(amplitudesOf(header.get()), std::vector<double>{10});
    // The walk stopped at the 300th measured beat: the annotation after it
    // is the next to be read.
    AnnotationRecord next;
    ASSERT_EQ(TAVONextAnnotation(header.get(), &next), 1);
    // The 300th measured beat is at 59850 and time is 60050, so the next annotation is the
    // passed-over code at 59950. Reading further than needed would show here.
    EXPECT_EQ(next.time, time - 100);
}

TEST(PeakToPeak, UnfilledSlotsAreZerosInTheMean) {
    struct Case {
        int32_t beats;
        double expected;
    };
    // Beat j has the amplitude j + 1.
    for (Case c : {Case{0, 0}, Case{100, 13.53703}, Case{300, 150.5}}) {
        Samples samples(300 * 100 + 100, 0);
        std::vector<double> amplitudes;
        for (int32_t j = 0; j < c.beats; ++j) {
            samples[50 + 100 * j] = j + 1;
            amplitudes.push_back(j + 1);
        }
        TempDir dir;
        Bytes beats = test::beatsEvery(c.beats, 50, 100);
        auto header = openRecord(dir, {"rec", 360, 16, {{samples}}}, &beats);
        ASSERT_TRUE(header);
        EXPECT_EQ(amplitudesOf(header.get()), std::vector<double>{c.expected}) << c.beats << " beats";
        // Checks the literal against the test helper as well, so that the two statements of the
        // expected mean cannot drift apart.
        EXPECT_EQ(c.expected, test::expectedTrimmedMean(amplitudes));
    }
}

// A beat whose window cannot be placed is passed over and the walk goes on:
// 100 beats of amplitude 10 follow it. Frame 3 holds a spike of 1000, which
// only a window at the record's start would see.
TEST(PeakToPeak, PassesOverBeatsWhoseWindowCannotBePlaced) {
    // The last of the 100 ordinary beats is at frame 10000, so its window fits into the 10200
    // frames, and the first, at frame 100, starts its window at 82, clear of the spike at frame 3.
    const int32_t frames = 100 * 100 + 200;
    struct Case {
        const char* what;
        int32_t time;
        double expected;
    };
    const double without = test::expectedTrimmedMean(std::vector<double>(100, 10));
    // One more beat of 1000 changes the mean although the trim removes the 1000 itself: it takes
    // one of the 15 highest places, so 86 tens stay instead of 85, and 860 / 270 is cut to
    // 3.18518.
    std::vector<double> with(100, 10);
    with.push_back(1000);
    // The half window is 18 frames at 360 Hz. A beat at 5 would start its window at -13 and is
    // passed over; a beat at 18 starts it at 0, the earliest that fits, and sees the spike.
    const Case cases[] = {
        {"before the record's start", 5, without},
        {"beyond the record's end", frames + 100, without},
        {"whose window starts at frame 0", 18, test::expectedTrimmedMean(with)},
    };
    // Pins the helper to a number worked by hand: 85 tens over 270 slots make 3.148148, cut after
    // the fifth decimal.
    EXPECT_EQ(without, 3.14814);
    for (const Case& c : cases) {
        Samples samples(frames, 0);
        samples[3] = 1000;
        test::Words words;
        // The beat under test comes first in the file, so the 100 beats behind it count only if
        // the walk goes on past it. In the second case the times then step back from 10300 to 100.
        words.at(1, c.time);
        for (int32_t j = 0; j < 100; ++j) {
            words.at(1, 100 + 100 * j);
            samples[100 + 100 * j] = 10;
        }
        Bytes beats = words.end().bytes();
        TempDir dir;
        auto header = openRecord(dir, {"rec", 360, 16, {{samples}}}, &beats);
        ASSERT_TRUE(header);
        EXPECT_EQ(amplitudesOf(header.get()), std::vector<double>{c.expected}) << c.what;
    }
}

// Window w of signal 0 has the RMS amplitude w + 1; signal 1 is constant;
// signal 2 alternates 0 and 1, whose deviations from the mean 0.5 are
// truncated to 0 before squaring.
struct RmsCase {
    int32_t windows;
    int32_t extraFrames;
    int32_t format;
    // Expected for signal 0; the other two signals measure 0 in every case.
    double expected;
};

void PrintTo(const RmsCase& c, std::ostream* os) {
    *os << c.windows << " windows and " << c.extraFrames << " frames, format " << c.format;
}

class WindowRms : public testing::TestWithParam<RmsCase> {};

TEST_P(WindowRms, FillsOneSlotPerWholeWindow) {
    const RmsCase& c = GetParam();
    // A window is 360 frames whatever the sampling frequency. The record below declares 250 Hz, so
    // a window derived from the frequency would give other amplitudes.
    const int32_t frames = c.windows * 360 + c.extraFrames;
    Samples rising(frames), constant(frames, 42), halves(frames);
    for (int32_t k = 0; k < frames; ++k) {
        int32_t amplitude = k / 360 + 1;
        // Half of each window is +a and half -a, so its mean is 0 and its RMS is exactly a. A
        // window that started at another frame would mix two amplitudes.
        rising[k] = k % 360 < 180 ? amplitude : -amplitude;
        halves[k] = k % 2;
    }
    TempDir dir;
    // No annotations are passed, which is what selects the RMS method.
    auto header = openRecord(dir, {"rec", 250, c.format, {{rising}, {constant}, {halves}}});
    ASSERT_TRUE(header);
    EXPECT_EQ(amplitudesOf(header.get()), (std::vector<double>{c.expected, 0, 0}));
}

// Unfilled slots count as zeros. With 200 windows trimming leaves 85 zeros and 1 to 185, 17205 /
// 270 = 63.72222. With 10 windows all ten amplitudes are among the 15 highest and are cut, so the
// mean is 0.
INSTANTIATE_TEST_SUITE_P(Lengths, WindowRms,
                         testing::Values(RmsCase{300, 0, 16, 150.5},      // slots 1 to 300
                                         RmsCase{320, 0, 212, 150.5},     // no more than 300 windows
                                         RmsCase{200, 0, 16, 63.72222},   // 85 zeros and 1 to 185
                                         RmsCase{200, 359, 212, 63.72222},  // a partial window ends it
                                         RmsCase{10, 0, 16, 0}));

// The RMS method as its steps read, one frame per request: both passes of
// every window from the file.
void referenceWindowRms(RecordHeader* header, MeasurementSlots& slots) {
    // Each window is read twice, first for its mean and then, after a seek back, for the squared
    // deviations from it. One-frame requests keep the steps plain enough to serve as the yardstick
    // for the library's method.
    const FormatDriver& driver = *getFormatDriver(header);
    const int32_t n = header->signalCount;
    std::vector<int32_t> first(n), frame(n);
    std::vector<double> mean(n), squares(n);
    for (int32_t w = 0; w < kSlotsPerSignal; ++w) {
        // A first pass that runs out of frames ends the whole method and leaves this slot and the
        // later ones untouched. The frames it did read stay consumed, which is part of the
        // position compared afterwards.
        if (driver.readTruncatedMeans(header, first.data(), 1) != 1) return;
        std::copy(first.begin(), first.end(), mean.begin());
        for (int32_t j = 1; j < kRmsWindowFrames; ++j) {
            if (driver.readTruncatedMeans(header, frame.data(), 1) != 1) return;
            for (int32_t i = 0; i < n; ++i) mean[i] += frame[i];
        }
        // The seek counts from the record's start, not from where the first pass began. If the
        // file stood at frame 77, window 0 sums frames 77 to 436 and then squares frames 0 to 359;
        // from window 1 on both passes cover the same frames.
        if (!seekSamples(driver, header, w * kRmsWindowFrames)) return;
        if (driver.readTruncatedMeans(header, frame.data(), 1) != 1) return;
        for (int32_t i = 0; i < n; ++i) {
            // The sum becomes the mean, shifted by the difference between the first frame of the
            // second pass and that of the first. The shift is 0 when both passes start at the same
            // frame, and matters only when the file did not stand at the window's start.
            mean[i] = mean[i] / kRmsWindowFrames + frame[i] - first[i];
            // The cast drops the fraction towards zero before squaring, so a deviation of -2.7
            // counts as 4. Squaring the exact deviation would give different slots.
            double d = static_cast<int32_t>(frame[i] - mean[i]);
            squares[i] = d * d;
        }
        for (int32_t j = 1; j < kRmsWindowFrames; ++j) {
            // A second pass that ends early, unlike the first, still fills the slot below: with
            // the squares gathered so far, divided by the full window length.
            if (driver.readTruncatedMeans(header, frame.data(), 1) != 1) break;
            for (int32_t i = 0; i < n; ++i) {
                double d = static_cast<int32_t>(frame[i] - mean[i]);
                squares[i] += d * d;
            }
        }
        for (int32_t i = 0; i < n; ++i) slots.of(i)[w] = std::sqrt(squares[i] / kRmsWindowFrames);
    }
}

// Where a header's signal file stands: byte position and format-212 state.
struct Place {
    // Format 212 packs two samples into three bytes, so after an odd number of samples one decoded
    // sample waits in the header. The byte position alone would not tell such a place from its
    // neighbour.
    long position;
    uint16_t pendingSample;
    uint8_t hasPendingSample;
    bool operator==(const Place& o) const {
        // The pending sample is compared even when the flag says there is none, so the value left
        // behind has to agree too.
        return position == o.position && pendingSample == o.pendingSample && hasPendingSample == o.hasPendingSample;
    }
};

Place placeOf(RecordHeader* header) {
    // ftell gives the logical position, whatever the stream has buffered ahead, so readers that
    // ask for blocks of different sizes still compare equal at the same place.
    return {std::ftell(streamOf(header->signalFile)), header->pendingSample, header->hasPendingSample};
}

struct RmsPassCase {
    const char* what;
    int32_t format;
    int32_t signals;
    int32_t frames;
    int32_t declaredFrames;  // -1: the data length
    int32_t startFrame;      // where the file stands when the method begins
};

void PrintTo(const RmsPassCase& c, std::ostream* os) { *os << c.what; }

class WindowRmsPasses : public testing::TestWithParam<RmsPassCase> {};

// The slots, the position and the format-212 state that the method leaves
// are those of reading both passes frame by frame.
TEST_P(WindowRmsPasses, MatchReadingFrameByFrame) {
    // No expected numbers are listed: two headers open the same record, the library measures one
    // and the frame-by-frame reference the other, and the results must agree.
    const RmsPassCase& c = GetParam();
    RecordDef record{"rec", 360, c.format, {}, c.declaredFrames};
    for (int32_t i = 0; i < c.signals; ++i) {
        Samples samples(c.frames);
        for (int32_t k = 0; k < c.frames; ++k) {
            // The unsigned product wraps without undefined behaviour and gives repeatable
            // scattered values from -900 to 899, with a different shift for each signal. The
            // second term moves the mean from window to window, by at most 6 * 40 * 3 = 720, so
            // samples stay at or below 1619 and fit format 212's 12 bits.
            samples[k] = static_cast<int32_t>((static_cast<uint32_t>(k) * 2654435761u >> (9 + i)) % 1800) - 900 +
                         (k / 360 % 7) * 40 * (i + 1);
        }
        record.signals.push_back({samples});
    }
    TempDir dir;
    auto ours = openRecord(dir, record);
    HeaderPtr theirs(TAVOReadHeader(dir.file("rec.hea").c_str()));
    ASSERT_TRUE(ours && theirs && TAVOLoadSignal(dir.str().c_str(), theirs.get()));
    const FormatDriver& driver = *getFormatDriver(ours.get());
    std::vector<int32_t> skipped(static_cast<std::size_t>(c.signals));
    // Both headers are moved by the same reads, so they start alike. In the case of 33 frames of
    // three signals 99 samples are read, an odd number, and a format-212 sample is pending when
    // the method begins.
    for (int32_t k = 0; k < c.startFrame; ++k) {
        driver.readTruncatedMeans(ours.get(), skipped.data(), 1);
        driver.readTruncatedMeans(theirs.get(), skipped.data(), 1);
    }
    MeasurementSlots measured(c.signals), expected(c.signals);
    measureWindowRms(ours.get(), measured);
    referenceWindowRms(theirs.get(), expected);
    for (int32_t i = 0; i < c.signals; ++i) {
        // Compares all 300 slots of the signal, filled or not, and exactly: a faster way to the
        // same RMS that rounds differently would fail here.
        EXPECT_EQ(std::vector<double>(measured.of(i), measured.of(i) + kSlotsPerSignal),
                  std::vector<double>(expected.of(i), expected.of(i) + kSlotsPerSignal))
            << "signal " << i;
    }
    EXPECT_TRUE(placeOf(ours.get()) == placeOf(theirs.get()));
}

// The lengths are chosen around the window of 360 frames: 17 or 200 frames left over, a declared
// length that ends 9 frames into a window, a file of 300 frames that holds no whole window, and
// starts away from frame 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WindowRmsPasses,
    testing::Values(RmsPassCase{"a whole record from its start", 212, 2, 300 * 360 + 17, -1, 0},
                    RmsPassCase{"started inside the first window", 16, 2, 120 * 360, -1, 77},
                    RmsPassCase{"started at an odd sample of format 212", 212, 3, 80 * 360 + 5, -1, 33},
                    RmsPassCase{"declared shorter than the file", 212, 2, 60 * 360, 20 * 360 + 9, 0},
                    RmsPassCase{"declared with no frames", 16, 1, 30 * 360, 0, 0},
                    RmsPassCase{"a file that ends inside a window", 212, 1, 40 * 360 + 200, -1, 0},
                    RmsPassCase{"a file shorter than one window", 16, 3, 300, -1, 0}));

// ---- The exports ---------------------------------------------------------

// 108000 frames: RMS amplitudes 7 and 3, peak-to-peak amplitudes 14 and 6.
RecordDef squareRecord(const std::string& name) {
    // 108000 frames are exactly 300 windows, so no slot stays 0 and the trimmed mean equals the
    // amplitude of a single window. The two methods give different values for each signal, so a
    // result also tells which method ran.
    return {name, 360, 212, {{test::alternating(108000, 0, 7)}, {test::alternating(108000, 100, 3)}}};
}

TEST(SignalAmplitude, RefusesHeadersItCannotRead) {
    TempDir dir;
    test::writeRecord(dir, squareRecord("rec"));
    // This header names the data file of the valid record, so the signal file opens and the
    // refusal has to come from the format.
    test::writeText(dir.file("f80.hea"), "f80 1 360 10\nrec.dat 80\n");
    // The marker must differ from every count under test, and -1 is one of those, so the lowest
    // 32-bit value stands for leaving the header as it was read.
    constexpr int32_t kAsRead = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* what;
        std::string headerFile;
        bool load;
        int32_t signalCount;  // replaces the header's unless kAsRead
    };
    const Case cases[] = {
        {"without a signal file", "rec.hea", false, kAsRead},
        {"format 80", "f80.hea", true, kAsRead},
        {"no signals", "rec.hea", true, 0},
        {"more signals than a header holds", "rec.hea", true, 37},
        {"a negative signal count", "rec.hea", true, -1},
    };
    for (const Case& c : cases) {
        // The header is read afresh for each case because the case may overwrite its signal count.
        HeaderPtr header(TAVOReadHeader(dir.file(c.headerFile).c_str()));
        ASSERT_TRUE(header);
        if (c.load) {
            ASSERT_EQ(TAVOLoadSignal(dir.str().c_str(), header.get()), 1);
        }
        // Changed after the load, which must succeed with the real count, so that the measurement
        // itself meets the bad count.
        if (c.signalCount != kAsRead) header->signalCount = c.signalCount;
        // Starts at -1 to prove that a refusal writes 0 rather than leaving the caller's value.
        int32_t count = -1;
        EXPECT_EQ(TAVOSignalAmplitude(header.get(), &count), nullptr) << c.what;
        EXPECT_EQ(count, 0) << c.what;
    }
    int32_t count = -1;
    EXPECT_EQ(TAVOSignalAmplitude(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(TAVOSignalAmplitude(nullptr, nullptr), nullptr);
    TAVOMemFree(nullptr);
}

TEST(SignalAmplitude, LeavesTheHostsRecordOpenAndTakesANullCount) {
    TempDir dir;
    auto header = openRecord(dir, squareRecord("rec"));
    ASSERT_TRUE(header);
    double* values = TAVOSignalAmplitude(header.get(), nullptr);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[1], 3);
    TAVOMemFree(values);
    // The measurement moved through the file, so the host seeks back before it reads. That the
    // seek and the read succeed shows that the record was not closed.
    ASSERT_EQ(TAVOSeek(header.get(), 0), 1);
    double frame[2];
    ASSERT_EQ(TAVONextSample(header.get(), frame, 1), 1);
    // The first stored sample is 7, and at 200 units per millivolt it reads back as 0.035.
    EXPECT_DOUBLE_EQ(frame[0], 7 / 200.0);
}

TEST(SignalAmplitudeEx, FindsTheHeaderWhateverThePathsExtension) {
    TempDir dir;
    test::writeRecord(dir, squareRecord("rec"));
    for (const char* name : {"rec", "rec.hea", "rec.dat"}) {
        EXPECT_EQ(amplitudesAt(dir.file(name)), (std::vector<double>{7, 3})) << name;
    }
}

TEST(SignalAmplitudeEx, TakesTheAnnotationsOfTheDeclaredRecordName) {
    TempDir dir;
    test::writeRecord(dir, squareRecord("other"));
    // Only the header is renamed. Its text still declares the record as other, so the annotations
    // must come from other.atr although the path says 100.
    std::filesystem::rename(dir.file("other.hea"), dir.file("100.hea"));
    test::writeFile(dir.file("other.atr"), test::beatsEvery(300, 100, 300));
    // 14 and 6 are the peak-to-peak values, so the beats were found; without them the result would
    // be 7 and 3, as it is below.
    EXPECT_EQ(amplitudesAt(dir.file("100")), (std::vector<double>{14, 6}));
    // An empty annotation file cannot be loaded: the RMS method runs.
    test::writeFile(dir.file("other.atr"), {});
    EXPECT_EQ(amplitudesAt(dir.file("100")), (std::vector<double>{7, 3}));
}

TEST(SignalAmplitudeEx, OpensAPathWithNoDirectoryInTheCurrentOne) {
    TempDir dir;
    test::writeRecord(dir, squareRecord("rec"));
    // Declared after dir and therefore destroyed before it.
    test::CurrentDirectory here(dir.path());
    EXPECT_EQ(amplitudesAt("rec"), (std::vector<double>{7, 3}));
}

TEST(SignalAmplitudeEx, RefusesRecordsItCannotOpenOrRead) {
    TempDir dir;
    // The three names fail at successive stages: no header file, a header whose data file is
    // absent, and a record whose files are both there but whose format is refused.
    test::writeText(dir.file("nodata.hea"), "nodata 1 360 10\nnodata.dat 16\n");
    test::writeText(dir.file("f80.hea"), "f80 1 360 1\nf80.dat 80\n");
    test::writeFile(dir.file("f80.dat"), {1, 2});
    for (const char* name : {"missing", "nodata", "f80"}) {
        int32_t count = -1;
        EXPECT_EQ(TAVOSignalAmplitudeEx(dir.file(name).c_str(), &count), nullptr) << name;
        EXPECT_EQ(count, 0) << name;
    }
    int32_t count = -1;
    EXPECT_EQ(TAVOSignalAmplitudeEx(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
}

// ---- The report ------------------------------------------------------------

TAVOAmplitudeReport reportAt(const std::string& path) {
    TAVOAmplitudeReport report;
    // Fills the report with a pattern first, so a field that the call leaves unwritten shows up as
    // a wrong value instead of a chance zero.
    std::memset(&report, 0x5A, sizeof report);
    EXPECT_EQ(TAVOMeasureAmplitudesEx(path.c_str(), &report), 1) << path << ": " << TAVOLastError();
    // A success must also leave the last error empty, so that a host cannot mistake an older
    // reason for a new one.
    EXPECT_STREQ(TAVOLastError(), "");
    return report;
}

// What the report counts, on records where hosts had to guess: a first
// beat within the half window of frame 0, beats past the declared length,
// codes that are not measured, and records shorter than 300 windows.
TEST(AmplitudeReport, CountsTheSlotsMeasuredAndTheBeatsPassedOver) {
    struct Case {
        const char* what;
        int32_t frames;
        std::vector<std::pair<int, int32_t>> annotations;  // code, time
        int32_t method;
        int32_t measured;
        int32_t passedOver;
        int32_t otherCodes;
        int32_t walked;  // annotations read: the walk stops at the 300th beat measured
    };
    // Builds count annotations at first, first + spacing and so on, with code 1, a measured beat,
    // unless another code is given.
    auto every = [](int32_t count, int32_t first, int32_t spacing, int code = 1) {
        std::vector<std::pair<int, int32_t>> list;
        for (int32_t j = 0; j < count; ++j) list.push_back({code, first + j * spacing});
        return list;
    };
    auto join = [](std::vector<std::pair<int, int32_t>> a, const std::vector<std::pair<int, int32_t>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // In the beat cases walked is the sum of the measured, passed-over and other codes: 300 + 1 +
    // 0 = 301, 60 + 840 = 900, 150. Annotations without a single measurable beat still select the
    // beat method, which then reports 0 measured instead of turning to RMS.
    const Case cases[] = {
        // 18 frames of half window at 360 Hz: the beat at frame 5 is passed
        // over, the 300 after it are measured.
        {"first beat at frame 5", 320 * 360, join({{1, 5}}, every(300, 100, 360)), TAVO_METHOD_BEATS, 300, 1, 0, 301},
        {"first beat at frame 18", 320 * 360, join({{1, 18}}, every(300, 100, 360)), TAVO_METHOD_BEATS, 300, 0, 0,
         300},
        // One minute declared, beats for 15: 60 in the record, 840 beyond.
        {"beats past the declared length", 60 * 360, every(900, 180, 360), TAVO_METHOD_BEATS, 60, 840, 0,
         900},
        // Codes 5 and 28 are read and not measured.
        {"codes not measured", 120 * 360, join(every(100, 100, 360, 5), every(50, 280, 360, 28)), TAVO_METHOD_BEATS,
         0, 0, 150, 150},
        {"200 RMS windows", 200 * 360 + 359, {}, TAVO_METHOD_RMS, 200, 0, 0, 0},
        {"more than 300 RMS windows", 310 * 360, {}, TAVO_METHOD_RMS, 300, 0, 0, 0},
        {"shorter than one window", 359, {}, TAVO_METHOD_RMS, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::pair<int, int32_t>> annotations = c.annotations;
        // Joined lists can interleave, as codes 5 and 28 do, so they are put in time order before
        // they are encoded.
        std::sort(annotations.begin(), annotations.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        test::writeRecord(dir, {"rec", 360, 212, {{test::alternating(c.frames, 0, 7)}, {test::alternating(c.frames, 9, 3)}}});
        // For an empty list no file is written at all, and the missing file is what selects RMS.
        if (!annotations.empty()) {
            test::Words words;
            for (const auto& [code, time] : annotations) words.at(code, time);
            test::writeFile(dir.file("rec.atr"), words.end().bytes());
        }
        const TAVOAmplitudeReport report = reportAt(dir.file("rec"));
        EXPECT_EQ(report.signalCount, 2) << c.what;
        EXPECT_EQ(report.method, c.method) << c.what;
        EXPECT_EQ(report.annotations, c.walked) << c.what;
        EXPECT_EQ(report.otherCodes, c.otherCodes) << c.what;
        // The same record is measured again through the amplitude export, which ties the two
        // exports to the same values.
        const std::vector<double> amplitudes = amplitudesAt(dir.file("rec"));
        ASSERT_EQ(amplitudes.size(), 2u) << c.what;
        for (int i = 0; i < 2; ++i) {
            const TAVOSignalMeasure& signal = report.signals[i];
            EXPECT_EQ(test::copied(signal.amplitude), amplitudes[i]) << c.what;
            EXPECT_EQ(signal.method, c.method) << c.what;
            // The slot count is fixed at 300; how many of them hold a measurement is told by
            // measured alone.
            EXPECT_EQ(signal.slots, 300) << c.what;
            EXPECT_EQ(signal.measured, c.measured) << c.what;
            EXPECT_EQ(signal.passedOver, c.passedOver) << c.what;
        }
        // Slots beyond the signals stay zero.
        EXPECT_EQ(report.signals[2].slots, 0) << c.what;
        // The amplitudes are the trimmed mean of what was measured.
        const double full = c.method == TAVO_METHOD_BEATS ? 14 : 7;
        EXPECT_EQ(amplitudes[0], test::expectedTrimmedMean(std::vector<double>(c.measured, full))) << c.what;
    }
}

// The open record's report is the path's, and the host's own walk of the
// process-wide annotation stream stays where it was.
TEST(AmplitudeReport, MeasuresAnOpenRecordWithoutMovingTheHostsWalk) {
    TempDir dir;
    test::writeRecord(dir, squareRecord("rec"));
    Bytes beats = test::beatsEvery(300, 100, 300);
    test::writeFile(dir.file("rec.atr"), beats);
    HeaderPtr header = test::openRecord(dir, "rec");
    // A second header on the same record plays the host that is in the middle of its own walk
    // while the first is measured.
    HeaderPtr other = test::openRecord(dir, "rec");
    ASSERT_TRUE(header && other);
    ASSERT_EQ(TAVOLoadAnnotation(dir.file("rec.atr").c_str(), header.get()), 1);
    ASSERT_EQ(TAVOLoadAnnotation(dir.file("rec.atr").c_str(), other.get()), 1);
    AnnotationRecord first;
    // Reads the annotation at frame 100. Two measurements follow, one of the open header and one
    // by path, before the walk is taken up again.
    ASSERT_EQ(TAVONextAnnotation(other.get(), &first), 1);
    TAVOAmplitudeReport report;
    ASSERT_EQ(TAVOMeasureAmplitudes(header.get(), &report), 1) << TAVOLastError();
    const TAVOAmplitudeReport byPath = reportAt(dir.file("rec"));
    // Compares the whole structure byte by byte, padding included. reportAt filled its report with
    // a pattern beforehand, so equality also needs every byte to be written.
    EXPECT_EQ(std::memcmp(&report, &byPath, sizeof report), 0);
    EXPECT_EQ(test::copied(report.signals[0].amplitude), 14);
    EXPECT_EQ(report.signals[1].measured, 300);
    // The walk of the other header goes on with its second annotation.
    AnnotationRecord second;
    ASSERT_EQ(TAVONextAnnotation(other.get(), &second), 1);
    // 100 + 300: the second annotation, neither skipped nor read again.
    EXPECT_EQ(second.time, 400);
}

// Every refusal gives 0, a zeroed report and a reason that names the file.
TEST(AmplitudeReport, RefusesWithAReason) {
    TempDir dir;
    test::writeText(dir.file("nodata.hea"), "nodata 1 360 10\nnodata.dat 16\n");
    test::writeText(dir.file("f80.hea"), "f80 1 360 1\nf80.dat 80\n");
    test::writeFile(dir.file("f80.dat"), {1, 2});
    struct Case {
        std::string path;
        std::string reason;  // a part of the reason
    };
    // The reason names the file at which opening stopped, the header or the data file; for an
    // unreadable format it names the format.
    const Case cases[] = {
        {dir.file("missing"), dir.file("missing.hea")},
        {dir.file("nodata"), dir.file("nodata.dat")},
        {dir.file("f80"), "format 80"},
    };
    for (const Case& c : cases) {
        TAVOAmplitudeReport report;
        std::memset(&report, 0x5A, sizeof report);
        EXPECT_EQ(TAVOMeasureAmplitudesEx(c.path.c_str(), &report), 0) << c.path;
        EXPECT_EQ(report.signalCount, 0) << c.path;
        EXPECT_EQ(test::copied(report.signals[0].amplitude), 0) << c.path;
        EXPECT_NE(std::string(TAVOLastError()).find(c.reason), std::string::npos) << TAVOLastError();
        EXPECT_EQ(TAVOSignalAmplitudeEx(c.path.c_str(), nullptr), nullptr) << c.path;
        EXPECT_NE(std::string(TAVOLastError()).find(c.reason), std::string::npos) << TAVOLastError();
    }
    TAVOAmplitudeReport report;
    EXPECT_EQ(TAVOMeasureAmplitudesEx(nullptr, &report), 0);
    EXPECT_STRNE(TAVOLastError(), "");
    EXPECT_EQ(TAVOMeasureAmplitudes(nullptr, &report), 0);
    EXPECT_STRNE(TAVOLastError(), "");
    // A valid record, so that the null report is the only cause of the refusal that follows.
    test::writeRecord(dir, squareRecord("rec"));
    EXPECT_EQ(TAVOMeasureAmplitudesEx(dir.file("rec").c_str(), nullptr), 0);
    EXPECT_STRNE(TAVOLastError(), "");
    // Read without loading its signal, so the header itself is valid and the reason has to give
    // the record's name and the signal file that is not open.
    HeaderPtr closed(TAVOReadHeader(dir.file("rec.hea").c_str()));
    ASSERT_TRUE(closed);
    EXPECT_EQ(TAVOMeasureAmplitudes(closed.get(), &report), 0);
    EXPECT_NE(std::string(TAVOLastError()).find("rec: no signal file is open"), std::string::npos)
        << TAVOLastError();
}

// An annotation file that is there but cannot be opened or read fails the
// measurement by path rather than measuring by RMS in its place; a missing
// or empty one selects RMS.
TEST(AmplitudeReport, AnAnnotationFileThatCannotBeReadFails) {
    TempDir dir;
    test::writeRecord(dir, squareRecord("rec"));
    const std::string atr = dir.file("rec.atr");
    EXPECT_EQ(amplitudesAt(dir.file("rec")), (std::vector<double>{7, 3}));  // missing
    test::writeFile(atr, {});
    EXPECT_EQ(amplitudesAt(dir.file("rec")), (std::vector<double>{7, 3}));  // empty
    std::filesystem::remove(atr);
    // A directory under the annotation file's name exists and yet cannot be read as a file, on any
    // account and without touching permissions.
    std::filesystem::create_directory(atr);
    auto refused = [&](const char* what) {
        int32_t count = -1;
        EXPECT_EQ(TAVOSignalAmplitudeEx(dir.file("rec").c_str(), &count), nullptr) << what;
        EXPECT_EQ(count, 0) << what;
        // Position 0: the message must begin with the path and a colon, not just contain the path.
        EXPECT_EQ(std::string(TAVOLastError()).find(atr + ": "), 0u) << TAVOLastError();
        TAVOAmplitudeReport report;
        EXPECT_EQ(TAVOMeasureAmplitudesEx(dir.file("rec").c_str(), &report), 0) << what;
        EXPECT_NE(std::string(TAVOLastError()).find(atr), std::string::npos) << TAVOLastError();
    };
    refused("a directory");
    std::filesystem::remove(atr);
    test::writeFile(atr, test::beatsEvery(300, 100, 300));
    // Some processes, such as those of a superuser, read files whatever their permission bits say.
    // The remaining checks would fail there for no fault of the library, so the test stops here as
    // skipped.
    if (!test::PermissionsBind::hold()) GTEST_SKIP() << "permission bits do not bind this process";
    test::setReadable(atr, false);
    {
        test::PermissionsBind bind;
        refused("no read permission");
    }
    // With the permission back the same file measures by beats, which shows that its contents were
    // sound and that the permission alone caused the refusal.
    test::setReadable(atr, true);
    EXPECT_EQ(amplitudesAt(dir.file("rec")), (std::vector<double>{14, 6}));
}

}  // namespace
}  // namespace tavo
