// EDF conversion: header text, frames, refusals, bad input and failed output.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "convert/converted.h"
#include "support/edf_files.h"
#include "support/files.h"
#include "support/locale.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::EdfFields;
using test::EdfSignalFields;
using test::TempDir;

EdfSignalFields edfSignal(const std::string& label, const std::string& samples, const std::string& digitalMin,
                          const std::string& digitalMax, const std::string& physicalMin,
                          const std::string& physicalMax, const std::string& dimension) {
    EdfSignalFields signal;
    signal.label = label;
    signal.samplesPerRecord = samples;
    signal.digitalMinimum = digitalMin;
    signal.digitalMaximum = digitalMax;
    signal.physicalMinimum = physicalMin;
    signal.physicalMaximum = physicalMax;
    signal.physicalDimension = dimension;
    return signal;
}

// A file of the header and the given data records.
Bytes edfFile(const EdfFields& edf, const std::vector<std::vector<std::vector<int32_t>>>& records) {
    Bytes file = test::edfHeaderBytes(edf);
    for (const auto& record : records) test::appendEdfRecord(file, record);
    return file;
}

// Writes file as in/rec.edf and converts it into out.
uint8_t convert(const TempDir& in, const TempDir& out, const Bytes& file, const std::string& name = "rec.edf") {
    test::writeFile(in.file(name), file);
    return TAVOConvertEDF(in.file(name).c_str(), out.str().c_str());
}

std::vector<int32_t> ramp(int count, int start, int step, int modulus, int offset) {
    std::vector<int32_t> values;
    for (int i = 0; i < count; ++i) values.push_back((start + i * step) % modulus + offset);
    return values;
}

// Two rates, as an EDF file of respiration beside ECG holds them: the frame
// frequency is the slower rate, the faster signal has ten samples a frame.
TEST(EdfConversion, MixedRatesBecomeFramesWithMultipliers) {
    EdfFields edf;
    edf.dataRecordCount = "60";  // declared; the file holds three
    edf.signals = {edfSignal("Resp", "25", "0", "1000", "0", "10", "mV"),
                   edfSignal("ECG", "250", "-2048", "2047", "-2048", "2047", "uV")};
    std::vector<std::vector<std::vector<int32_t>>> records;
    for (int r = 0; r < 3; ++r) {
        records.push_back({ramp(25, 37 * r, 37, 1001, 0), ramp(250, 101 * r, 101, 4096, -2048)});
    }
    TempDir in, out;
    ASSERT_EQ(convert(in, out, edfFile(edf, records)), 1);
    test::OutputFiles files = test::outputFiles(out, "rec");
    EXPECT_EQ(files.header,
              "rec 2 25 75\n"
              "rec.dat 16 100(0)/mV 9 500 0 0 0 Resp\n"
              "rec.dat 16x10 1/uV 11 0 0 0 0 ECG\n");
    Bytes expected;
    for (const auto& record : records) {
        for (int k = 0; k < 25; ++k) {
            test::put16(expected, record[0][k]);
            for (int j = 0; j < 10; ++j) test::put16(expected, record[1][10 * k + j]);
        }
    }
    EXPECT_EQ(files.signal, expected);

    test::HeaderPtr header = test::openRecord(out, "rec");
    ASSERT_TRUE(header);
    std::vector<double> values = test::readAllFrames(header.get());
    ASSERT_EQ(values.size(), 75u * 2);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 25; ++k) {
            const double* frame = &values[2 * (25 * r + k)];
            // EDF's own scaling gives sample / 100, and so does the record.
            EXPECT_DOUBLE_EQ(frame[0], records[r][0][k] / 100.0);
            double sum = 0;
            for (int j = 0; j < 10; ++j) sum += records[r][1][10 * k + j];
            EXPECT_NEAR(frame[1], sum / 10, 1e-9);
        }
    }
}

