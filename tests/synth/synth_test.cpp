// The synthetic-record generators: what they make, and that the library
// reads their files back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/records.h"
#include "synth/synth.h"
#include "tavo.h"

namespace tavo {
namespace {

using synth::FrameSource;
using test::HeaderPtr;
using test::TempDir;

// Frames given in full, repeated from the start when they run out.
class TableSource : public FrameSource {
public:
    // The table needs at least one row, because signalCount reads frames_[0]. The rows should be
    // equally long, since nextFrame copies a whole row into a buffer that callers size from the
    // first.
    explicit TableSource(std::vector<std::vector<double>> frames) : frames_(std::move(frames)) {}
    int signalCount() const override { return static_cast<int>(frames_[0].size()); }
    void nextFrame(double* values) override {
        // next_ only counts up and is never rewound, so a source passed to a second writer goes on
        // from where the first one stopped. With 3 rows, the fourth call gives row 0 again.
        const auto& frame = frames_[next_++ % frames_.size()];
        std::copy(frame.begin(), frame.end(), values);
    }

private:
    std::vector<std::vector<double>> frames_;
    std::size_t next_ = 0;
};

// Turns frame order into lead order: the result is indexed [signal][frame]. It uses up the
// source's frames, so a comparison from the start needs a freshly built source.
std::vector<std::vector<double>> generate(FrameSource& source, int64_t frames) {
    std::vector<std::vector<double>> out(source.signalCount(), std::vector<double>(static_cast<std::size_t>(frames)));
    std::vector<double> values(source.signalCount());
    for (int64_t f = 0; f < frames; ++f) {
        source.nextFrame(values.data());
        for (std::size_t s = 0; s < values.size(); ++s) out[s][static_cast<std::size_t>(f)] = values[s];
    }
    return out;
}

// The root mean square is taken about zero, not about the mean, so a constant offset counts as
// amplitude. The vector must not be empty, or the division is 0/0.
double rms(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x * x;
    return std::sqrt(sum / static_cast<double>(v.size()));
}

// The result is one shorter than the input. The input needs at least one value, because size() - 1
// is unsigned and would wrap on an empty vector.
std::vector<double> differences(const std::vector<double>& v) {
    std::vector<double> d(v.size() - 1);
    for (std::size_t i = 1; i < v.size(); ++i) d[i - 1] = v[i] - v[i - 1];
    return d;
}

// ---- Random numbers ------------------------------------------------------

TEST(SynthRandom, SeededAndDistributed) {
    synth::Random a(7), b(7), c(8);
    std::vector<uint64_t> first, second, third;
    for (int i = 0; i < 16; ++i) {
        first.push_back(a.next());
        second.push_back(b.next());
        third.push_back(c.next());
    }
    EXPECT_EQ(first, second);
    EXPECT_NE(first, third);

    synth::Random r(1);
    const int n = 200000;
    // low and high start at the opposite ends of the range, so that the draws themselves move them
    // to the true extremes.
    double sum = 0, squares = 0, low = 1, high = 0;
    for (int i = 0; i < n; ++i) {
        double u = r.uniform();
        low = std::min(low, u);
        high = std::max(high, u);
        double z = r.normal();
        sum += z;
        squares += z * z;
    }
    EXPECT_GE(low, 0.0);
    EXPECT_LT(high, 1.0);
    // For 200000 standard normal draws the mean has a standard error of 1/sqrt(200000), about
    // 0.0022, so 0.01 leaves more than four of them. The seed is fixed, so the outcome does not
    // vary from run to run.
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(std::sqrt(squares / n), 1.0, 0.01);
}

// ---- Clean ECG -------------------------------------------------------------

TEST(SynthEcg, BeatScheduleHasRateVariabilityAndPrematureBeats) {
    synth::EcgOptions options;
    options.heartRate = 75;
    options.ventricularFraction = 0.05;
    // Ten minutes at 360 frames a second. The 360 is repeated in the interval arithmetic below and
    // has to match the frequency in the options, which is left at its default here. At 75 beats a
    // minute about 750 beats are due, so the bound of 600 leaves room.
    const int64_t frames = 600 * 360;
    synth::EcgGenerator ecg(options, frames);
    const auto& beats = ecg.beats();
    ASSERT_GT(beats.size(), 600u);

    double meanRr = 0;
    int normals = 0, ventriculars = 0;
    std::vector<double> sinusRr;
    for (std::size_t i = 1; i < beats.size(); ++i) {
        ASSERT_GT(beats[i].frame, beats[i - 1].frame);
        ASSERT_LT(beats[i].frame, frames);
        // Intervals are sorted by the beats at both ends. One that ends in a ventricular beat is
        // short and one that starts from a ventricular beat is long, so only normal-to-normal
        // intervals enter sinusRr. Otherwise the premature beats would inflate the spread measured
        // below.
        if (beats[i].kind == synth::BeatKind::Ventricular) {
            ++ventriculars;
            ASSERT_NE(beats[i - 1].kind, synth::BeatKind::Ventricular) << "two in a row at " << i;
        } else if (beats[i - 1].kind == synth::BeatKind::Normal) {
            ++normals;
            sinusRr.push_back(static_cast<double>(beats[i].frame - beats[i - 1].frame) / 360);
        }
    }
    meanRr = std::accumulate(sinusRr.begin(), sinusRr.end(), 0.0) / static_cast<double>(sinusRr.size());
    // Converts seconds per beat to beats per minute: a mean interval of 0.8 s gives 75.
    EXPECT_NEAR(60.0 / meanRr, 75, 3);
    double spread = 0;
    for (double rr : sinusRr) spread += (rr - meanRr) * (rr - meanRr);
    // Standard deviation divided by the mean interval, which makes the limits fractions of the
    // interval rather than seconds.
    spread = std::sqrt(spread / static_cast<double>(sinusRr.size())) / meanRr;
    EXPECT_GT(spread, 0.02) << "beat-to-beat variability";
    EXPECT_LT(spread, 0.10);
    // Normal beats that follow a ventricular one are in neither count, so the share comes out
    // slightly above the configured fraction. For 1000 intervals with 50 ventricular beats it is
    // about 50 / (50 + 900) = 0.053.
    double share = double(ventriculars) / (ventriculars + normals);
    EXPECT_GT(share, 0.02);
    EXPECT_LT(share, 0.08);

    // A premature beat comes early and is followed by a compensatory pause.
    for (std::size_t i = 1; i + 1 < beats.size(); ++i) {
        // The loop bounds leave out the first and last beats, so both neighbours exist. With a
        // mean interval of 0.8 s, the interval before must be under 0.6 s and the one after over
        // 0.96 s.
        if (beats[i].kind != synth::BeatKind::Ventricular) continue;
        double before = static_cast<double>(beats[i].frame - beats[i - 1].frame) / 360;
        double after = static_cast<double>(beats[i + 1].frame - beats[i].frame) / 360;
        EXPECT_LT(before, 0.75 * meanRr) << "beat " << i;
        EXPECT_GT(after, 1.2 * meanRr) << "beat " << i;
    }
}

TEST(SynthEcg, WaveformPeaksAtTheBeatsAndVentricularBeatsAreWide) {
    synth::EcgOptions options;
    options.ventricularFraction = 0.1;
    const int64_t frames = 120 * 360;
    synth::EcgGenerator ecg(options, frames);
    // A second generator is needed because generate advances the one it reads; calling it twice on
    // ecg would compare different stretches of the signal.
    synth::EcgGenerator again(options, frames);
    auto leads = generate(ecg, frames);
    EXPECT_EQ(leads, generate(again, frames)) << "the same seed makes the same samples";

    const auto& lead0 = leads[0];
    int checked[2] = {0, 0};
    for (const synth::Beat& beat : ecg.beats()) {
        // Beats near either end are skipped so that the 73-frame search window below stays inside
        // the lead.
        if (beat.frame < 40 || beat.frame + 40 >= frames) continue;
        auto first = lead0.begin() + static_cast<std::ptrdiff_t>(beat.frame - 36);
        // The window covers 36 frames, or 0.1 s, on both sides of the beat. The end iterator is
        // exclusive, hence 37.
        auto peak = std::max_element(first, lead0.begin() + static_cast<std::ptrdiff_t>(beat.frame + 37));
        EXPECT_EQ(peak - lead0.begin(), beat.frame) << "R peak of the beat at " << beat.frame;
        EXPECT_GT(*peak, 0.8);
        EXPECT_LT(*peak, 2.5);
        // QRS width: the time the lead stays above half the peak.
        int above = 0;
        // The comparison adds 0 or 1, so above counts samples. At 360 frames a second, 14 samples
        // last about 39 ms and 10 samples about 28 ms.
        for (auto it = first; it != first + 73; ++it) above += *it > 0.5 * *peak;
        bool ventricular = beat.kind == synth::BeatKind::Ventricular;
        if (ventricular) {
            EXPECT_GT(above, 14) << "a ventricular beat is wide";
        } else {
            EXPECT_LT(above, 10) << "a normal beat is narrow";
        }
        // The bool is the index: checked[0] counts normal beats and checked[1] ventricular ones.
        // The minimums after the loop keep the test from passing with hardly any beats examined.
        ++checked[ventricular];
    }
    EXPECT_GT(checked[0], 100);
    EXPECT_GT(checked[1], 5);
}

// ---- Noise -----------------------------------------------------------------

// Each kind shows its own character: wander is slow, muscle noise is fast
// with no slow part, electrode motion holds sudden steps.
TEST(SynthNoise, EachKindHasItsCharacter) {
    const int f = 360;
    const int64_t frames = 300 * f;
    auto window = [&](const std::vector<double>& v) {  // 1-second moving mean
        std::vector<double> out;
        // The windows do not overlap, as i moves on by a whole second: 300 seconds give 300 means.
        // An incomplete last second would be dropped.
        for (std::size_t i = 0; i + f <= v.size(); i += f) {
            out.push_back(std::accumulate(v.begin() + i, v.begin() + i + f, 0.0) / f);
        }
        return out;
    };
    auto wander = generate(*synth::makeNoise(synth::NoiseKind::BaselineWander, 3, f), frames);
    auto muscle = generate(*synth::makeNoise(synth::NoiseKind::MuscleArtefact, 3, f), frames);
    auto motion = generate(*synth::makeNoise(synth::NoiseKind::ElectrodeMotion, 3, f), frames);
    for (const auto* kind : {&wander, &muscle, &motion}) {
        ASSERT_EQ(kind->size(), 2u);
        for (const auto& lead : *kind) {
            EXPECT_GT(rms(lead), 0.02);
            EXPECT_LT(rms(lead), 1.0);
            // Picks the other lead by comparing contents. Were the two leads identical, the first
            // would be compared with its equal and the check would fail.
            EXPECT_NE(rms(lead), rms((*kind)[0] == lead ? (*kind)[1] : (*kind)[0])) << "leads differ";
        }
    }
    // Wander: almost all of it survives a 1-second mean; sample steps are tiny.
    EXPECT_GT(rms(window(wander[0])), 0.8 * rms(wander[0]));
    // For a pure sine of frequency x, the ratio of step to amplitude is 2 sin(pi x / 360), so 0.01
    // corresponds to about 0.57 Hz.
    EXPECT_LT(rms(differences(wander[0])), 0.01 * rms(wander[0]));
    // Muscle: a 1-second mean removes almost all of it; sample steps are large.
    EXPECT_LT(rms(window(muscle[0])), 0.05 * rms(muscle[0]));
    // By the same sine relation, a ratio of 0.5 corresponds to about 29 Hz.
    EXPECT_GT(rms(differences(muscle[0])), 0.5 * rms(muscle[0]));
    // Motion: the largest sample step stands far above the typical one.
    auto steps = differences(motion[0]);
    for (double& d : steps) d = std::fabs(d);
    std::vector<double> sorted = steps;
    // nth_element puts only the middle value in its place, which is all a median needs. There are
    // 107999 steps, an odd number, so this is the exact median.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    double median = sorted[sorted.size() / 2];
    EXPECT_GT(*std::max_element(steps.begin(), steps.end()), 50 * median);

    auto other = generate(*synth::makeNoise(synth::NoiseKind::MuscleArtefact, 4, f), 1000);
    // The longer lead is cut to 1000 samples first, since vectors of different lengths would
    // compare unequal whatever they held.
    EXPECT_NE(std::vector<double>(muscle[0].begin(), muscle[0].begin() + 1000), other[0]);
}

// ---- Records read back through the library ---------------------------------

TEST(SynthRecord, AdcValuesAreRoundedAndHeldInRange) {
    synth::SignalLayout s;
    s.gain = 200;
    s.baseline = 10;
    // The expected value is physical x gain + baseline, rounded and then limited. For example,
    // -0.0126 x 200 + 10 = 7.48 gives 7, and 20 x 200 + 10 = 4010 fits format 16 but is held at
    // 2047 in format 212. The lower limits are -2047 and -32767, one short of the lowest two's
    // complement value, and NaN lands on the lower limit.
    struct Case {
        double physical;
        int format;
        int32_t adc;
    } cases[] = {
        {0.0, 212, 10},        {1.0, 212, 210},      {-0.0126, 212, 7},   {0.0024, 212, 10},
        {20.0, 212, 2047},     {-20.0, 212, -2047},  {20.0, 16, 4010},    {400.0, 16, 32767},
        {-400.0, 16, -32767},  {std::nan(""), 212, -2047},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(synth::toAdc(c.physical, s, c.format), c.adc) << c.physical << " format " << c.format;
    }
}

// The parameter is the signal format number, 212 or 16.
class SynthRecordFormat : public testing::TestWithParam<int> {};

// Every value, header field, initial value and checksum as the library
// reads them back; three signals make format 212 pairs run across frames.
TEST_P(SynthRecordFormat, ReadsBackExactly) {
    TempDir dir;
    synth::RecordLayout layout;
    layout.name = "rt";
    layout.format = GetParam();
    layout.frequency = 250;
    layout.baseTime = "10:20:30";
    layout.baseDate = "01/02/2003";
    layout.signals = {{"lead A", 200, 0, "mV", 12, 0}, {"lead B", 100, -5, "uV", 12, 3},
                      {"lead C", 400, 7, "", 12, 7}};
    std::vector<std::vector<double>> table = {
        {0.5, -1.0, 0.0}, {1.25, 0.3, -0.25}, {-0.005, 2.0, 1.0}, {9.0, -30.0, 0.01}, {0, 0, 0}};
    TableSource source(table);
    synth::WrittenRecord written = synth::writeRecord(dir.str(), layout, source, 5);
    EXPECT_EQ(written.headerPath, dir.file("rt.hea"));

    // h is declared after dir and so is destroyed first, which closes the signal file before the
    // directory is removed. Windows would normally refuse to delete a file that is still open.
    HeaderPtr h(TAVOReadHeader(written.headerPath.c_str()));
    ASSERT_TRUE(h);
    EXPECT_STREQ(h->recordName, "rt");
    EXPECT_EQ(h->signalCount, 3);
    EXPECT_EQ(h->frequency, 250);
    EXPECT_EQ(h->sampleCount, 5);
    EXPECT_STREQ(h->baseTime, "10:20:30");
    EXPECT_STREQ(h->baseDate, "01/02/2003");
    // Only the first letter of the unit is kept in the header structure: "mV" reads back as 'm',
    // and an empty unit as 0.
    const char units[] = {'m', 'u', 0};
    std::vector<std::vector<int32_t>> expected(5, std::vector<int32_t>(3));
    for (int s = 0; s < 3; ++s) {
        const SignalSpec& signalSpec = h->signals[s];
        const synth::SignalLayout& want = layout.signals[s];
        EXPECT_STREQ(signalSpec.fileName, "rt.dat");
        EXPECT_EQ(signalSpec.format, GetParam());
        EXPECT_EQ(double{signalSpec.gain}, want.gain);
        EXPECT_EQ(signalSpec.baseline, want.baseline);
        EXPECT_EQ(signalSpec.units, units[s]);
        EXPECT_EQ(signalSpec.adcResolution, 12);
        EXPECT_EQ(signalSpec.adcZero, want.adcZero);
        EXPECT_STREQ(signalSpec.description, want.description.c_str());
        int32_t sum = 0;
        for (int f = 0; f < 5; ++f) {
            expected[f][s] = synth::toAdc(table[f][s], want, GetParam());
            sum += expected[f][s];
        }
        EXPECT_EQ(signalSpec.initialValue, expected[0][s]);
        // The checksum is the low 16 bits of the sum, read as signed. For lead B in format 16 the
        // values -105, 25, 195, -3005 and -5 add up to -2895; masking gives 62641, and the cast
        // brings back -2895.
        EXPECT_EQ(signalSpec.checksum, static_cast<int16_t>(sum & 0xFFFF));
        EXPECT_EQ(written.checksums[s], signalSpec.checksum);
    }
    // -30 x 100 - 5 = -3005, which is outside the range of format 212 but inside that of format
    // 16.
    EXPECT_EQ(expected[3][1], GetParam() == 212 ? -2047 : -3005) << "held in range";

    ASSERT_EQ(TAVOLoadSignal(dir.str().c_str(), h.get()), 1);
    // Room for six frames of three signals, one frame more than the record holds, so that the read
    // has to stop at the end of the data.
    double values[18];
    ASSERT_EQ(TAVONextSample(h.get(), values, 6), 5) << "exactly five frames, then the end";
    for (int f = 0; f < 5; ++f) {
        for (int s = 0; s < 3; ++s) {
            // Worked back from the stored integer, not taken from the table, because rounding and
            // limiting lose information. In format 212 the -30 of lead B returns as (-2047 + 5) /
            // 100 = -20.42.
            double physical = (expected[f][s] - layout.signals[s].baseline) / layout.signals[s].gain;
            EXPECT_DOUBLE_EQ(values[f * 3 + s], physical) << "frame " << f << " signal " << s;
        }
    }
    std::size_t bytes = test::readFile(written.signalPath).size();
    // Format 212 packs two samples into 3 bytes, and the fifteenth sample still takes a whole
    // pair: 8 x 3 = 24.
    EXPECT_EQ(bytes, GetParam() == 212 ? 24u : 30u) << "15 samples: 8 pairs in 212, 30 bytes in 16";
}

INSTANTIATE_TEST_SUITE_P(Formats, SynthRecordFormat, testing::Values(212, 16));

TEST(SynthRecord, RefusesWhatItCannotWrite) {
    TempDir dir;
    synth::RecordLayout layout;
    layout.name = "bad";
    layout.signals = {{"a"}, {"b"}};
    // One value per frame against a layout of two signals.
    TableSource one(std::vector<std::vector<double>>{{1.0}});
    EXPECT_THROW(synth::writeRecord(dir.str(), layout, one, 1), std::invalid_argument);
    layout.format = 8;
    // This source matches the two signals, which leaves the format as the only reason for refusal.
    TableSource two(std::vector<std::vector<double>>{{1.0, 2.0}});
    EXPECT_THROW(synth::writeRecord(dir.str(), layout, two, 1), std::invalid_argument);
    layout.format = 212;
    // A try block instead of EXPECT_THROW, because the message is examined too: it must name the
    // file that could not be written. The directory "missing" is never created.
    try {
        synth::writeRecord(dir.file("missing"), layout, two, 1);
        ADD_FAILURE() << "no error for a missing directory";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("bad.dat"), std::string::npos) << e.what();
    }
}

// ---- Annotations read back through the library -----------------------------

TEST(SynthAnnotations, ReadBackWithSkipsAndModifiers) {
    TempDir dir;
    // The frames are chosen for their increments: 5, 1023, 1024, 197948, 0 and 4800000. An
    // annotation word has ten bits for the increment, so 1023 is the largest that fits, and 0 puts
    // two annotations on one frame. The aux texts have odd and even lengths, as odd ones need a
    // padding byte. Numeric fields are set, repeated and returned to 0, so a value wrongly carried
    // over or dropped would show.
    std::vector<synth::Annotation> written(6);
    written[0] = {5, synth::kNoteCode, 0, 0, 0, "synthetic"};
    written[1] = {1028, synth::kNormalBeatCode, 0, 0, 0, ""};   // increment 1023
    written[2] = {2052, synth::kNormalBeatCode, 0, 1, 0, ""};   // 1024: a skip
    written[3] = {200000, synth::kVentricularBeatCode, 3, 1, 9, "ab"};
    written[4] = {200000, synth::kNormalBeatCode, 0, 0, 9, ""};
    written[5] = {5000000, 28, 0, 0, 0, "(odd!"};
    std::string path = dir.file("a.atr");
    synth::writeAnnotations(path, written);

    // A header with no signals is enough here, as annotations are loaded through it without any
    // signal file.
    test::writeText(dir.file("a.hea"), "a 0 360 0\n");
    HeaderPtr h(TAVOReadHeader(dir.file("a.hea").c_str()));
    ASSERT_TRUE(h);
    ASSERT_EQ(TAVOLoadAnnotation(path.c_str(), h.get()), 1);
    for (const synth::Annotation& want : written) {
        AnnotationRecord got;
        ASSERT_EQ(TAVONextAnnotation(h.get(), &got), 1) << "at " << want.frame;
        EXPECT_EQ(got.time, want.frame);
        EXPECT_EQ(got.code, want.code);
        EXPECT_EQ(got.subtype, want.subtype);
        EXPECT_EQ(got.channel, want.channel);
        EXPECT_EQ(got.number, want.number);
        EXPECT_STREQ(got.aux, want.aux.c_str());
    }
    AnnotationRecord end;
    EXPECT_EQ(TAVONextAnnotation(h.get(), &end), 0);

    auto beats = synth::beatAnnotations({{10, synth::BeatKind::Normal}, {20, synth::BeatKind::Ventricular}});
    ASSERT_EQ(beats.size(), 2u);
    EXPECT_EQ(beats[1].frame, 20);
    EXPECT_EQ(beats[1].code, synth::kVentricularBeatCode);
    EXPECT_EQ(beats[0].code, synth::kNormalBeatCode);

    // Frames must not decrease from one annotation to the next, though equal ones are accepted
    // above.
    std::vector<synth::Annotation> backwards = {{10, 1, 0, 0, 0, ""}, {5, 1, 0, 0, 0, ""}};
    EXPECT_THROW(synth::writeAnnotations(path, backwards), std::invalid_argument);
    // Code 0 is refused because a zero word marks the end of an annotation file.
    std::vector<synth::Annotation> endCode = {{10, 0, 0, 0, 0, ""}};
    EXPECT_THROW(synth::writeAnnotations(path, endCode), std::invalid_argument);
}

// ---- Foreign files -----------------------------------------------------------

TEST(SynthAha, LinesCarrySamplesAndBeatLabels) {
    TempDir dir;
    TableSource source({{0.5, -1.0}, {-0.0025, 9.0}, {0.0, -9.0}});
    std::vector<synth::Beat> beats = {{1, synth::BeatKind::Normal}, {2, synth::BeatKind::Ventricular}};
    std::string path = dir.file("x.txt");
    // Four frames are asked of a three-row table, so the last line repeats the first row, this
    // time with no beat. The expected text shows a scale of 400 per unit: 0.5 gives 200 and
    // -0.0025 gives -1. 9.0 and -9.0 are held at 2047 and -2048, a lower limit one below that of
    // toAdc.
    synth::writeAhaText(path, source, 4, beats);
    EXPECT_EQ(test::readText(path), "200,-400,\"-\"\n-1,2047,\"N\"\n0,-2048,\"V\"\n200,-400,\"-\"\n");
}

uint64_t fieldNumber(const std::string& bytes, std::size_t at, std::size_t width) {
    // stoull stops at the first character that is not a digit, so the spaces that pad the field
    // are ignored. A field without a number throws and fails the test.
    return std::stoull(bytes.substr(at, width));
}

TEST(SynthEdf, HeaderFieldsAndMultiRateDataRecords) {
    TempDir dir;
    synth::EdfLayout layout;
    layout.recordDuration = 0.5;
    synth::EdfSignal fast;
    fast.label = "ECG fast";
    fast.samplesPerRecord = 4;
    fast.physicalMinimum = -3276.8;
    fast.physicalMaximum = 3276.7;
    synth::EdfSignal slow = fast;
    slow.label = "slow";
    slow.dimension = "uV";
    slow.samplesPerRecord = 2;
    layout.signals = {fast, slow};
    // One row per sample of the fast signal, so the four rows fill one data record and repeat for
    // the other two.
    TableSource source({{0.1, -0.2}, {0.3, 0.4}, {0.5, 0.6}, {0.7, 0.8}});
    std::string path = dir.file("m.edf");
    synth::writeEdf(path, layout, source, 3);

    std::string bytes = test::readText(path);
    // The header takes 256 bytes for the fixed part and 256 for each of the two signals. The data
    // is 3 records of 6 samples of 2 bytes, 36 bytes in all.
    ASSERT_EQ(bytes.size(), 768u + 3 * (4 + 2) * 2);
    EXPECT_EQ(bytes.substr(0, 8), "0       ");
    // Offset 184 follows the version, patient, recording, date and time fields: 8 + 80 + 80 + 8 +
    // 8.
    EXPECT_EQ(fieldNumber(bytes, 184, 8), 768u);
    EXPECT_EQ(bytes.substr(236, 8), "3       ");
    EXPECT_EQ(bytes.substr(244, 8), "0.5     ");
    EXPECT_EQ(bytes.substr(252, 4), "2   ");
    EXPECT_EQ(bytes.substr(256, 32), "ECG fast        slow            ");
    // A field is stored for both signals before the next field begins, so the widths of the label
    // and transducer fields are doubled: 256 + 192 = 448.
    std::size_t dims = 256 + 2 * (16 + 80);
    EXPECT_EQ(bytes.substr(dims, 16), "mV      uV      ");
    EXPECT_EQ(bytes.substr(dims + 16, 16), "-3276.8 -3276.8 ");
    // The five 8-byte fields are the dimension and the four physical and digital limits; the 80
    // after them is the prefiltering. The offset comes to 688.
    std::size_t samples = 256 + 2 * (16 + 80 + 8 * 5 + 80);
    EXPECT_EQ(bytes.substr(samples, 16), "4       2       ");

    // Record 0: the fast signal's four samples, then every second slow one.
    // With physical -3276.8..3276.7 over -32768..32767 a digital step is 0.1.
    auto at = [&](std::size_t i) {
        // Joins two bytes, low byte first. The casts to uint8_t matter because char may be signed,
        // and a negative low byte would then spread ones over the high byte.
        return static_cast<int16_t>(static_cast<uint8_t>(bytes[768 + 2 * i]) |
                                    (static_cast<uint8_t>(bytes[769 + 2 * i]) << 8));
    };
    // The slow signal keeps rows 0 and 2, so -0.2 and 0.6 become -2 and 6, while 0.4 and 0.8 are
    // left out.
    const int16_t record0[] = {1, 3, 5, 7, -2, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(at(i), record0[i]) << i;
    EXPECT_EQ(synth::edfDigital(1e9, fast), 32767);
    EXPECT_EQ(synth::edfDigital(-1e9, fast), -32768);

    // The slow signal is made by taking every n-th frame, and 4 is not a multiple of 3. The
    // signals are assigned again because the layout holds copies.
    slow.samplesPerRecord = 3;
    layout.signals = {fast, slow};
    EXPECT_THROW(synth::writeEdf(path, layout, source, 1), std::invalid_argument);
}

}  // namespace
}  // namespace tavo
