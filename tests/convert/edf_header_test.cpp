// EDF headers: the image and its fields, refusals, the frame frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/edf_header.h"
#include "record/streams.h"
#include "support/edf_files.h"
#include "support/files.h"

namespace tavo {
namespace {

using test::Bytes;
using test::EdfFields;
using test::EdfSignalFields;
using test::TempDir;

// Reads the header of a file holding bytes; next is the byte after it.
std::optional<EdfHeaderImage> readBytesAsHeader(const Bytes& bytes, int* next = nullptr) {
    // Locals are destroyed in reverse order, so the stream declared below is gone before the
    // directory that holds its file.
    TempDir dir;
    test::writeFile(dir.file("h.edf"), bytes);
    // Binary mode keeps the bytes as written; text mode on Windows would translate line ends and
    // shift the count of bytes read.
    InputStream stream(std::fopen(dir.file("h.edf").c_str(), "rb"));
    if (!stream) return std::nullopt;
    std::optional<EdfHeaderImage> image = readEdfHeader(stream.get());
    // Reading one more byte shows where the reader left the stream: past the header and nothing
    // further. At the end of the file it gives EOF. After a failed open, next keeps the caller's
    // value.
    if (next != nullptr) *next = std::fgetc(stream.get());
    return image;
}

std::optional<EdfHeaderImage> readFieldsAsHeader(const EdfFields& edf) {
    return readBytesAsHeader(test::edfHeaderBytes(edf));
}

std::string signalText(const EdfHeaderImage& image, int32_t s, EdfField field) {
    return edfFieldText(image, EdfSignalSlot::of(s, field));
}

// EDF stores one field for all signals before the next field begins, so a slot's place depends on
// both the signal index and the signal count. Three signals let a wrong stride show up as a
// neighbour's text.
TEST(EdfHeader, FieldsOfEverySignalInTheirSlots) {
    EdfFields edf;
    edf.patientId = "  patient x";
    edf.dataRecordCount = "12";
    edf.dataRecordDuration = "0.5";
    edf.signals.assign(3, EdfSignalFields{});
    edf.signals[0].label = "ECG I";                   // padded with eleven spaces
    edf.signals[1].label = "sixteen chars ok";        // fills the field
    edf.signals[2].label = "tab\t";                   // only spaces are trimmed
    edf.signals[0].physicalDimension = "";            // all spaces
    edf.signals[1].physicalDimension = " m V";        // leading and inner spaces stay
    for (int s = 0; s < 3; ++s) {
        // Each signal gets its own values, here 100, 200 and 300 samples and minimums of -1, -2
        // and -3, so that reading another signal's slot cannot pass.
        edf.signals[s].samplesPerRecord = std::to_string(100 * (s + 1));
        edf.signals[s].digitalMinimum = std::to_string(-s - 1);
        edf.signals[s].prefiltering = "filter " + std::to_string(s);
        edf.signals[s].reserved = "r" + std::to_string(s);
    }
    Bytes file = test::edfHeaderBytes(edf);
    file.push_back(0x5A);  // the first data byte
    int next = 0;
    std::optional<EdfHeaderImage> image = readBytesAsHeader(file, &next);
    ASSERT_TRUE(image);
    EXPECT_EQ(next, 0x5A);
    EXPECT_EQ(image->signalCount, 3);
    // The fixed part takes 256 bytes and each signal another 256: 1024 for three signals, the
    // number that the header's own size field must also give.
    EXPECT_EQ(image->bytes.size(), 256u * 4);

    EXPECT_EQ(edfFieldText(*image, EdfFixedPart::version), "0");
    EXPECT_EQ(edfFieldText(*image, EdfFixedPart::patientId), "  patient x");
    EXPECT_EQ(edfFieldText(*image, EdfFixedPart::headerBytes), "1024");
    EXPECT_EQ(edfFieldText(*image, EdfFixedPart::fixedReserved), "");
    EXPECT_EQ(edfFieldInteger(*image, EdfFixedPart::dataRecordCount), 12);
    // 0.5 is exact in binary, so plain equality holds.
    EXPECT_EQ(edfFieldReal(*image, EdfFixedPart::dataRecordDuration), 0.5);
    EXPECT_EQ(edfFieldText(*image, EdfFixedPart::edfSignalCount), "3");

    EXPECT_EQ(signalText(*image, 0, EdfSignalSlot::label), "ECG I");
    EXPECT_EQ(signalText(*image, 1, EdfSignalSlot::label), "sixteen chars ok");
    EXPECT_EQ(signalText(*image, 2, EdfSignalSlot::label), "tab\t");
    EXPECT_EQ(signalText(*image, 0, EdfSignalSlot::physicalDimension), "");
    EXPECT_EQ(signalText(*image, 1, EdfSignalSlot::physicalDimension), " m V");
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(signalText(*image, s, EdfSignalSlot::transducer), "electrode");
        EXPECT_EQ(signalText(*image, s, EdfSignalSlot::physicalMinimum), "-32.768");
        EXPECT_EQ(signalText(*image, s, EdfSignalSlot::physicalMaximum), "32.767");
        EXPECT_EQ(signalText(*image, s, EdfSignalSlot::digitalMinimum), std::to_string(-s - 1));
        EXPECT_EQ(signalText(*image, s, EdfSignalSlot::digitalMaximum), "32767");
        EXPECT_EQ(signalText(*image, s, EdfSignalSlot::prefiltering), "filter " + std::to_string(s));
        EXPECT_EQ(signalText(*image, s, EdfSignalSlot::samplesPerRecord), std::to_string(100 * (s + 1)));
        EXPECT_EQ(signalText(*image, s, EdfSignalSlot::slotReserved), "r" + std::to_string(s));
    }
}

TEST(EdfHeader, RefusesShortForeignAndSignallessHeaders) {
    Bytes whole = test::edfHeaderBytes(EdfFields{});
    // The unchanged header must be accepted first; otherwise the refusals below could have some
    // other cause.
    EXPECT_TRUE(readBytesAsHeader(whole));
    EXPECT_FALSE(readBytesAsHeader(Bytes()));
    // One byte short of the 256-byte fixed part.
    EXPECT_FALSE(readBytesAsHeader(Bytes(whole.begin(), whole.begin() + 255)));

    EdfFields two;
    two.signals.assign(2, EdfSignalFields{});
    Bytes cut = test::edfHeaderBytes(two);
    // The labels take 2 * 16 bytes and a transducer field 80, so the 367 bytes left stop one short
    // of the first transducer field. The fixed part is whole, which leaves the signal part as the
    // reason to refuse.
    cut.resize(256 + 2 * 16 + 79);  // ends inside the transducer fields
    EXPECT_FALSE(readBytesAsHeader(cut));

    struct Case {
        const char* version;
        const char* signalCount;
    };
    // The first four vary the version, the last four the signal count. In the first, the x lands
    // in the last of the field's eight bytes, so a check of the leading 0 alone would let it
    // through. The literal after \xff is split because B is a hex digit and would be drawn into
    // the escape.
    const Case refused[] = {
        {"0      x", ""}, {" 0", ""}, {"1", ""}, {"\xff" "BIOSEMI", ""},
        {"0", "0"}, {"0", "-1"}, {"0", "abcd"}, {"0", "  "},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.version) + "|" + c.signalCount);
        EdfFields edf;
        edf.version = c.version;
        edf.signalCount = c.signalCount;
        // The count field is four characters wide, so the blank case is widened to fill it.
        if (edf.signalCount == "  ") edf.signalCount = "    ";
        EXPECT_FALSE(readFieldsAsHeader(edf));
    }
}