// The record line counts the frames written: whole data records times the
// frames in each, whatever signal 0's multiplier, the declared count or a
// record cut short.
TEST(EdfConversion, DeclaresTheFramesItWrote) {
    struct Case {
        const char* what;
        std::string declared;
        std::vector<std::string> samples;
        double recordsHeld;  // a fraction: the last record is cut short
        std::string recordLine;
    };
    const Case cases[] = {
        {"signal 0 at twice the frame rate", "2", {"500", "250"}, 2, "rec 2 250 500"},
        {"record count -1", "-1", {"250"}, 3, "rec 1 250 750"},
        {"fewer records than declared, the last cut short", "5", {"100", "50"}, 2.5, "rec 2 50 100"},
        {"cut inside the last signal's block", "2", {"10", "20"}, 1.9, "rec 2 10 10"},
        {"the header alone", "7", {"250"}, 0, "rec 1 250 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EdfFields edf;
        edf.dataRecordCount = c.declared;
        edf.signals.clear();
        int recordSamples = 0;
        for (const std::string& samples : c.samples) {
            edf.signals.push_back(edfSignal("s", samples, "-32768", "32767", "-1", "1", "mV"));
            recordSamples += std::stoi(samples);
        }
        Bytes file = test::edfHeaderBytes(edf);
        int dataSamples = static_cast<int>(c.recordsHeld * recordSamples);
        for (int i = 0; i < dataSamples; ++i) test::put16(file, i);
        TempDir in, out;
        ASSERT_EQ(convert(in, out, file), 1);
        test::OutputFiles files = test::outputFiles(out, "rec");
        EXPECT_EQ(files.header.substr(0, files.header.find('\n')), c.recordLine);
        std::size_t wholeRecords = static_cast<std::size_t>(c.recordsHeld);
        EXPECT_EQ(files.signal.size(), wholeRecords * recordSamples * 2);
        test::HeaderPtr header = test::openRecord(out, "rec");
        ASSERT_TRUE(header);
        EXPECT_EQ(test::readAllFrames(header.get()).size(),
                  static_cast<std::size_t>(header->sampleCount) * header->signalCount);
    }
}

TEST(EdfConversion, ScalingBecomesGainBaselineAndResolution) {
    struct Case {
        const char* digitalMin;
        const char* digitalMax;
        const char* physicalMin;
        const char* physicalMax;
        const char* written;  // the signal line from the format on
        double gain;
        int32_t baseline;
        int32_t adcZero;
    };
    const Case cases[] = {
        {"-32768", "32767", "-3276.8", "3276.7", "16 10/mV 15 0 0 0 0 x", 10, 0, 0},
        // digital max - gain x physical max is -0.5 (in binary a hair off it): halves go up, to 0
        {"-32768", "32767", "-3276.8", "3276.8", "16 9.99984741211/mV 15 0 0 0 0 x", 9.99984741211, 0, 0},
        {"-32768", "32767", "-100", "100", "16 327.675/mV 15 0 0 0 0 x", 327.675, 0, 0},
        {"0", "4095", "0", "4095", "16 1(0)/mV 11 2048 0 0 0 x", 1, 0, 2048},
        {"0", "1000", "0", "10", "16 100(0)/mV 9 500 0 0 0 x", 100, 0, 500},
        {"0", "100", "0", "100", "16 1(0)/mV 6 50 0 0 0 x", 1, 0, 50},  // a temperature in whole degrees
        {"-100", "100", "1", "-1", "16 -100/mV 7 0 0 0 0 x", -100, 0, 0},  // inverted polarity
        {"-1", "0", "0", "1", "16 1(-1)/mV 0 0 0 0 0 x", 1, -1, 0},        // a range of 1: no bits
        {"10", "15", "1.5", "2.5", "16 5(3)/mV 2 13 0 0 0 x", 5, 3, 13},      // 2.5 up to 3
        {"-15", "-10", "-2.5", "-1.5", "16 5(-2)/mV 2 -12 0 0 0 x", 5, -2, -12},  // -2.5 up to -2
        {"-2048", "2047", "-3.7", "8.11", "16 346.740050804(-765)/mV 11 0 0 0 0 x", 346.740050804, -765, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EdfFields edf;
        edf.signals = {edfSignal("x", "1", c.digitalMin, c.digitalMax, c.physicalMin, c.physicalMax, "mV")};
        const int32_t digitalMin = std::stoi(c.digitalMin);
        const int32_t digitalMax = std::stoi(c.digitalMax);
        const std::vector<int32_t> samples = {digitalMin, digitalMax, (digitalMin + digitalMax) / 2, digitalMin + 1};
        std::vector<std::vector<std::vector<int32_t>>> records;
        for (int32_t sample : samples) records.push_back({{sample}});
        TempDir in, out;
        ASSERT_EQ(convert(in, out, edfFile(edf, records)), 1);
        std::string header = test::outputFiles(out, "rec").header;
        EXPECT_EQ(header, std::string("rec 1 1 4\nrec.dat ") + c.written + "\n");
        test::HeaderPtr read = test::openRecord(out, "rec");
        ASSERT_TRUE(read);
        EXPECT_DOUBLE_EQ(read->signals[0].gain, c.gain);
        EXPECT_EQ(read->signals[0].baseline, c.baseline);
        EXPECT_EQ(read->signals[0].adcZero, c.adcZero);
        // Read back, every value is within half a step of EDF's own scaling
        // (and what the gain's 12 digits add, a millionth of a step here).
        const double physicalMin = std::stod(c.physicalMin);
        const double physicalMax = std::stod(c.physicalMax);
        const double halfStep = 0.5 * std::fabs(physicalMax - physicalMin) / (digitalMax - digitalMin);
        std::vector<double> values = test::readAllFrames(read.get());
        ASSERT_EQ(values.size(), samples.size());
        for (std::size_t k = 0; k < samples.size(); ++k) {
            double scaled =
                physicalMin + (samples[k] - digitalMin) * (physicalMax - physicalMin) / (digitalMax - digitalMin);
            EXPECT_LE(std::fabs(values[k] - scaled), halfStep * (1 + 1e-6)) << "sample " << samples[k];
        }
    }
}

// A host may have set a locale whose decimal point is a comma: the EDF
// fields are read, and the gains written, as in the C locale all the same.
TEST(EdfConversion, NumbersReadAndWrittenTheSameInAnyLocale) {
    EdfFields edf;
    edf.dataRecordDuration = "0.5";
    edf.signals = {edfSignal("a", "64", "-32768", "32767", "-3276.8", "3276.8", "mV"),
                   edfSignal("b", "64", "0", "1000", "-0.5", "0.5", "mV")};
    TempDir in, out;
    test::CommaDecimalLocale locale;
    ASSERT_TRUE(locale.active()) << "no decimal-comma locale (on Linux, localedef needs the locales package)";
    std::vector<std::vector<int32_t>> record = {std::vector<int32_t>(64, 7), std::vector<int32_t>(64, 9)};
    ASSERT_EQ(convert(in, out, edfFile(edf, {record})), 1);
    EXPECT_EQ(test::outputFiles(out, "rec").header,
              "rec 2 128 64\n"
              "rec.dat 16 9.99984741211/mV 15 0 0 0 0 a\n"
              "rec.dat 16 1000/mV 9 500 0 0 0 b\n");
}

// Units and labels never break a signal line: white space inside the units
// and control characters anywhere become '_'; all-space fields are empty.
TEST(EdfConversion, LabelsAndUnitsStayInsideTheirFields) {
    EdfFields edf;
    edf.signals = {edfSignal("ECG lead II", "1", "-1", "1", "-1", "1", "m V"),
                   edfSignal("", "1", "-1", "1", "-1", "1", ""),
                   edfSignal("a\tb\rc", "1", "-1", "1", "-1", "1", "\x01uV\t"),
                   edfSignal("  padded", "1", "-1", "1", "-1", "1", " mV")};
    TempDir in, out;
    ASSERT_EQ(convert(in, out, edfFile(edf, {{{1}, {2}, {3}, {4}}})), 1);
    EXPECT_EQ(test::outputFiles(out, "rec").header,
              "rec 4 1 1\n"
              "rec.dat 16 1/m_V 1 0 0 0 0 ECG lead II\n"
              "rec.dat 16 1/ 1 0 0 0 0 \n"
              "rec.dat 16 1/_uV_ 1 0 0 0 0 a_b_c\n"
              "rec.dat 16 1/_mV 1 0 0 0 0   padded\n");
    test::HeaderPtr header = test::openRecord(out, "rec");
    ASSERT_TRUE(header);
    ASSERT_EQ(header->signalCount, 4);
    EXPECT_EQ(header->signals[0].units, 'm');
    EXPECT_STREQ(header->signals[0].description, "ECG lead II");
    EXPECT_EQ(header->signals[1].units, 0);
    EXPECT_STREQ(header->signals[1].description, "");
    EXPECT_STREQ(header->signals[2].description, "a_b_c");
    EXPECT_EQ(header->signals[3].adcResolution, 1);
    EXPECT_STREQ(header->signals[3].description, "  padded");
    std::vector<double> values = test::readAllFrames(header.get());
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4}));
}

