// The W variants of the exports that take paths: records under directories
// whose names lie outside ASCII (and on Windows outside the ANSI code page)
// are read, measured, converted and written through UTF-16 paths; a path
// with an unpaired surrogate is refused with a reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "record/files.h"
#include "support/edf_files.h"
#include "support/files.h"
#include "support/records.h"
#include "support/threads.h"
#include "tavo.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::HeaderPtr;
using test::TempDir;

// A NUL-terminated wide path as the host hands it over.
using Wide = std::vector<TAVOChar16>;

Wide wide(const std::u16string& text) {
    Wide units(text.begin(), text.end());
    units.push_back(0);
    return units;
}
Wide wide(const fs::path& path) { return wide(path.u16string()); }

// Fixture files written by their file-system path, which on Windows is
// wide: the test's own writes do not depend on the code page.
void writeBytes(const fs::path& path, const Bytes& bytes) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"wb");
#else
    std::FILE* file = std::fopen(path.c_str(), "wb");
#endif
    ASSERT_NE(file, nullptr) << path.u8string();
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
}
void writeText(const fs::path& path, const std::string& text) { writeBytes(path, Bytes(text.begin(), text.end())); }

// Two format-212 signals of `frames` frames, a square wave of amplitude a
// and b, with an annotation file of a beat every 40 frames from frame 50
// when asked.
void writeRecord(const fs::path& directory, const std::string& name, int32_t frames, int32_t a, int32_t b,
                 bool annotated = true) {
    test::RecordDef record{name, 360, 212, {{{}, "200 12 0 0 0 0 a"}, {{}, "200 12 0 0 0 0 b"}}};
    for (int32_t k = 0; k < frames; ++k) {
        record.signals[0].samples.push_back(k % 2 ? -a : a);
        record.signals[1].samples.push_back(k % 2 ? -b : b);
    }
    writeText(directory / (name + ".hea"), test::headerTextOf(record));
    Bytes data;
    test::appendSamples(data, 212, test::interleaved(record));
    writeBytes(directory / (name + ".dat"), data);
    if (!annotated) return;
    Bytes annotations;
    // N at frame 50, then every 40 frames: at least the 16 beats that give an amplitude.
    for (int32_t k = 50; k < frames; k += 40) test::put16(annotations, (1 << 10) | (k == 50 ? 50 : 40));
    test::put16(annotations, 0);
    writeBytes(directory / (name + ".atr"), annotations);
}

// Long enough for all 300 RMS windows of 360 frames, without annotations:
// its amplitudes are exactly a and b.
void writeSquareRecord(const fs::path& directory, const std::string& name) {
    writeRecord(directory, name, 300 * 360, 100, 37, false);
}

// The directory names: Latin-1, Latin Extended-A and CJK (the last two
// outside code page 1252).
const char* const kNames[] = {u8"caf\u00e9", u8"\u0141\u00f3d\u017a", u8"\u65e5\u672c"};

class WidePaths : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        dir_ = temp_.path() / fs::u8path(GetParam());
        fs::create_directory(dir_);
        writeRecord(dir_, "rec", 720, 100, 37);
    }
    fs::path at(const std::string& name) const { return dir_ / name; }

    TempDir temp_;
    fs::path dir_;
};

TEST_P(WidePaths, ReadsAHeaderItsSignalAndAnnotations) {
    HeaderPtr header(TAVOReadHeaderW(wide(at("rec.hea")).data()));
    ASSERT_TRUE(header) << TAVOLastError();
    EXPECT_EQ(header->signalCount, 2);
    ASSERT_EQ(TAVOLoadSignalW(wide(dir_).data(), header.get()), 1) << TAVOLastError();
    double values[2] = {};
    ASSERT_EQ(TAVONextSample(header.get(), values, 1), 1);
    EXPECT_EQ(values[0], 100 / 200.0);
    EXPECT_EQ(values[1], 37 / 200.0);
    ASSERT_EQ(TAVOLoadAnnotationW(wide(at("rec.atr")).data(), header.get()), 1) << TAVOLastError();
    AnnotationRecord annotation{};
    ASSERT_EQ(TAVONextAnnotation(header.get(), &annotation), 1);
    EXPECT_EQ(annotation.time, 50);
    EXPECT_EQ(annotation.code, 1);
}