// The frame frequency of a header whose signals have these samples per record.
double frameFrequency(const std::vector<std::string>& samplesPerRecord, const std::string& duration) {
    EdfFields edf;
    edf.dataRecordDuration = duration;
    edf.signals.clear();
    for (const std::string& samples : samplesPerRecord) {
        EdfSignalFields signal;
        signal.samplesPerRecord = samples;
        edf.signals.push_back(signal);
    }
    std::optional<EdfHeaderImage> image = readFieldsAsHeader(edf);
    // -1 marks a refused header. No test below expects it, so an unexpected refusal fails the
    // comparison instead of passing as a frequency.
    return image ? edfFrameFrequency(*image) : -1;
}

// The common divisor search as a plain loop of subtractions, one at a time.
double subtractionSearch(const std::vector<double>& frequencies) {
    // f is the divisor found so far, and each further rate is folded into it. For 256 and 100, f
    // falls to 56, g to 44, f to 12, g to 8, f to 4 and g to 4, which gives 4. The list must not
    // be empty and its rates must be above zero, since subtracting zero would never end.
    double f = frequencies[0];
    for (std::size_t i = 1; i < frequencies.size(); ++i) {
        double g = frequencies[i];
        if (g == f) continue;
        // The tolerance is set once for each pair, from the rates as they stand before any
        // subtraction, and does not shrink with them.
        double tol = 0.001 * std::min(f, g);
        for (;;) {
            if (f > g) {
                // f is lowered only while the remainder stays above the tolerance, so it never
                // drops to zero or to a rounding residue.
                if (f - g > tol) {
                    f -= g;
                    continue;
                }
                break;
            }
            if (g > f) {
                g -= f;
                // A g at or below the tolerance means that f divides the rate closely enough, and
                // f stands.
                if (g > tol) continue;
            }
            break;
        }
    }
    return f;
}