// Units that hold a bracket end up in the gain token, where the reader takes
// the first '(' for the start of a baseline: the baseline is then written
// even where it equals adcZero, so that the record reads back as converted.
TEST(EdfConversion, UnitsWithBracketsKeepTheBaseline) {
    EdfFields edf;
    edf.signals = {edfSignal("ECG", "1", "0", "999", "-49.95", "49.95", "(V)"),
                   edfSignal("Resp", "1", "0", "1000", "0", "10", "m)V(")};
    TempDir in, out;
    ASSERT_EQ(convert(in, out, edfFile(edf, {{{600}, {250}}})), 1);
    EXPECT_EQ(test::outputFiles(out, "rec").header,
              "rec 2 1 1\n"
              "rec.dat 16 10(500)/(V) 9 500 0 0 0 ECG\n"
              "rec.dat 16 100(0)/m)V( 9 500 0 0 0 Resp\n");
    test::HeaderPtr header = test::openRecord(out, "rec");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->signals[0].baseline, 500);
    EXPECT_EQ(header->signals[1].baseline, 0);
    EXPECT_EQ(test::readAllFrames(header.get()), (std::vector<double>{10.0, 2.5}));
}

// A header holds 36 signals at the most: 36 convert and read back; 37 are
// refused, as they would read back as 36-sample frames of 37-sample data.
TEST(EdfConversion, AtMost36Signals) {
    for (int signals : {36, 37}) {
        SCOPED_TRACE(signals);
        EdfFields edf;
        edf.signals.assign(signals, edfSignal("s", "1", "-32768", "32767", "-32768", "32767", "mV"));
        std::vector<std::vector<std::vector<int32_t>>> records(3);
        std::vector<double> expected;
        for (int r = 0; r < 3; ++r) {
            for (int i = 0; i < signals; ++i) {
                records[r].push_back({100 * r + i});
                expected.push_back(100 * r + i);  // gain 1, baseline 0
            }
        }
        TempDir in, out;
        uint8_t result = convert(in, out, edfFile(edf, records));
        if (signals > 36) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(std::filesystem::is_empty(out.path()));
            continue;
        }
        ASSERT_EQ(result, 1);
        test::HeaderPtr header = test::openRecord(out, "rec");
        ASSERT_TRUE(header);
        EXPECT_EQ(header->signalCount, signals);
        EXPECT_EQ(test::readAllFrames(header.get()), expected);
    }
}

