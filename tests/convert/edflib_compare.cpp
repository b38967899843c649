// Conversions of EDF files that EDFlib, an independent EDF library, wrote.
// Read back through the boundary, every frame holds the physical values
// that EDFlib reads from the same file (the mean of a signal's samples in
// the frame), within half an ADC step: the converted baseline is EDF's own
// offset taken to the nearest whole number.
//
// EDFlib writes EDF+ only, with an "EDF Annotations" signal last, which
// the conversion keeps as an ordinary signal. The plain EDF of archives is
// made from such a file by dropping that signal's fields and blocks
// (convert/edflib_writer.h).
#include <edflib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/converted.h"
#include "convert/edflib_writer.h"
#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::TempDir;

// Every sample of every data signal, in physical units, as EDFlib reads them.
std::vector<std::vector<double>> readWithEdflib(const std::string& path, int fileType) {
    auto header = std::make_unique<edf_hdr_struct>();
    std::vector<std::vector<double>> samples;
    int result = edfopen_file_readonly(path.c_str(), header.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS);
    EXPECT_EQ(result, 0) << "EDFlib cannot read " << path << ": " << header->filetype;
    if (result != 0) return samples;
    EXPECT_EQ(header->filetype, fileType);
    for (int s = 0; s < header->edfsignals; ++s) {
        std::vector<double> values(static_cast<std::size_t>(header->signalparam[s].smp_in_file));
        int count = static_cast<int>(values.size());
        EXPECT_EQ(edfread_physical_samples(header->handle, s, count, values.data()), count);
        samples.push_back(values);
    }
    edfclose_file(header->handle);
    return samples;
}

// Converts path and compares every frame with EDFlib's samples of the
// first edflib.size() signals.
void expectSameAsEdflib(const TempDir& out, const std::string& path,
                        const std::vector<std::vector<double>>& edflib, int32_t expectedSignals) {
    ASSERT_EQ(TAVOConvertEDF(path.c_str(), out.str().c_str()), 1);
    test::HeaderPtr header = test::openRecord(out, "rec");
    ASSERT_TRUE(header);
    ASSERT_EQ(header->signalCount, expectedSignals);
    ASSERT_FALSE(edflib.empty());
    const int32_t n = header->signalCount;
    const std::size_t frames = edflib[0].size() / header->signals[0].samplesPerFrame;
    EXPECT_EQ(static_cast<std::size_t>(header->sampleCount), frames);
    std::vector<double> values = test::readAllFrames(header.get());
    ASSERT_EQ(values.size(), frames * n);
    for (std::size_t s = 0; s < edflib.size(); ++s) {
        const SignalSpec& signalSpec = header->signals[s];
        ASSERT_EQ(edflib[s].size(), frames * signalSpec.samplesPerFrame) << "signal " << s;
        const double step = 1 / std::fabs(signalSpec.gain);
        for (std::size_t k = 0; k < frames; ++k) {
            double sum = 0;
            for (int j = 0; j < signalSpec.samplesPerFrame; ++j) sum += edflib[s][k * signalSpec.samplesPerFrame + j];
            ASSERT_NEAR(values[k * n + s], sum / signalSpec.samplesPerFrame, 0.5 * step * (1 + 1e-6))
                << "signal " << s << ", frame " << k;
        }
    }
}

const std::vector<EdflibSignal> kMixedRates = {
    {"ECG II", "mV", 250, -32768, 32767, -5, 5},
    {"Pleth", "V", 125, -2048, 2047, 0, 3.3},
    {"Resp", "uV", 50, 0, 1000, -200, 200},
};

// Plain EDF at 500, 250 and 100 Hz in records of half a second: frames at
// 50 Hz with 10, 5 and 2 samples of each signal.
TEST(EdflibFiles, PlainEdfWithMixedRates) {
    TempDir in, out;
    ASSERT_TRUE(writeWithEdflib(in.file("plus.edf"), kMixedRates, 6, 50000));
    test::writeFile(in.file("rec.edf"), withoutLastSignal(test::readFile(in.file("plus.edf"))));
    std::vector<std::vector<double>> edflib = readWithEdflib(in.file("rec.edf"), EDFLIB_FILETYPE_EDF);
    ASSERT_EQ(edflib.size(), 3u);
    expectSameAsEdflib(out, in.file("rec.edf"), edflib, 3);
    std::string text = test::outputFiles(out, "rec").header;
    EXPECT_EQ(text.substr(0, text.find('\n')), "rec 3 50 150");
    EXPECT_NE(text.find("rec.dat 16x10 "), std::string::npos);
}

