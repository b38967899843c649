// Test helpers for converted records: what a conversion left in its
// output directory, and the record read back through the boundary.
#ifndef TAVO_TESTS_CONVERT_CONVERTED_H
#define TAVO_TESTS_CONVERT_CONVERTED_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "faults/faults.h"
#include "support/files.h"
#include "support/records.h"
#include "support/text_files.h"
#include "tavo.h"

namespace tavo::test {

// The files of record name in dir: the header text with its line ends
// as LF (it is written in text mode, so CR LF where that is the rule, and
// checked for it), the signal file's bytes as they are.
struct OutputFiles {
    bool hasHeader = false;
    bool hasSignal = false;
    std::string header;
    Bytes signal;
};

inline OutputFiles outputFiles(const TempDir& dir, const std::string& name) {
    OutputFiles out;
    std::filesystem::path header = dir.path() / (name + ".hea");
    std::filesystem::path signal = dir.path() / (name + ".dat");
    out.hasHeader = std::filesystem::symlink_status(header).type() != std::filesystem::file_type::not_found;
    out.hasSignal = std::filesystem::symlink_status(signal).type() != std::filesystem::file_type::not_found;
    if (out.hasHeader) out.header = readWrittenText(header.string());
    if (out.hasSignal) out.signal = readFile(signal.string());
    return out;
}

// Every frame that TAVONextSample delivers, signalCount values a frame,
// read in requests of a few frames.
inline std::vector<double> readAllFrames(RecordHeader* header) {
    std::vector<double> values;
    std::vector<double> chunk(static_cast<std::size_t>(header->signalCount) * 7);
    int32_t got;
    while ((got = TAVONextSample(header, chunk.data(), 7)) > 0) {
        values.insert(values.end(), chunk.begin(), chunk.begin() + got * header->signalCount);
    }
    return values;
}

// Runs convert(outputDirectory) of a record named rec against output that
// cannot be written: a missing directory (nothing is created), a header
// path taken by a directory (only the signal file stays, of signalBytes),
// and either file linked to the full device (a failed write: neither file
// stays, the link going with it). Each gives 0.
inline void expectUnwritableOutputFails(const TempDir& out,
                                        const std::function<uint8_t(const std::string&)>& convert,
                                        std::uintmax_t signalBytes) {
    namespace fs = std::filesystem;
    std::string missing = (out.path() / "missing").string();
    EXPECT_EQ(convert(missing), 0);
    EXPECT_FALSE(fs::exists(missing));

    fs::create_directory(out.path() / "rec.hea");
    EXPECT_EQ(convert(out.str()), 0);
    ASSERT_TRUE(fs::exists(out.path() / "rec.dat"));
    EXPECT_EQ(fs::file_size(out.path() / "rec.dat"), signalBytes);
    fs::remove_all(out.path() / "rec.hea");
    fs::remove(out.path() / "rec.dat");

    TAVO_REQUIRE_FULL_DEVICE();
    for (const char* full : {"rec.dat", "rec.hea"}) {
        SCOPED_TRACE(full);
        linkToFullDevice(out.file(full));
        EXPECT_EQ(convert(out.str()), 0);
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

}  // namespace tavo::test

#endif