TEST_P(WidePaths, MissingFilesFailAsTheNarrowOnesDo) {
    EXPECT_EQ(TAVOReadHeaderW(wide(at("none.hea")).data()), nullptr);
    HeaderPtr header(TAVOReadHeaderW(wide(at("rec.hea")).data()));
    ASSERT_TRUE(header);
    EXPECT_EQ(TAVOLoadSignalW(wide(dir_ / "sub").data(), header.get()), 0);
    EXPECT_EQ(TAVOLoadAnnotationW(wide(at("none.atr")).data(), header.get()), 0);
    int32_t count = 5;
    EXPECT_EQ(TAVOSignalAmplitudeExW(wide(at("none")).data(), &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_P(WidePaths, MeasuresARecordByPath) {
    writeSquareRecord(dir_, "sq");
    int32_t count = 0;
    double* amplitudes = TAVOSignalAmplitudeExW(wide(at("sq")).data(), &count);
    ASSERT_NE(amplitudes, nullptr) << TAVOLastError();
    ASSERT_EQ(count, 2);
    EXPECT_EQ(amplitudes[0], 100);
    EXPECT_EQ(amplitudes[1], 37);
    TAVOMemFree(amplitudes);
}

TEST_P(WidePaths, ReportsAMeasurementByPath) {
    writeSquareRecord(dir_, "sq");
    TAVOAmplitudeReport report{};
    ASSERT_EQ(TAVOMeasureAmplitudesExW(wide(at("sq")).data(), &report), 1) << TAVOLastError();
    ASSERT_EQ(report.signalCount, 2);
    EXPECT_EQ(report.method, TAVO_METHOD_RMS);
    const double amplitudes[] = {100, 37};
    for (int s = 0; s < 2; ++s) {
        const TAVOSignalMeasure measure = report.signals[s];
        EXPECT_EQ(measure.amplitude, amplitudes[s]);
        EXPECT_EQ(measure.measured, 300);
    }
    // The annotated record is measured at its beats, its annotation file
    // found beside it.
    ASSERT_EQ(TAVOMeasureAmplitudesExW(wide(at("rec")).data(), &report), 1) << TAVOLastError();
    EXPECT_EQ(report.method, TAVO_METHOD_BEATS);
    EXPECT_EQ(report.annotations, 17);
    std::memset(&report, 0xFF, sizeof report);
    EXPECT_EQ(TAVOMeasureAmplitudesExW(wide(at("none")).data(), &report), 0);
    EXPECT_EQ(report.signalCount, 0);
    EXPECT_NE(std::string(TAVOLastError()), "");
}

TEST_P(WidePaths, ReadsAnnotationsByHandle) {
    TAVOAnnotations* file = TAVOOpenAnnotationsW(wide(at("rec.atr")).data(), nullptr);
    ASSERT_NE(file, nullptr) << TAVOLastError();
    AnnotationRecord records[32] = {};
    // Beats at 50, 90, ..., 690.
    ASSERT_EQ(TAVOReadAnnotations(file, records, 32), 17);
    EXPECT_EQ(records[0].time, 50);
    EXPECT_EQ(records[16].time, 690);
    ASSERT_EQ(TAVORewindAnnotations(file), 1);
    ASSERT_EQ(TAVOReadAnnotations(file, records, 1), 1);
    EXPECT_EQ(records[0].time, 50);
    TAVOCloseAnnotations(file);
    EXPECT_EQ(TAVOOpenAnnotationsW(wide(at("none.atr")).data(), nullptr), nullptr);
    EXPECT_NE(std::string(TAVOLastError()), "");
}

TEST_P(WidePaths, StressTestsWriteTheirOutputThere) {
    writeSquareRecord(dir_, "noise");
    ASSERT_EQ(TAVONoiseTestW(wide(at("rec")).data(), wide(at("noise")).data(), wide(at("one")).data(), 6), 0)
        << TAVOLastError();
    TAVONoiseTestExResetNoise();
    TAVONoiseTestExSetSignalW(wide(at("rec")).data());
    TAVONoiseTestExAddNoiseW(wide(at("noise")).data(), 12);
    ASSERT_EQ(TAVONoiseTestExOutputW(wide(at("steps")).data()), 1) << TAVOLastError();
    TAVONoiseTestExResetNoise();
    for (const char* output : {"one", "steps"}) {
        HeaderPtr header(TAVOReadHeaderW(wide(at(std::string(output) + ".hea")).data()));
        ASSERT_TRUE(header) << output;
        EXPECT_EQ(header->signalCount, 2);
        EXPECT_EQ(header->sampleCount, 720);
        EXPECT_EQ(fs::file_size(at(std::string(output) + ".dat")), 720u * 3);
    }
}

TEST_P(WidePaths, RunsAStressRequest) {
    writeSquareRecord(dir_, "noise");
    const Wide clean = wide(at("rec")), noise = wide(at("noise")), output = wide(at("req"));
    const TAVONoiseInputW noises[] = {{noise.data(), 6}, {noise.data(), 12}};
    const TAVOStressRequestW request{clean.data(), output.data(), noises, 2};
    TAVOStressReport* report = TAVORunStressTestW(&request);
    ASSERT_NE(report, nullptr) << TAVOLastError();
    EXPECT_EQ(report->result, 0) << report->error;
    EXPECT_EQ(report->framesWritten, 720);
    ASSERT_EQ(report->noiseCount, 2);
    EXPECT_EQ(report->noises[0].amplitudes.signals[0].amplitude, 100);
    EXPECT_EQ(report->noises[1].frames, 300 * 360);
    TAVOFreeStressReport(report);
    HeaderPtr header(TAVOReadHeaderW(wide(at("req.hea")).data()));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->sampleCount, 720);
    EXPECT_EQ(fs::file_size(at("req.dat")), 720u * 3);
}

TEST_P(WidePaths, ConvertsIntoTheDirectory) {
    writeText(at("aha.txt"), "12,-7,\"N\"\n-2048,2047,\"V\"\n");
    ASSERT_EQ(TAVOConvertAHAW(wide(at("aha.txt")).data(), wide(dir_).data()), 1) << TAVOLastError();
    test::EdfFields edf;
    Bytes bytes = test::edfHeaderBytes(edf);
    test::appendEdfRecord(bytes, {{5}});
    writeBytes(at("edf.edf"), bytes);
    ASSERT_EQ(TAVOConvertEDFW(wide(at("edf.edf")).data(), wide(dir_).data()), 1) << TAVOLastError();
    for (const char* name : {"aha", "edf"}) {
        HeaderPtr header(TAVOReadHeaderW(wide(at(std::string(name) + ".hea")).data()));
        ASSERT_TRUE(header) << name;
        ASSERT_EQ(TAVOLoadSignalW(wide(dir_).data(), header.get()), 1) << name;
    }
}

#ifdef _WIN32
// The narrow functions keep reading paths in the ANSI code page: a name
// that the code page holds opens in its ANSI spelling, and the UTF-8 bytes
// of a name outside ASCII name another file.
TEST_P(WidePaths, NarrowPathsStayInTheAnsiCodePage) {
    const std::wstring path = at("rec.hea").wstring();
    char ansi[MAX_PATH];
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, ansi, sizeof ansi, nullptr,
                                     &lossy);
    ASSERT_GT(length, 0);
    if (!lossy) {
        HeaderPtr header(TAVOReadHeader(ansi));
        EXPECT_TRUE(header) << "the ANSI spelling of " << GetParam();
    } else {
        // A best-fit spelling ("Lodz") names a directory that is not there.
        char bestFit[MAX_PATH];
        ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, bestFit, sizeof bestFit, nullptr, nullptr), 0);
        EXPECT_EQ(TAVOReadHeader(bestFit), nullptr) << bestFit;
    }
    if (GetACP() != CP_UTF8) {
        EXPECT_EQ(TAVOReadHeader(at("rec.hea").u8string().c_str()), nullptr) << "UTF-8 bytes of " << GetParam();
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(NonAsciiDirectories, WidePaths, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.index == 0   ? "Latin1"
                                                : param.index == 1 ? "LatinExtended"
                                                                   : "Cjk");
                         });