TEST(EdflibFiles, PlainEdfAtOneRate) {
    TempDir in, out;
    ASSERT_TRUE(writeWithEdflib(
        in.file("plus.edf"), {{"ECG I", "mV", 360, -32768, 32767, -10, 10}, {"ECG II", "mV", 360, -2048, 2047, -4, 4}},
        4, 100000));
    test::writeFile(in.file("rec.edf"), withoutLastSignal(test::readFile(in.file("plus.edf"))));
    expectSameAsEdflib(out, in.file("rec.edf"), readWithEdflib(in.file("rec.edf"), EDFLIB_FILETYPE_EDF), 2);
}

// EDF+ as EDFlib writes it: its annotation signal is no signal of the
// record and takes no part in the frame frequency (rates of 228 and 114 Hz
// give 114 Hz frames); its annotations become the record's annotation
// file, each a comment at the frame of its onset, its text (with the
// duration when there is one) cut at a character to what an aux text holds.
TEST(EdflibFiles, EdfPlusAnnotationsBecomeTheAnnotationFile) {
    TempDir in, out;
    const std::vector<EdflibAnnotation> annotations = {
        {0, -1, "Recording starts"},
        {12345, 20000, "Apnea"},             // 1.2345 s for 2 s
        {27000, -1, "Électrode déplacée"},  // 2.7 s, UTF-8
        {41000, 5000, "A very long annotation text that no aux text holds whole"},
        {41000, -1, "Same frame"},
    };
    ASSERT_TRUE(writeWithEdflib(in.file("rec.edf"),
                                {{"ECG", "mV", 228, -32768, 32767, -6, 6}, {"EMG", "uV", 114, -8192, 8191, -500, 500}},
                                5, 100000, annotations));
    std::vector<std::vector<double>> edflib = readWithEdflib(in.file("rec.edf"), EDFLIB_FILETYPE_EDFPLUS);
    ASSERT_EQ(edflib.size(), 2u);
    expectSameAsEdflib(out, in.file("rec.edf"), edflib, 2);
    test::HeaderPtr header = test::openRecord(out, "rec");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frequency, 114);
    EXPECT_EQ(header->sampleCount, 570);
    EXPECT_EQ(header->signals[0].samplesPerFrame, 2);
    EXPECT_EQ(header->signals[1].samplesPerFrame, 1);

    // EDFlib's own reading of the annotations: onsets in 100 ns units.
    auto edfHeader = std::make_unique<edf_hdr_struct>();
    ASSERT_EQ(edfopen_file_readonly(in.file("rec.edf").c_str(), edfHeader.get(), EDFLIB_READ_ALL_ANNOTATIONS), 0);
    std::vector<std::pair<int32_t, std::string>> expected;
    for (long long n = 0; n < edfHeader->annotations_in_file; ++n) {
        edf_annotation_struct annotation;
        ASSERT_EQ(edf_get_annotation(edfHeader->handle, static_cast<int>(n), &annotation), 0);
        std::string text = annotation.annotation;
        if (annotation.duration[0] != '\0') text += std::string(" (") + annotation.duration + " s)";
        expected.push_back({static_cast<int32_t>(annotation.onset * 114 / 10000000), text});
    }
    edfclose_file(edfHeader->handle);
    ASSERT_EQ(expected.size(), annotations.size());
    // Cut to 31 bytes, keeping the duration.
    expected[3].second = "A very long annotation  (0.5 s)";
    const std::vector<std::pair<int32_t, std::string>> byHand = {
        {0, "Recording starts"}, {140, "Apnea (2 s)"}, {307, "Électrode déplacée"},
        {467, expected[3].second}, {467, "Same frame"}};
    EXPECT_EQ(expected, byHand);

    ASSERT_EQ(TAVOLoadAnnotation(out.file("rec.atr").c_str(), header.get()), 1);
    std::vector<std::pair<int32_t, std::string>> read;
    AnnotationRecord record;
    while (TAVONextAnnotation(header.get(), &record) == 1) {
        EXPECT_EQ(record.code, 22);
        read.push_back({record.time, record.aux});
    }
    EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace tavo