TEST(EdfFrameFrequency, CommonDivisorOfTheSignalRates) {
    struct Case {
        std::vector<std::string> samples;
        std::string duration;
        double expected;
    };
    const Case cases[] = {
        {{"250"}, "1", 250},        {{"250", "500"}, "1", 250}, {{"500", "250"}, "1", 250},
        {{"200", "300"}, "1", 100}, {{"256", "100"}, "1", 4},   {{"128"}, "0.5", 256},
        {{"25", "250"}, "1", 25},   {{"500", "500", "250", "100"}, "1", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples[0] + "... in " + c.duration);
        // These rates are whole numbers, whose differences are exact in a double, so equality is
        // safe to ask for.
        EXPECT_EQ(frameFrequency(c.samples, c.duration), c.expected);
    }
    // 333.33... and 250 per second: about 83.33, as far as the tolerance goes.
    EXPECT_NEAR(frameFrequency({"1000", "750"}, "3"), 250.0 / 3, 0.25);
}

// Runs of thousands of subtractions are taken in one step. On whole rates
// the result is the one that subtracting step by step reaches; on others
// the step-by-step rounding drifts, and both stay within the search's
// 0.1 % of the common divisor.
TEST(EdfFrameFrequency, LongRunsGiveTheStepByStepValue) {
    struct Case {
        std::vector<double> samples;
        double duration;
    };
    // For 40000 and 3, 13333 subtractions leave 1, and 3 then comes down to 1 as well. The pairs
    // with 99999999 and 1 cost the reference loop about a hundred million steps, so larger ratios
    // would slow the test noticeably.
    const Case cases[] = {
        {{40000, 3}, 1},    {{3, 40000}, 1},        {{50000, 12, 7}, 1},   {{1, 99999999}, 1},
        {{99999999, 1}, 1}, {{99999999, 2, 3}, 1},  {{99999, 7}, 3},       {{65536, 1, 8192}, 0.1},
        {{12345678, 999}, 0.7},
    };
    for (const Case& c : cases) {
        std::vector<std::string> fields;
        std::vector<double> frequencies;
        for (double samples : c.samples) {
            // The cast gives bare digits; std::to_string of the double would write 40000.000000,
            // too long for the eight-character field.
            fields.push_back(std::to_string(static_cast<long>(samples)));
            frequencies.push_back(samples / c.duration);
        }
        char duration[32];
        std::snprintf(duration, sizeof duration, "%g", c.duration);
        SCOPED_TRACE(fields[0] + " and " + fields[1] + " in " + duration);
        double expected = subtractionSearch(frequencies);
        double found = frameFrequency(fields, duration);
        // A duration of 1 keeps the rates whole and the subtractions exact. The other durations
        // bring in fractions such as 7 / 3, where only closeness can be asked.
        if (c.duration == 1) {
            EXPECT_EQ(found, expected);
        } else {
            EXPECT_NEAR(found, expected, 0.001 * expected);
        }
    }
}