// The UTF-8 mark is the calling thread's: narrow calls in other threads
// keep taking their paths as before while W calls run. On Windows a
// narrow path outside ASCII read as UTF-8 would fail to open.
TEST(WidePathThreads, NarrowAndWideCallsAtOnce) {
    TempDir temp;
    const fs::path wideDir = temp.path() / fs::u8path(kNames[2]);
    fs::create_directory(wideDir);
    writeRecord(wideDir, "rec", 720, 100, 37);
#ifdef _WIN32
    // A name outside ASCII that the ANSI code page holds, in its ANSI spelling.
    const fs::path narrowDir = temp.path() / L"na\u00efve";
    char narrowPath[MAX_PATH];
    BOOL lossy = FALSE;
    const std::wstring narrowWide = (narrowDir / "rec.hea").wstring();
    ASSERT_GT(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, narrowWide.c_str(), -1, narrowPath, sizeof narrowPath,
                                  nullptr, &lossy),
              0);
    if (lossy || GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page has no \u00ef apart from UTF-8";
    const std::string narrow = narrowPath;
#else
    const fs::path narrowDir = temp.path() / fs::u8path(u8"na\u00efve");
    const std::string narrow = (narrowDir / "rec.hea").string();
#endif
    fs::create_directory(narrowDir);
    writeRecord(narrowDir, "rec", 720, 100, 37);
    const Wide widePath = wide(wideDir / "rec.hea");
    auto results = test::inThreads(4, 50, [&](int i) {
        HeaderPtr header(i % 2 == 0 ? TAVOReadHeaderW(widePath.data()) : TAVOReadHeader(narrow.c_str()));
        return header != nullptr && header->signalCount == 2;
    });
    for (const auto& rounds : results) {
        for (bool opened : rounds) ASSERT_TRUE(opened);
    }
}

