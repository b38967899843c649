// The Windows path rules as the exports meet them: the backslash separates
// directories and ".\" is the default directory. The rules themselves are
// tested on every platform (record/paths_test.cpp); here real files are
// opened with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "record/paths.h"
#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::HeaderPtr;
using test::CurrentDirectory;
using test::TempDir;

#define SKIP_UNLESS_WINDOWS()                                                    \
    do {                                                                         \
        if (!kWindowsBuild) GTEST_SKIP() << "Windows path rules: Windows builds only"; \
    } while (0)

#ifdef _WIN32
constexpr bool kWindowsBuild = true;
#else
constexpr bool kWindowsBuild = false;
#endif

// rec.hea and a one-sample rec.dat (ADC 7) in directory.
void writeRecord(const std::filesystem::path& directory) {
    test::writeRecord(directory, {"rec", 360, 16, {{{7}}}});
}

// Reads the header at headerPath and loads its signal from directory; true
// when the one sample then reads back.
bool opensRecord(const std::string& headerPath, const std::string& directory) {
    HeaderPtr header = test::openRecord(headerPath, directory);
    if (!header) return false;
    double value = 0;
    return TAVONextSample(header.get(), &value, 1) == 1 && value == 7 / 200.0;
}

std::string withForwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

TEST(WindowsPaths, SignalDirectoryInEverySpelling) {
    SKIP_UNLESS_WINDOWS();
    TempDir dir;
    writeRecord(dir.path());
    const std::string header = dir.file("rec.hea");
    const std::string spellings[] = {
        dir.str(),
        dir.str() + "\\",
        withForwardSlashes(dir.str()),
        withForwardSlashes(dir.str()) + "/",  // joined as ".../\rec.dat", which Windows accepts
    };
    for (const std::string& directory : spellings) {
        EXPECT_TRUE(opensRecord(header, directory)) << directory;
    }
    CurrentDirectory inside(dir.path());
    EXPECT_TRUE(opensRecord("rec.hea", ".\\"));
    EXPECT_TRUE(opensRecord("rec.hea", "."));
}

TEST(WindowsPaths, DirectoryOfARecordPathOpensItsSignal) {
    SKIP_UNLESS_WINDOWS();
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    writeRecord(dir.path() / "sub");
    CurrentDirectory inside(dir.path());

    // "sub\rec": the directory is "sub".
    EXPECT_EQ(directoryOfPath("sub\\rec"), "sub");
    EXPECT_TRUE(opensRecord(headerPathForRecord("sub\\rec"), directoryOfPath("sub\\rec")));
    // "sub/rec": no backslash, so the default directory ".\", where no rec.dat is.
    EXPECT_EQ(directoryOfPath("sub/rec"), ".\\");
    EXPECT_FALSE(opensRecord(headerPathForRecord("sub/rec"), directoryOfPath("sub/rec")));
    // A bare record name is in the current directory.
    CurrentDirectory deeper(dir.path() / "sub");
    EXPECT_TRUE(opensRecord(headerPathForRecord("rec"), directoryOfPath("rec")));
}

}  // namespace
}  // namespace tavo
