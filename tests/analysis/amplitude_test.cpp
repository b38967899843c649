// Amplitude measurement: the beat-class table, the peak-to-peak and RMS
// methods on records whose amplitudes are known, the trimmed mean, and the
// two exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "analysis/amplitude.h"
#include "analysis/beat_classes.h"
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
    test::writeRecord(dir, record);
    HeaderPtr header = test::openRecord(dir, record.name);
    if (!header) return nullptr;
    // Without beats the header has no annotations loaded, and the amplitude export then measures
    // by RMS windows instead of peak to peak. A failed load returns null, which the callers'
    // ASSERT_TRUE turns into a test failure.
    if (beats != nullptr) {
        test::writeFile(dir.file(record.name + ".atr"), *beats);
        if (!TAVOLoadAnnotation(dir.file(record.name + ".atr").c_str(), header.get())) return nullptr;
    }
    return header;
}

// The amplitudes of an open record through the export.
std::vector<double> amplitudesOf(RecordHeader* header) {
    // The values are copied out before TAVOMemFree releases the export's array. A refused record
    // gives a null pointer and so an empty vector, which no expected result here equals.
    int32_t count = -1;
    double* values = TAVOSignalAmplitude(header, &count);
    std::vector<double> result;
    if (values != nullptr) result.assign(values, values + count);
    TAVOMemFree(values);
    return result;
}

// Same as amplitudesOf, but the export opens the record itself from a path, so the choice of
// header and annotation file is under test too.
std::vector<double> amplitudesAt(const std::string& path) {
    int32_t count = -1;
    double* values = TAVOSignalAmplitudeEx(path.c_str(), &count);
    std::vector<double> result;
    if (values != nullptr) result.assign(values, values + count);
    TAVOMemFree(values);
    return result;
}

TEST(BeatClasses, SelectsExactlyTheListedCodes) {
    // These 14 codes must have class 1 in the table. otherClasses lists the remaining nonzero
    // entries as code and class, so 10, 31 and 41 share class 5 with code 5. A code in neither
    // list must have class 0.
    const std::set<int> measured = {1, 2, 3, 4, 7, 8, 9, 11, 12, 13, 25, 34, 35, 38};
    const std::vector<std::pair<int, int>> otherClasses = {{5, 5}, {6, 6}, {10, 5}, {30, 30}, {31, 5}, {41, 5}};
    for (int code = 0; code < kBeatClassCount; ++code) {
        int expected = measured.count(code) ? 1 : 0;
        for (auto [c, cls] : otherClasses) {
            if (c == code) expected = cls;
        }
        EXPECT_EQ(kBeatClasses[code], expected) << "code " << code;
    }
    // Every value of a uint8_t is tried, not just the table's codes, so that a code past the
    // table's end must also come out as not measured.
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(isMeasuredBeat(static_cast<uint8_t>(code)), measured.count(code) == 1) << "code " << code;
    }
}