// ---- Paths that are no valid UTF-16 ---------------------------------------

// u"bad" with an unpaired surrogate in the middle: the reason names the
// path with U+FFFD in its place, and the code unit.
const std::u16string kUnpaired = std::u16string(u"ba") + char16_t(0xD800) + u"d.hea";

void expectRefused(const char* what) {
    const std::string reason = TAVOLastError();
    EXPECT_EQ(reason, u8"ba\ufffdd.hea: is no valid UTF-16: an unpaired surrogate at code unit 2") << what;
}

TEST(WidePathRefusal, EveryShapeOfResultTellsTheRefusal) {
    TempDir dir;
    writeRecord(dir.path(), "rec", 720, 100, 37);
    const Wide bad = wide(kUnpaired);
    EXPECT_EQ(TAVOReadHeaderW(bad.data()), nullptr);
    expectRefused("TAVOReadHeaderW");

    HeaderPtr header(TAVOReadHeaderW(wide(dir.path() / "rec.hea").data()));
    ASSERT_TRUE(header);
    EXPECT_EQ(TAVOLoadSignalW(bad.data(), header.get()), 0);
    expectRefused("TAVOLoadSignalW");
    EXPECT_EQ(TAVOLoadAnnotationW(bad.data(), header.get()), 0);
    expectRefused("TAVOLoadAnnotationW");
    int32_t count = 5;
    EXPECT_EQ(TAVOSignalAmplitudeExW(bad.data(), &count), nullptr);
    EXPECT_EQ(count, 0);
    expectRefused("TAVOSignalAmplitudeExW");
    const Wide good = wide(dir.path() / "rec");
    EXPECT_EQ(TAVONoiseTestW(good.data(), bad.data(), wide(dir.path() / "out").data(), 6), 1);
    expectRefused("TAVONoiseTestW");
    EXPECT_EQ(TAVOConvertAHAW(bad.data(), wide(dir.path()).data()), 0);
    expectRefused("TAVOConvertAHAW");
    EXPECT_EQ(TAVOConvertEDFW(wide(dir.path() / "in.edf").data(), bad.data()), 0);
    expectRefused("TAVOConvertEDFW");
    TAVOAmplitudeReport report;
    std::memset(&report, 0xFF, sizeof report);
    EXPECT_EQ(TAVOMeasureAmplitudesExW(bad.data(), &report), 0);
    EXPECT_EQ(report.signalCount, 0);
    EXPECT_EQ(report.signals[0].amplitude, 0);
    expectRefused("TAVOMeasureAmplitudesExW");
    EXPECT_EQ(TAVOOpenAnnotationsW(bad.data(), nullptr), nullptr);
    expectRefused("TAVOOpenAnnotationsW");
    EXPECT_FALSE(fs::exists(dir.path() / "out.hea"));

    // A successful call clears the reason.
    HeaderPtr again(TAVOReadHeaderW(wide(dir.path() / "rec.hea").data()));
    EXPECT_TRUE(again);
    EXPECT_STREQ(TAVOLastError(), "");
}

