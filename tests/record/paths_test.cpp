// Record names and paths, on both separator conventions.
//
// The shared cases are written with '\' and run under both rules: for the
// POSIX rules every '\' is read as '/'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "record/paths.h"

namespace tavo {
namespace {

struct Style {
    const char* name;
    // Points at one of the library's rule constants, so the parameter can be copied freely and
    // owns nothing.
    const PathRules* rules;
};

void PrintTo(const Style& value, std::ostream* out) { *out << value.name; }

class PathRulesTest : public testing::TestWithParam<Style> {
protected:
    const PathRules& rules() const { return *GetParam().rules; }
    // A path written with '\' in the convention under test.
    std::string p(std::string text) const {
        // Under the Windows rules this changes nothing. Under the POSIX rules "C:\\data" becomes
        // "C:/data", where "C:" is just an ordinary directory name.
        std::replace(text.begin(), text.end(), '\\', rules().separator);
        return text;
    }
};

TEST_P(PathRulesTest, RecordNames) {
    struct Case { const char* path; const char* name; };
    // The name is what stands before the last dot of the final component, so a.b.txt gives a.b,
    // and .hidden gives an empty name. A path that ends in a separator has no final component and
    // gives an empty name too.
    const Case cases[] = {
        {"C:\\data\\100.txt", "100"},
        {"C:\\data\\100", "100"},
        {"a.b.txt", "a.b"},
        {"\\x\\.hidden", ""},
        {"abcdefghijkl.txt", "abcdefghijkl"},       // cut to 15 first, then at the dot
        {"verylongrecordname.txt", "verylongrecordn"},
        {"d\\", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recordNameFromPath(p(c.path), rules()), c.name) << c.path;
    }
}

TEST_P(PathRulesTest, Directories) {
    struct Case { const char* path; const char* directory; };
    // The separator before the file name is dropped, so a file directly under the root gives an
    // empty directory. A bare file name gives the current directory, and that result does end in a
    // separator.
    const Case cases[] = {
        {"C:\\data\\100.hea", "C:\\data"},
        {"C:\\data\\100", "C:\\data"},
        {"C:\\100", "C:"},
        {"\\100.hea", ""},
        {"100.hea", ".\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(directoryOfPath(p(c.path), rules()), p(c.directory)) << c.path;
    }
}

TEST_P(PathRulesTest, Extensions) {
    EXPECT_TRUE(hasExtension(p("rec.txt"), ".txt", rules()));
    EXPECT_TRUE(hasExtension(p("d\\a.b.txt"), ".txt", rules()));
    // The comparison is case-sensitive under both rules, Windows included.
    EXPECT_FALSE(hasExtension(p("rec.TXT"), ".txt", rules()));
    EXPECT_FALSE(hasExtension(p("rec.txt.bak"), ".txt", rules()));
    EXPECT_FALSE(hasExtension(p("d.txt\\rec"), ".txt", rules()));  // only the final component
    EXPECT_FALSE(hasExtension(p("rec"), ".txt", rules()));
}

TEST_P(PathRulesTest, JoinsWithExactlyOneSeparator) {
    EXPECT_EQ(pathInDirectory(p("C:\\out"), "rec", ".hea", rules()), p("C:\\out\\rec.hea"));
    EXPECT_EQ(pathInDirectory(p("C:\\out\\"), "rec", ".dat", rules()), p("C:\\out\\rec.dat"));
    // Two trailing separators on the directory and a leading one on the name still collapse into
    // one.
    EXPECT_EQ(pathInDirectory(p("C:\\out\\\\"), p("\\rec"), ".atr", rules()), p("C:\\out\\rec.atr"));
    // An empty directory still gets its separator, so the result starts at the root and not in the
    // current directory.
    EXPECT_EQ(pathInDirectory("", "rec", ".hea", rules()), p("\\rec.hea"));
}

TEST_P(PathRulesTest, SignalFilePath) {
    RecordHeader header{};
    // Two different file names are set to show that the path is built from the first signal's name
    // alone.
    std::strcpy(header.signals[0].fileName, "r7.dat");
    std::strcpy(header.signals[1].fileName, "other.dat");
    EXPECT_EQ(signalFilePath(p("C:\\data"), header, rules()), p("C:\\data\\r7.dat"));
    EXPECT_EQ(signalFilePath(p("C:\\data\\"), header, rules()), p("C:\\data\\r7.dat"));
    EXPECT_EQ(signalFilePath("", header, rules()), p("\\r7.dat"));
}

TEST_P(PathRulesTest, LongPathsAreNeverCut) {
    // At 300 characters the directory is longer than the 260 of MAX_PATH on Windows, so a fixed
    // buffer of that size would cut it.
    std::string directory = p("C:\\") + std::string(300, 'd');
    std::string joined = pathInDirectory(directory, "rec", ".hea", rules());
    EXPECT_EQ(joined, directory + p("\\rec.hea"));
    EXPECT_EQ(directoryOfPath(directory + p("\\rec"), rules()), directory);
}

// Every test of the fixture runs once for each style listed here, so the shared cases must hold
// under both rules.
INSTANTIATE_TEST_SUITE_P(Separators, PathRulesTest,
                         testing::Values(Style{"Windows", &kWindowsPaths}, Style{"Posix", &kPosixPaths}),
                         [](const testing::TestParamInfo<Style>& param) { return param.param.name; });

TEST(PathRules, WindowsFileNameEndsAtEveryComponentBreak) {
    struct Case { const char* path; const char* fileName; const char* name; };
    // Backslash, slash and colon each end the directory part when a file name is looked for, in
    // any mixture: data/sub\\100.hea gives 100.hea and C:100.hea does too.
    const Case cases[] = {
        {"C:\\data\\100.hea", "100.hea", "100"},
        {"C:\\data/100.hea", "100.hea", "100"},
        {"data/sub\\100.hea", "100.hea", "100"},
        {"C:100.hea", "100.hea", "100"},
        {"C:/data/rec.txt", "rec.txt", "rec"},
        {"C:\\data\\", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findFileName(c.path, kWindowsPaths), c.fileName) << c.path;
        EXPECT_EQ(recordNameFromPath(c.path, kWindowsPaths), c.name) << c.path;
    }
    EXPECT_TRUE(hasExtension("C:\\d.x/rec.txt", ".txt", kWindowsPaths));
    EXPECT_FALSE(hasExtension("C:rec", ".txt", kWindowsPaths));
    // Only the backslash separates directories, so a forward slash path has none.
    EXPECT_EQ(directoryOfPath("C:/data/100", kWindowsPaths), ".\\");
}

TEST(PathRules, PosixTreatsBackslashAsOrdinary) {
    // On POSIX a backslash or a colon is part of the name, so only the slash splits these paths.
    EXPECT_EQ(findFileName("dir/a\\b.hea", kPosixPaths), "a\\b.hea");
    EXPECT_EQ(directoryOfPath("a\\b", kPosixPaths), "./");
    EXPECT_EQ(recordNameFromPath("C:rec.txt", kPosixPaths), "C:rec");
}

TEST(PathRules, HeaderPathForRecord) {
    // The extension is added only where it is missing, so passing a header path gives the same
    // path back. No rules are passed in, and both separators occur here.
    EXPECT_EQ(headerPathForRecord("C:\\data\\100"), "C:\\data\\100.hea");
    EXPECT_EQ(headerPathForRecord("C:\\data\\100.hea"), "C:\\data\\100.hea");
    EXPECT_EQ(headerPathForRecord("C:\\x.heap\\100"), "C:\\x.heap\\100");
    EXPECT_EQ(headerPathForRecord("/data/rec"), "/data/rec.hea");
}

}  // namespace
}  // namespace tavo