TEST(TrimmedAmplitude, CutsAfterTheFifthDecimalAtEveryMagnitude) {
    struct Case {
        std::vector<double> slots;
        double expected;
    };
    // Descending order makes the sort matter. Of the 300 slots the 15 lowest and 15 highest are
    // dropped, and the 270 left, 16 to 285, have the mean (16 + 285) / 2 = 150.5.
    std::vector<double> descending;
    for (int k = 300; k >= 1; --k) descending.push_back(k);
    const Case cases[] = {
        {std::vector<double>(300, 12.3456789), 12.34567},
        {std::vector<double>(300, 0.000009), 0},
        {std::vector<double>(300, 3000000000.5), 3000000000.5},  // beyond 32 bits
        {descending, 150.5},                                     // sorted first: 16 to 285
    };
    for (const Case& c : cases) {
        // The function gets a copy to work on, so the case keeps its own order and its first slot
        // can still label a failure.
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
    std::vector<double> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// WindowCase; without it a failing case is shown as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.frequency << " Hz, format " << c.format; }

class PeakToPeakWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(PeakToPeakWindow, SpansTwoTwentiethsOfASecondAroundEachBeat) {
    const WindowCase& c = GetParam();
    // Integer division sets the half width, and the window has 2h + 1 frames: 360 Hz gives h = 18
    // and 37 frames, 250 Hz gives 12 and 25, and 19 Hz gives 0 and the beat's frame alone.
    const int32_t h = c.frequency / 20;
    const int32_t frames = 300 * 100 + 100;
    Samples edges(frames, 0), step(frames, 7);
    // Inside the window signal 0 spans 100 to -150, so 250, and signal 1 spans 7 to 40, so 33. A
    // window one frame too wide would take in 1000. At h = 0 the two edge writes hit the same
    // frame and -150 stays, so one frame has the amplitude 0. Beats are 100 frames apart, so even
    // the 500 Hz windows, 25 frames to each side, do not meet.
    for (int32_t j = 0; j < 300; ++j) {
        int32_t beat = 50 + 100 * j;
        edges[beat - h - 1] = 1000;
        edges[beat + h + 1] = 1000;
        edges[beat - h] = 100;
        edges[beat + h] = -150;
        step[beat] = 40;
    }
    TempDir dir;
    Bytes beats = test::beatsEvery(300, 50, 100);
    auto header = openRecord(dir, {"rec", c.frequency, c.format, {{edges}, {step}}}, &beats);
    ASSERT_TRUE(header);
    EXPECT_EQ(amplitudesOf(header.get()), c.expected);
}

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
    std::vector<int> passedOver;
    // 45 of the codes 0 to 58 are passed over; the loop below cycles through them, so each one
    // turns up at least six times among the 300.
    for (int code = 0; code <= 58; ++code) {
        if (!isMeasuredBeat(static_cast<uint8_t>(code))) passedOver.push_back(code);
    }
    const int32_t frames = 602 * 100;
    Samples samples(frames, 0);
    test::Words words;
    int32_t time = 50;
    // Each round puts a measured beat at time and a passed-over one 100 frames later. The loop
    // leaves time at 50 + 300 * 200 = 60050, the place of the 301st measured beat, still inside
    // the 60200 frames.
    for (int j = 0; j < 300; ++j, time += 200) {
        words.at(measured[j % measured.size()], time);
        samples[time] = 10;
        words.at(passedOver[j % passedOver.size()], time + 100);
        samples[time + 100] = 1000;
    }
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
    // This check sees what the mean cannot. One code measured by mistake would add six or seven
    // slots of 1000, all dropped among the 15 highest, but the 300 slots would fill sooner and the
    // walk would stop at an earlier annotation. The expected one is the passed-over beat at 60050
    // - 100 = 59950.
    ASSERT_EQ(TAVONextAnnotation(header.get(), &next), 1);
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
        // Checks the helper against the worked numbers too, since other tests here take their
        // expected values from it.
        EXPECT_EQ(c.expected, test::expectedTrimmedMean(amplitudes));
    }
}