// The setters have no result: the reason is set, and the run that follows
// fails rather than run the clean record or noises set before.
TEST(WidePathRefusal, TheStressTestRunsNoRecordSetBefore) {
    TempDir dir;
    writeRecord(dir.path(), "rec", 720, 100, 37);
    writeSquareRecord(dir.path(), "noise");
    const Wide bad = wide(kUnpaired);
    TAVONoiseTestExResetNoise();
    TAVONoiseTestExSetSignalW(wide(dir.path() / "rec").data());
    TAVONoiseTestExSetSignalW(bad.data());
    expectRefused("TAVONoiseTestExSetSignalW");
    TAVONoiseTestExAddNoiseW(wide(dir.path() / "noise").data(), 6);
    EXPECT_EQ(TAVONoiseTestExOutputW(wide(dir.path() / "out").data()), 0);

    TAVONoiseTestExResetNoise();
    TAVONoiseTestExSetSignalW(wide(dir.path() / "rec").data());
    TAVONoiseTestExAddNoiseW(bad.data(), 6);
    expectRefused("TAVONoiseTestExAddNoiseW");
    EXPECT_EQ(TAVONoiseTestExOutputW(wide(dir.path() / "out").data()), 0);
    TAVONoiseTestExResetNoise();
    EXPECT_FALSE(fs::exists(dir.path() / "out.hea"));
    EXPECT_FALSE(fs::exists(dir.path() / "out.dat"));
}

// A request with a refused path runs nothing and reports the refusal as
// the input or output that cannot be used, whichever path it is.
TEST(WidePathRefusal, AStressRequestWithARefusedPathRunsNothing) {
    TempDir dir;
    writeRecord(dir.path(), "rec", 720, 100, 37);
    writeSquareRecord(dir.path(), "noise");
    const Wide bad = wide(kUnpaired), clean = wide(dir.path() / "rec"), noise = wide(dir.path() / "noise"),
               output = wide(dir.path() / "out");
    struct Case {
        const char* what;
        const TAVOChar16* clean;
        const TAVOChar16* output;
        const TAVOChar16* secondNoise;
        int32_t result;
    };
    const Case cases[] = {
        {"the clean path", bad.data(), output.data(), noise.data(), -4},
        {"the output path", clean.data(), bad.data(), noise.data(), -8},
        {"a noise path after a good one", clean.data(), output.data(), bad.data(), -4},
    };
    for (const Case& c : cases) {
        const TAVONoiseInputW noises[] = {{noise.data(), 6}, {c.secondNoise, 6}};
        const TAVOStressRequestW request{c.clean, c.output, noises, 2};
        TAVOStressReport* report = TAVORunStressTestW(&request);
        ASSERT_NE(report, nullptr) << c.what;
        expectRefused(c.what);
        EXPECT_EQ(report->result, c.result) << c.what;
        EXPECT_STREQ(report->error, TAVOLastError()) << c.what;
        EXPECT_EQ(report->framesWritten, 0) << c.what;
        EXPECT_EQ(report->noiseCount, 0) << c.what;
        EXPECT_EQ(report->noises, nullptr) << c.what;
        EXPECT_EQ(report->segmentCount, 0) << c.what;
        TAVOFreeStressReport(report);
        EXPECT_FALSE(fs::exists(dir.path() / "out.hea")) << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / "out.dat")) << c.what;
    }
}

// Reading the version or the reason is no call that can fail: the reason
// of the refused call stays readable through both.
TEST(WidePathRefusal, ReadingTheVersionOrTheReasonKeepsIt) {
    EXPECT_EQ(TAVOReadHeaderW(wide(kUnpaired).data()), nullptr);
    TAVOVersion();
    TAVOLastError();
    expectRefused("after TAVOVersion and TAVOLastError");
}