// Headers whose samples cannot be laid out in whole frames, or whose
// scaling cannot be written, are refused before any file is created, with
// the reason.
// scaling cannot be written, are refused before any file is created.
TEST(EdfConversion, RefusedHeadersCreateNoFiles) {
    struct Case {
        const char* what;
        void (*change)(EdfFields&);
        const char* reason;  // after "PATH: "
    };
    const Case cases[] = {
        {"another format's version", [](EdfFields& e) { e.version = "1"; },
         "is not an EDF file: its version field is not \"0\""},
        {"no signals", [](EdfFields& e) { e.signalCount = "0"; }, "its number of signals '0' is not a positive number"},
        {"a negative signal count", [](EdfFields& e) { e.signalCount = "-2"; },
         "its number of signals '-2' is not a positive number"},
        {"record duration 0", [](EdfFields& e) { e.dataRecordDuration = "0"; },
         "the data record duration '0' is not a positive number of seconds"},
        {"record duration negative", [](EdfFields& e) { e.dataRecordDuration = "-1"; },
         "the data record duration '-1' is not a positive number of seconds"},
        {"record duration not a number", [](EdfFields& e) { e.dataRecordDuration = "nan"; },
         "the data record duration 'nan' is not a positive number of seconds"},
        {"record duration not numeric", [](EdfFields& e) { e.dataRecordDuration = "one"; },
         "the data record duration 'one' is not a positive number of seconds"},
        {"a frequency that is not finite", [](EdfFields& e) { e.dataRecordDuration = "1e-310"; },
         "signal 1 (a): '250' samples in a data record of '1e-310' s give no sampling frequency"},
        {"no samples in signal 1", [](EdfFields& e) { e.signals[1].samplesPerRecord = "0"; },
         "signal 2 (b): '0' samples in a data record of '1' s give no sampling frequency"},
        {"negative samples in signal 0", [](EdfFields& e) { e.signals[0].samplesPerRecord = "-250"; },
         "signal 1 (a): '-250' samples in a data record of '1' s give no sampling frequency"},
        {"a frame frequency below 1",
         [](EdfFields& e) {
             e.dataRecordDuration = "4";
             e.signals[0].samplesPerRecord = e.signals[1].samplesPerRecord = "3";
         },
         "the signals' rates share no frame frequency from 1 to 2147483647 Hz"},
        {"a frame frequency beyond 32 bits",
         [](EdfFields& e) {
             e.dataRecordDuration = "0.0001";
             e.signals[0].samplesPerRecord = e.signals[1].samplesPerRecord = "9999999";
         },
         "the signals' rates share no frame frequency from 1 to 2147483647 Hz"},
        {"rates not in whole frames",
         [](EdfFields& e) {
             e.dataRecordDuration = "10";
             e.signals[0].samplesPerRecord = "10000";
             e.signals[1].samplesPerRecord = "9999";
         },
         "signal 2 (b): its 9999 samples per data record do not fill the 10000 frames of a data record evenly"},
        {"physical maximum equal to minimum",
         [](EdfFields& e) { e.signals[1].physicalMaximum = e.signals[1].physicalMinimum; },
         "signal 2 (b): the physical minimum '-5' and maximum '-5' are not two different finite numbers"},
        {"physical maximum not finite", [](EdfFields& e) { e.signals[0].physicalMaximum = "inf"; },
         "signal 1 (a): the physical minimum '-5' and maximum 'inf' are not two different finite numbers"},
        {"physical minimum not a number", [](EdfFields& e) { e.signals[0].physicalMinimum = "nan"; },
         "signal 1 (a): the physical minimum 'nan' and maximum '5' are not two different finite numbers"},
        {"digital maximum equal to minimum", [](EdfFields& e) { e.signals[1].digitalMaximum = "-32768"; },
         "signal 2 (b): the digital maximum '-32768' is not above the digital minimum '-32768'"},
        {"digital maximum below minimum", [](EdfFields& e) { e.signals[0].digitalMaximum = "-32769"; },
         "signal 1 (a): the digital maximum '-32769' is not above the digital minimum '-32768'"},
        {"a gain too small to be a normal number",
         [](EdfFields& e) {
             e.signals[0].digitalMinimum = "-1";
             e.signals[0].digitalMaximum = "0";
             e.signals[0].physicalMinimum = "-5e307";
             e.signals[0].physicalMaximum = "5e307";
         },
         "signal 1 (a): its scaling gives a gain too small to write"},
        {"a baseline beyond 32 bits",
         [](EdfFields& e) {
             e.signals[0].physicalMinimum = "1000000";
             e.signals[0].physicalMaximum = "1000001";
         },
         "signal 1 (a): its scaling gives a baseline beyond 32 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EdfFields edf;
        edf.signals = {edfSignal("a", "250", "-32768", "32767", "-5", "5", "mV"),
                       edfSignal("b", "500", "-32768", "32767", "-5", "5", "mV")};
        c.change(edf);
        std::vector<int32_t> block(750, 0);
        Bytes file = test::edfHeaderBytes(edf);
        for (int32_t v : block) test::put16(file, v);
        TempDir in, out;
        EXPECT_EQ(convert(in, out, file), 0);
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
        EXPECT_EQ(std::string(TAVOLastError()), in.file("rec.edf") + ": " + c.reason);
    }
}

// Short, cut and garbled input, absurd sizes: a result of 0 or 1 as the
// rules say, never a crash, a hang or an allocation beyond the file.
TEST(EdfConversion, BadInputFailsOrConvertsWhatIsThere) {
    TempDir in, out;
    auto reason = [&] { return std::string(TAVOLastError()).substr(in.file("rec.edf").size()); };
    EXPECT_EQ(convert(in, out, {}), 0);
    EXPECT_EQ(reason(), ": is not an EDF file: it ends inside the 256 bytes of the header's fixed part");
    EXPECT_EQ(convert(in, out, Bytes(255, '0')), 0);
    Bytes garbage;
    for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<uint8_t>((i * 7919) >> 3));
    EXPECT_EQ(convert(in, out, garbage), 0);
    EdfFields edf;
    edf.signals.assign(2, EdfSignalFields{});
    Bytes cut = test::edfHeaderBytes(edf);
    cut.resize(cut.size() - 1);
    EXPECT_EQ(convert(in, out, cut), 0);
    EXPECT_EQ(reason(), ": ends inside the header's signal fields");
    // A header that cannot be read leaves no file behind.
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// Data records of 2^32 bytes and more, of which the file holds a few bytes.
// Where size_t has 64 bits there is nothing to convert, and nothing is
// allocated beyond what the file holds; where it has 32 bits (the 32-bit
// DLL), such a record cannot be held at all and is refused, before its
// size wraps to 0 or 4.
TEST(EdfConversion, DataRecordsBeyondTheAddressSpace) {
    struct Case {
        int signals;
        const char* samples;
        const char* recordLine;  // where the record fits
    };
    const Case cases[] = {
        {32, "67108864", "rec 32 67108864 0"},  // 2^32 bytes
        {25, "85899346", "rec 25 85899346 0"},  // 2^32 + 4 bytes
        {36, "99999999", "rec 36 99999999 0"},  // 7.2 GB, the largest a header allows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordLine);
        EdfFields edf;
        edf.signals.assign(c.signals, edfSignal("s", c.samples, "-32768", "32767", "-1", "1", "mV"));
        Bytes file = test::edfHeaderBytes(edf);
        for (int i = 0; i < 1000; ++i) test::put16(file, i);
        TempDir in, out;
        if (sizeof(std::size_t) < 8) {
            EXPECT_EQ(convert(in, out, file), 0);
            EXPECT_TRUE(std::filesystem::is_empty(out.path()));
            continue;
        }
        ASSERT_EQ(convert(in, out, file), 1);
        test::OutputFiles files = test::outputFiles(out, "rec");
        EXPECT_EQ(files.header.substr(0, files.header.find('\n')), c.recordLine);
        EXPECT_TRUE(files.signal.empty());
    }
}

TEST(EdfConversion, ExtensionAndArguments) {
    EdfFields edf;
    Bytes file = edfFile(edf, {{{5}}});
    TempDir in, out;
    EXPECT_EQ(convert(in, out, file, "rec.EDF"), 0);
    EXPECT_EQ(convert(in, out, file, "rec.edf.bak"), 0);
    EXPECT_EQ(TAVOConvertEDF(nullptr, out.str().c_str()), 0);
    EXPECT_EQ(TAVOConvertEDF(in.file("rec.edf").c_str(), nullptr), 0);
    EXPECT_EQ(TAVOConvertEDF(in.file("missing.edf").c_str(), out.str().c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    // Names whose header would not read back: its signal lines would be
    // comments, or its record line and signal lines cut at the blank.
    for (const char* name : {"#a.edf", "a b.edf", ".edf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(convert(in, out, file, name), 0);
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    }
    // The record name comes from the input's file name.
    EXPECT_EQ(convert(in, out, file, "a.b.edf"), 1);
    EXPECT_EQ(test::outputFiles(out, "a.b").header.substr(0, 9), "a.b 1 1 1");
    EXPECT_EQ(convert(in, out, file, "a#.edf"), 1);
}

// The header file cannot be created: the empty signal file stays.
TEST(EdfConversion, OutputThatCannotBeWritten) {
    EdfFields edf;
    TempDir in, out;
    test::writeFile(in.file("rec.edf"), edfFile(edf, {{{5}}, {{6}}}));
    const std::string input = in.file("rec.edf");
    // An input that is a directory opens, but cannot be read.
    std::filesystem::create_directory(in.path() / "dir.edf");
    EXPECT_EQ(TAVOConvertEDF(in.file("dir.edf").c_str(), out.str().c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    test::expectUnwritableOutputFails(
        out, [&](const std::string& directory) { return TAVOConvertEDF(input.c_str(), directory.c_str()); }, 0);
}

TEST(EdfConversion, ConvertingAgainReplacesTheRecord) {
    EdfFields edf;
    TempDir in, out;
    ASSERT_EQ(convert(in, out, edfFile(edf, {{{5}}, {{6}}, {{7}}})), 1);
    ASSERT_EQ(convert(in, out, edfFile(edf, {{{-9}}})), 1);
    test::OutputFiles files = test::outputFiles(out, "rec");
    EXPECT_EQ(files.header.substr(0, files.header.find('\n')), "rec 1 1 1");
    Bytes expected;
    test::put16(expected, -9);
    EXPECT_EQ(files.signal, expected);
}

}  // namespace
}  // namespace tavo

namespace tavo {
namespace {

using test::Bytes;
using test::EdfFields;
using test::TempDir;

// EDF+ files by hand: the data signals, and an "EDF Annotations" signal of
// annotationBytes / 2 samples at position annotationAt.
struct EdfPlusFile {
    EdfFields fields;
    std::size_t annotationAt;
    std::size_t annotationBytes;
    Bytes bytes;

    EdfPlusFile(const char* kind, std::vector<test::EdfSignalFields> data, std::size_t at, std::size_t bytesPerRecord,
                const char* duration)
        : annotationAt(at), annotationBytes(bytesPerRecord) {
        fields.reserved = kind;
        fields.dataRecordDuration = duration;
        test::EdfSignalFields annotations =
            edfSignal("EDF Annotations", std::to_string(bytesPerRecord / 2), "-32768", "32767", "-1", "1", "");
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), annotations);
        fields.signals = data;
        fields.dataRecordCount = "-1";
    }
    // One data record: the data signals' blocks and the annotation lists
    // (bytes 20, 21 and 0 as \x14, \x15 and \0), padded with zeros.
    void record(const std::vector<std::vector<int32_t>>& blocks, const std::string& lists) {
        if (bytes.empty()) bytes = test::edfHeaderBytes(fields);
        for (std::size_t b = 0; b <= blocks.size(); ++b) {
            if (b == annotationAt) {
                std::string padded = lists;
                padded.resize(annotationBytes, '\0');
                bytes.insert(bytes.end(), padded.begin(), padded.end());
            }
            if (b < blocks.size()) {
                for (int32_t v : blocks[b]) test::put16(bytes, v);
            }
        }
    }
};

std::string tal(const std::string& onset, const std::string& texts) {
    return onset + "\x14" + texts + std::string(1, '\0');
}
std::string timeList(const std::string& onset, const std::string& texts = "") {
    return onset + "\x14\x14" + texts + std::string(1, '\0');
}

// The annotation file of record rec read back: (frame, code, aux) each.
std::vector<std::tuple<int32_t, int, std::string>> annotationsOf(const TempDir& out) {
    std::vector<std::tuple<int32_t, int, std::string>> read;
    test::HeaderPtr header = test::openRecord(out, "rec");
    if (!header || TAVOLoadAnnotation(out.file("rec.atr").c_str(), header.get()) != 1) return read;
    AnnotationRecord record;
    while (TAVONextAnnotation(header.get(), &record) == 1) read.emplace_back(record.time, record.code, record.aux);
    return read;
}

// EDF+C: the annotation signal, wherever it stands, is left out of the
// signal file and of the frame frequency: the record is byte for byte the
// one of the same file without it. Its lists become the annotation file;
// the first list of each data record is its time, and texts after that
// time in the same list are annotations at it.
TEST(EdfPlusConversion, AnnotationSignalsBecomeTheAnnotationFile) {
    std::vector<test::EdfSignalFields> data = {edfSignal("ECG", "8", "-2048", "2047", "-10", "10", "mV"),
                                               edfSignal("Resp", "4", "0", "1000", "-3", "7", "l")};
    EdfPlusFile plus("EDF+C", data, 1, 120, "0.5");
    EdfFields plain;
    plain.dataRecordDuration = "0.5";
    plain.dataRecordCount = "-1";
    plain.signals = data;
    Bytes plainFile = test::edfHeaderBytes(plain);
    const std::string lists[] = {
        timeList("+3") + tal("+3.25", "Start\x14"),
        timeList("+3.5", "At the record\x14") + tal("+3.625\x15"
                                                    "2.50",
                                                    "Apnea\x14"
                                                    "Second text\x14"),
        timeList("+4") + tal("+3.375", "Told late\x14"),  // an earlier onset in a later record
    };
    for (int r = 0; r < 3; ++r) {
        std::vector<std::vector<int32_t>> blocks = {ramp(8, 100 * r, 7, 4096, -2048), ramp(4, 10 * r, 3, 1001, 0)};
        plus.record(blocks, lists[r]);
        test::appendEdfRecord(plainFile, blocks);
    }
    TempDir in, out, plainOut;
    ASSERT_EQ(convert(in, out, plus.bytes), 1);
    ASSERT_EQ(convert(in, plainOut, plainFile), 1);
    test::OutputFiles files = test::outputFiles(out, "rec");
    test::OutputFiles expected = test::outputFiles(plainOut, "rec");
    EXPECT_EQ(files.header.substr(0, files.header.find('\n')), "rec 2 8 12");
    EXPECT_EQ(files.header, expected.header);
    EXPECT_EQ(files.signal, expected.signal);
    EXPECT_FALSE(std::filesystem::exists(plainOut.path() / "rec.atr"));
    // Onsets after the first record's time (+3), at 8 frames a second.
    using A = std::tuple<int32_t, int, std::string>;
    EXPECT_EQ(annotationsOf(out), (std::vector<A>{{2, 22, "Start"},
                                                  {3, 22, "Told late"},
                                                  {4, 22, "At the record"},
                                                  {5, 22, "Apnea (2.5 s)"},
                                                  {5, 22, "Second text (2.5 s)"}}));
}

// EDF+D: each data record at the frame of its time, the gaps between them
// frames of the format-16 "no sample" value -32768.
TEST(EdfPlusConversion, DiscontinuousRecordsLieAtTheirTimes) {
    EdfPlusFile plus("EDF+D",
                     {edfSignal("ECG", "4", "-2048", "2047", "-2048", "2047", "mV"),
                      edfSignal("Pleth", "2", "0", "100", "0", "100", "%")},
                     0, 20, "1");
    const char* times[] = {"+100", "+101", "+103.5", "+104.5"};
    std::vector<std::vector<std::vector<int32_t>>> blocks;
    for (int r = 0; r < 4; ++r) {
        blocks.push_back({ramp(4, 10 * r, 1, 100, 0), ramp(2, 50 + r, 1, 100, 0)});
        plus.record(blocks.back(), timeList(times[r], r == 2 ? "Resumed\x14" : ""));
    }
    TempDir in, out;
    ASSERT_EQ(convert(in, out, plus.bytes), 1);
    test::OutputFiles files = test::outputFiles(out, "rec");
    // 2 Hz frames: records at frames 0, 2, 7 and 9; frames 4 to 6 are a gap.
    EXPECT_EQ(files.header,
              "rec 2 2 11\n"
              "rec.dat 16x2 1/mV 11 0 0 0 0 ECG\n"
              "rec.dat 16 1(0)/% 6 50 0 0 0 Pleth\n");
    Bytes expected;
    auto frames = [&](const std::vector<std::vector<int32_t>>& record) {
        for (int k = 0; k < 2; ++k) {
            test::put16(expected, record[0][2 * k]);
            test::put16(expected, record[0][2 * k + 1]);
            test::put16(expected, record[1][k]);
        }
    };
    frames(blocks[0]);
    frames(blocks[1]);
    for (int k = 0; k < 3 * 3; ++k) test::put16(expected, -32768);
    frames(blocks[2]);
    frames(blocks[3]);
    EXPECT_EQ(files.signal, expected);
    using A = std::tuple<int32_t, int, std::string>;
    EXPECT_EQ(annotationsOf(out), (std::vector<A>{{7, 22, "Resumed"}}));
}

// Aux texts are cut to the 31 bytes an annotation record holds, at a
// character boundary, the duration kept; an EDF+ file without annotations
// leaves no annotation file.
TEST(EdfPlusConversion, TextsCutAtCharacters) {
    EdfPlusFile plus("EDF+C", {edfSignal("ECG", "10", "-2048", "2047", "-1", "1", "mV")}, 1, 200, "1");
    const std::string thirty(30, 'a');
    plus.record({std::vector<int32_t>(10, 0)}, timeList("+0") + tal("+0.1", thirty + "\xC3\xA9\x14") +
                                                   tal("+0.2\x15"
                                                       "12.000",
                                                       thirty + "\x14") +
                                                   tal("+0.3", "\xE2\x82\xAC" + thirty + "\x14"));
    TempDir in, out, none;
    ASSERT_EQ(convert(in, out, plus.bytes), 1);
    using A = std::tuple<int32_t, int, std::string>;
    EXPECT_EQ(annotationsOf(out), (std::vector<A>{{1, 22, thirty},
                                                  {2, 22, std::string(24, 'a') + " (12 s)"},
                                                  {3, 22, "\xE2\x82\xAC" + std::string(28, 'a')}}));
    EdfPlusFile quiet("EDF+C", {edfSignal("ECG", "10", "-2048", "2047", "-1", "1", "mV")}, 1, 20, "1");
    quiet.record({std::vector<int32_t>(10, 0)}, timeList("+0"));
    ASSERT_EQ(convert(in, none, quiet.bytes), 1);
    EXPECT_FALSE(std::filesystem::exists(none.path() / "rec.atr"));
}

// In plain EDF a signal of that label is a signal like any other.
TEST(EdfPlusConversion, PlainEdfKeepsASignalOfThatLabel) {
    EdfFields edf;
    edf.signals = {edfSignal("ECG", "2", "-2048", "2047", "-2048", "2047", "mV"),
                   edfSignal("EDF Annotations", "2", "-32768", "32767", "-32768", "32767", "")};
    TempDir in, out;
    ASSERT_EQ(convert(in, out, edfFile(edf, {{{1, 2}, {3, 4}}})), 1);
    EXPECT_EQ(test::outputFiles(out, "rec").header,
              "rec 2 2 2\n"
              "rec.dat 16 1/mV 11 0 0 0 0 ECG\n"
              "rec.dat 16 1/ 15 0 0 0 0 EDF Annotations\n");
    EXPECT_FALSE(std::filesystem::exists(out.path() / "rec.atr"));
}

// EDF+ files whose lists cannot be read, or whose records cannot be laid
// at their times, are refused with the reason; nothing stays.
TEST(EdfPlusConversion, RefusedWithTheReason) {
    struct Case {
        const char* kind;
        std::vector<std::string> lists;  // one per data record
        const char* reason;
    };
    const Case cases[] = {
        {"EDF+C",
         {"3\x14\x14\0"},
         "data record 1: the annotation list at byte 0 of its annotation signal is not well formed"},
        {"EDF+C",
         {timeList("+0") + "+1\x14"
                           "open"},
         "data record 1: the annotation list at byte 5 of its annotation signal is not well formed"},
        {"EDF+C", {timeList("+0"), tal("+1", "Text\x14")}, "data record 2 does not begin with its time"},
        {"EDF+C", {timeList("+0"), ""}, "data record 2 does not begin with its time"},
        {"EDF+D", {timeList("+0"), timeList("+1.1")}, "data record 2 starts at +1.1 s, between two frames"},
        {"EDF+D", {timeList("+0"), timeList("+0.5")}, "data record 2 starts at +0.5 s, before data record 1 ends"},
        {"EDF+D", {timeList("+5"), timeList("+4")}, "data record 2 starts at +4 s, before the first data record"},
        {"EDF+C",
         {timeList("+5") + tal("+4.5", "Early\x14")},
         "the annotation 'Early' at +4.5 s lies before the first data record"},
        {"EDF+D",
         {timeList("+0"), timeList("+999999999")},
         "data record 2 starts at +999999999 s, beyond the frames a header can count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EdfPlusFile plus(c.kind, {edfSignal("ECG", "4", "-2048", "2047", "-1", "1", "mV")}, 1, 40, "1");
        for (const std::string& lists : c.lists) plus.record({std::vector<int32_t>(4, 1)}, lists);
        TempDir in, out;
        EXPECT_EQ(convert(in, out, plus.bytes), 0);
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
        EXPECT_EQ(std::string(TAVOLastError()), in.file("rec.edf") + ": " + c.reason);
    }
    EdfFields only;
    only.reserved = "EDF+C";
    only.signals = {edfSignal("EDF Annotations", "10", "-32768", "32767", "-1", "1", "")};
    TempDir in, out;
    EXPECT_EQ(convert(in, out, test::edfHeaderBytes(only)), 0);
    EXPECT_EQ(std::string(TAVOLastError()),
              in.file("rec.edf") + ": holds annotation signals only; a record needs at least one signal");
}

}  // namespace
}  // namespace tavo