// A beat whose window cannot be placed is passed over and the walk goes on:
// 100 beats of amplitude 10 follow it. Frame 3 holds a spike of 1000, which
// only a window at the record's start would see.
TEST(PeakToPeak, PassesOverBeatsWhoseWindowCannotBePlaced) {
    const int32_t frames = 100 * 100 + 200;
    struct Case {
        const char* what;
        int32_t time;
        double expected;
    };
    // 100 tens lose 15 to the trimming, and 850 / 270 is cut to 3.14814. With the spike's beat
    // added, 1000 is itself among the 15 dropped but one more ten stays: 860 / 270, or 3.18518. So
    // the difference shows whether the extra beat took a slot.
    const double without = test::expectedTrimmedMean(std::vector<double>(100, 10));
    std::vector<double> with(100, 10);
    with.push_back(1000);
    // At 360 Hz the window reaches 18 frames to each side. A beat at 5 would start at frame -13
    // and cannot be placed; one at 18 covers frames 0 to 36 and sees the spike at 3.
    const Case cases[] = {
        {"before the record's start", 5, without},
        {"beyond the record's end", frames + 100, without},
        {"whose window starts at frame 0", 18, test::expectedTrimmedMean(with)},
    };
    EXPECT_EQ(without, 3.14814);
    for (const Case& c : cases) {
        Samples samples(frames, 0);
        samples[3] = 1000;
        test::Words words;
        // The beat under test is written first, so the 100 good ones are reached only if the walk
        // continues past it. In the case beyond the end they also lie earlier in time than the
        // beat before them.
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
    // The frame count is windows * 360 + extraFrames, and expected is the amplitude of signal 0
    // alone; the other two signals must give 0.
    int32_t windows;
    int32_t extraFrames;
    int32_t format;
    double expected;
};

void PrintTo(const RmsCase& c, std::ostream* os) {
    *os << c.windows << " windows and " << c.extraFrames << " frames, format " << c.format;
}

class WindowRms : public testing::TestWithParam<RmsCase> {};

// The windows are 360 frames long whatever the sampling frequency, which is why the record is
// declared at 250 Hz. Slots without a whole window stay 0 and take part in the trimmed mean.
TEST_P(WindowRms, FillsOneSlotPerWholeWindow) {
    const RmsCase& c = GetParam();
    const int32_t frames = c.windows * 360 + c.extraFrames;
    Samples rising(frames), constant(frames, 42), halves(frames);
    for (int32_t k = 0; k < frames; ++k) {
        int32_t amplitude = k / 360 + 1;
        // Half of each window is +amplitude and half -amplitude, so the mean is 0 and the RMS is
        // the amplitude itself. With 200 windows, 85 zeros and 1 to 185 remain after trimming:
        // 17205 / 270 = 63.72222.
        rising[k] = k % 360 < 180 ? amplitude : -amplitude;
        halves[k] = k % 2;
    }
    TempDir dir;
    auto header = openRecord(dir, {"rec", 250, c.format, {{rising}, {constant}, {halves}}});
    ASSERT_TRUE(header);
    EXPECT_EQ(amplitudesOf(header.get()), (std::vector<double>{c.expected, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, WindowRms,
                         testing::Values(RmsCase{300, 0, 16, 150.5},      // slots 1 to 300
                                         RmsCase{320, 0, 212, 150.5},     // no more than 300 windows
                                         RmsCase{200, 0, 16, 63.72222},   // 85 zeros and 1 to 185
                                         RmsCase{200, 359, 212, 63.72222},  // a partial window ends it
                                         RmsCase{10, 0, 16, 0}));

// The RMS method as its steps read, one frame per request: both passes of
// every window from the file.
void referenceWindowRms(RecordHeader* header, MeasurementSlots& slots) {
    const FormatDriver& driver = *getFormatDriver(header);
    const int32_t n = header->signalCount;
    std::vector<int32_t> first(n), frame(n);
    std::vector<double> mean(n), squares(n);
    for (int32_t w = 0; w < kSlotsPerSignal; ++w) {
        // The window's first frame is kept apart, because the second pass compares its own first
        // frame with it. A read that fails during the first pass ends the method and leaves this
        // and the later slots untouched.
        if (driver.readTruncatedMeans(header, first.data(), 1) != 1) return;
        std::copy(first.begin(), first.end(), mean.begin());
        for (int32_t j = 1; j < kRmsWindowFrames; ++j) {
            if (driver.readTruncatedMeans(header, frame.data(), 1) != 1) return;
            for (int32_t i = 0; i < n; ++i) mean[i] += frame[i];
        }
        // The seek counts from the start of the record, not from where the method began. Started
        // at frame 77, the first window sums frames 77 to 436 but takes its squares over 0 to 359;
        // from the second window on both passes cover the same frames.
        if (!seekSamples(driver, header, w * kRmsWindowFrames)) return;
        if (driver.readTruncatedMeans(header, frame.data(), 1) != 1) return;
        for (int32_t i = 0; i < n; ++i) {
            // Shifts the mean by the difference between the two passes' first frames. This is 0
            // when both passes start at the same frame and matters only for a first window begun
            // elsewhere. Leaving it out would change that slot.
            mean[i] = mean[i] / kRmsWindowFrames + frame[i] - first[i];
            // The deviation is cut toward zero before squaring, so 0.5 counts as 0 and -1.7 as -1.
            double d = static_cast<int32_t>(frame[i] - mean[i]);
            squares[i] = d * d;
        }
        for (int32_t j = 1; j < kRmsWindowFrames; ++j) {
            // A failed read here breaks out instead of returning: the slot is still filled from
            // the squares so far, divided by the full window length.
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
    // The position alone is not enough: in format 212 two samples share three bytes, so two
    // readers may stand at the same byte and still differ in the sample they hand out next.
    long position;
    uint16_t pendingSample;
    uint8_t hasPendingSample;
    bool operator==(const Place& o) const {
        return position == o.position && pendingSample == o.pendingSample && hasPendingSample == o.hasPendingSample;
    }
};

Place placeOf(RecordHeader* header) {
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
    const RmsPassCase& c = GetParam();
    RecordDef record{"rec", 360, c.format, {}, c.declaredFrames};
    for (int32_t i = 0; i < c.signals; ++i) {
        Samples samples(c.frames);
        for (int32_t k = 0; k < c.frames; ++k) {
            // A repeatable scatter from -900 to 899: the unsigned product wraps, and the shift
            // differs by signal. The second term lifts each window by a level that repeats every 7
            // windows. The highest value, in a third signal, is 899 + 720 = 1619, which still fits
            // format 212.
            samples[k] = static_cast<int32_t>((static_cast<uint32_t>(k) * 2654435761u >> (9 + i)) % 1800) - 900 +
                         (k / 360 % 7) * 40 * (i + 1);
        }
        record.signals.push_back({samples});
    }
    TempDir dir;
    // Two headers on the same files, each with its own loaded signal, so that one method's reading
    // cannot move the other's position.
    auto ours = openRecord(dir, record);
    HeaderPtr theirs(TAVOReadHeader(dir.file("rec.hea").c_str()));
    ASSERT_TRUE(ours && theirs && TAVOLoadSignal(dir.str().c_str(), theirs.get()));
    const FormatDriver& driver = *getFormatDriver(ours.get());
    std::vector<int32_t> skipped(static_cast<std::size_t>(c.signals));
    // Both are brought to the start frame by the same reads. In the odd-sample case 33 frames of 3
    // signals are 99 samples, which leaves a format-212 pair half used.
    for (int32_t k = 0; k < c.startFrame; ++k) {
        driver.readTruncatedMeans(ours.get(), skipped.data(), 1);
        driver.readTruncatedMeans(theirs.get(), skipped.data(), 1);
    }
    MeasurementSlots measured(c.signals), expected(c.signals);
    measureWindowRms(ours.get(), measured);
    referenceWindowRms(theirs.get(), expected);
    for (int32_t i = 0; i < c.signals; ++i) {
        // All 300 slots are compared exactly, so the sums must match to the last bit and unfilled
        // slots must agree as well.
        EXPECT_EQ(std::vector<double>(measured.of(i), measured.of(i) + kSlotsPerSignal),
                  std::vector<double>(expected.of(i), expected.of(i) + kSlotsPerSignal))
            << "signal " << i;
    }
    EXPECT_TRUE(placeOf(ours.get()) == placeOf(theirs.get()));
}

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
    // 108000 frames are exactly 300 windows of 360, so the RMS method fills every slot. Peak to
    // peak gives twice the RMS here, which lets the tests below tell which method ran.
    return {name, 360, 212, {{test::alternating(108000, 0, 7)}, {test::alternating(108000, 100, 3)}}};
}

TEST(SignalAmplitude, RefusesHeadersItCannotRead) {
    TempDir dir;
    test::writeRecord(dir, squareRecord("rec"));
    // This header names rec.dat, which exists, so its signal file loads and the refusal must come
    // from the format.
    test::writeText(dir.file("f80.hea"), "f80 1 360 10\nrec.dat 80\n");
    // Marks a case that keeps the header's own count. It cannot be 0 or -1, as both are counts
    // under test.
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
        HeaderPtr header(TAVOReadHeader(dir.file(c.headerFile).c_str()));
        ASSERT_TRUE(header);
        if (c.load) {
            ASSERT_EQ(TAVOLoadSignal(dir.str().c_str(), header.get()), 1);
        }
        // The count is replaced only after loading, so the amplitude export is the one that has to
        // refuse it.
        if (c.signalCount != kAsRead) header->signalCount = c.signalCount;
        // Starts at -1 so that the 0 expected below proves that the export wrote it even while
        // refusing.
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
    // The caller must still be able to seek and read through its header after the measurement. The
    // first sample is 7 ADC units, which at 200 units per mV reads back as 7 / 200.
    ASSERT_EQ(TAVOSeek(header.get(), 0), 1);
    double frame[2];
    ASSERT_EQ(TAVONextSample(header.get(), frame, 1), 1);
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
    // The header file is now called 100 but still declares the record other, so the signal and
    // annotation files have to be found by the declared name. The result 14 and 6 shows that
    // other.atr was used.
    std::filesystem::rename(dir.file("other.hea"), dir.file("100.hea"));
    test::writeFile(dir.file("other.atr"), test::beatsEvery(300, 100, 300));
    EXPECT_EQ(amplitudesAt(dir.file("100")), (std::vector<double>{14, 6}));
    // An empty annotation file cannot be loaded: the RMS method runs.
    test::writeFile(dir.file("other.atr"), {});
    EXPECT_EQ(amplitudesAt(dir.file("100")), (std::vector<double>{7, 3}));
}

TEST(SignalAmplitudeEx, OpensAPathWithNoDirectoryInTheCurrentOne) {
    TempDir dir;
    test::writeRecord(dir, squareRecord("rec"));
    // Declared after dir and so destroyed before it, while the temporary directory still exists.
    test::CurrentDirectory here(dir.path());
    EXPECT_EQ(amplitudesAt("rec"), (std::vector<double>{7, 3}));
}

TEST(SignalAmplitudeEx, RefusesRecordsItCannotOpenOrRead) {
    TempDir dir;
    // Each name fails at a different step: missing has no header, nodata has a header without its
    // signal file, and f80 has both files but a format that the measurement does not read.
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

}  // namespace
}  // namespace tavo