TEST(WidePathRefusal, NullPathsFailAsTheNarrowOnesDo) {
    EXPECT_EQ(TAVOReadHeaderW(nullptr), nullptr);
    EXPECT_EQ(TAVOLoadSignalW(nullptr, nullptr), 0);
    int32_t count = 5;
    EXPECT_EQ(TAVOSignalAmplitudeExW(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
    // An empty path has nothing to run, as in the narrow test.
    EXPECT_EQ(TAVONoiseTestW(nullptr, nullptr, nullptr, 6), 0);
    TAVOAmplitudeReport report{};
    EXPECT_EQ(TAVOMeasureAmplitudesExW(nullptr, &report), 0);
    EXPECT_EQ(TAVOOpenAnnotationsW(nullptr, nullptr), nullptr);
    EXPECT_EQ(TAVORunStressTestW(nullptr), nullptr);
    EXPECT_STREQ(TAVOLastError(), "the request is null");
    // Null paths, a null list and a negative count are the narrow call's
    // incomplete request.
    const TAVONoiseInputW noise = {nullptr, 6};
    const TAVOStressRequestW requests[] = {
        {nullptr, nullptr, &noise, 1}, {nullptr, nullptr, nullptr, 1}, {nullptr, nullptr, &noise, -1}};
    for (const TAVOStressRequestW& request : requests) {
        TAVOStressReport* stress = TAVORunStressTestW(&request);
        ASSERT_NE(stress, nullptr);
        EXPECT_EQ(stress->result, -1) << request.noiseCount;
        EXPECT_NE(std::string(stress->error), "");
        TAVOFreeStressReport(stress);
    }
}

// ---- The conversions between UTF-16 and UTF-8 ------------------------------

TEST(Utf16ToUtf8, ValidAndInvalidTexts) {
    struct Case {
        std::u16string units;
        bool valid;
        std::string text;
        std::size_t unit;
    };
    const Case cases[] = {
        {u"", true, "", 0},
        {u"rec.hea", true, "rec.hea", 0},
        {u"caf\u00e9", true, u8"caf\u00e9", 0},
        {u"\u0141\u00f3d\u017a", true, u8"\u0141\u00f3d\u017a", 0},
        {u"\u65e5\u672c\\x", true, u8"\u65e5\u672c\\x", 0},
        {u"\U0001F600", true, u8"\U0001F600", 0},
        {u"\uFFFF", true, u8"\uFFFF", 0},
        {std::u16string(u"a") + char16_t(0xD83D), false, u8"a\ufffd", 1},
        {std::u16string(1, char16_t(0xDE00)) + u"a", false, u8"\ufffda", 0},
        {std::u16string(u"ab") + char16_t(0xD83D) + u"x" + char16_t(0xDC00), false, u8"ab\ufffdx\ufffd", 2},
        {std::u16string(1, char16_t(0xDBFF)) + char16_t(0xDFFF), true, u8"\U0010FFFF", 0},
    };
    for (const Case& c : cases) {
        std::string text;
        std::size_t unit = 99;
        Wide units = wide(c.units);
        EXPECT_EQ(utf16ToUtf8(reinterpret_cast<const uint16_t*>(units.data()), text, unit), c.valid) << c.text;
        EXPECT_EQ(text, c.text);
        std::u16string back;
        if (c.valid) {
            EXPECT_TRUE(utf8ToUtf16(text, back));
            EXPECT_EQ(back, c.units);
        } else {
            EXPECT_EQ(unit, c.unit) << c.text;
        }
    }
}

TEST(Utf8ToUtf16, RefusesWhatIsNoUtf8) {
    const std::string invalid[] = {
        "\x80",              // a continuation byte alone
        "\xC3",              // a lead byte at the end
        "\xC0\x80",          // an overlong NUL
        "\xE0\x80\x80",      // an overlong form of three bytes
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xF5\x80\x80\x80",  // no lead byte
        "caf\xE9",           // Latin-1, not UTF-8
        "\xE6\x97x",         // a sequence cut by an ASCII byte
    };
    for (const std::string& text : invalid) {
        std::u16string units;
        EXPECT_FALSE(utf8ToUtf16(text, units)) << testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace tavo