// Short runs are not skipped: the value is the step-by-step one exactly.
TEST(EdfFrameFrequency, ShortRunsAreTheStepByStepSearch) {
    const std::vector<std::vector<double>> rates = {
        {1000.0 / 3, 250}, {2000 / 0.7, 3 / 0.7}, {256, 100, 60}, {1000, 0.5}, {0.9, 250, 360},
    };
    for (const auto& r : rates) {
        EdfFields edf;
        edf.dataRecordDuration = "1";
        edf.signals.clear();
        for (double rate : r) {
            char text[16];
            // Six significant digits keep these rates within the eight-character field: 1000 / 3
            // is stored as 333.333.
            std::snprintf(text, sizeof text, "%.6g", rate);
            EdfSignalFields signal;
            signal.samplesPerRecord = text;
            edf.signals.push_back(signal);
        }
        std::optional<EdfHeaderImage> image = readFieldsAsHeader(edf);
        ASSERT_TRUE(image);
        std::vector<double> frequencies;
        // The reference takes the rates from the image, not from r, because the text has rounded
        // them; exact equality needs the same inputs on both sides.
        for (int32_t s = 0; s < image->signalCount; ++s) frequencies.push_back(edfSignalFrequency(*image, s));
        EXPECT_EQ(edfFrameFrequency(*image), subtractionSearch(frequencies)) << r[0] << " and " << r[1];
    }
}

// Rates that the step-by-step search would subtract for ever (a zero rate,
// or one that vanishes beside the other), or for hours (many signals at
// extreme ratios): all finish, and unusable rates are passed over.
TEST(EdfFrameFrequency, FinishesOnEveryHeader) {
    EXPECT_EQ(frameFrequency({"250", "0"}, "1"), 250);
    // The rate after the unusable one still counts: 500 is folded in and leaves 250.
    EXPECT_EQ(frameFrequency({"250", "-5", "500"}, "1"), 250);
    EXPECT_EQ(frameFrequency({"250", "nan", "inf"}, "1"), 250);
    // The first signal is the exception: its rate starts the search, so a zero there is the
    // result.
    EXPECT_EQ(frameFrequency({"0", "250"}, "1"), 0);
    // NaN compares unequal even to itself, hence isnan.
    EXPECT_TRUE(std::isnan(frameFrequency({"250", "250"}, "nan")));

    // Taking 1e-300 from 99999999 leaves it unchanged in a double. Just the size of the result is
    // checked, not an exact value.
    double vanishing = frameFrequency({"99999999", "1e-300"}, "1");
    EXPECT_GT(vanishing, 0);
    EXPECT_LT(vanishing, 1e-299);

    std::vector<std::string> alternating;
    // Once the divisor is 1, each later 99999999 has to be brought down again, which step by step
    // would be about a hundred million subtractions for each of a thousand signals.
    for (int s = 0; s < 2000; ++s) alternating.push_back(s % 2 == 0 ? "99999999" : "1");
    EXPECT_EQ(frameFrequency(alternating, "1"), 1);
    // The larger rate is close to 1e308, just inside the range of a double. Dividing the result by
    // 1e300 brings it back to about 1.
    EXPECT_NEAR(frameFrequency({"99999999", "1"}, "1e-300") / 1e300, 1, 0.002);
}

}  // namespace
}  // namespace tavo
