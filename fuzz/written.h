// The promise of every record that an export reports as written.
#ifndef TAVO_FUZZ_WRITTEN_H
#define TAVO_FUZZ_WRITTEN_H

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"
#include "tavo.h"

namespace tavo::fuzz {

// The record at base (a scratch path without extension) has a header that
// reads, names a signal file of the given format in its own directory, and
// declares exactly the whole frames that file holds; signals, when not
// negative, is the number of signals it must have.
inline void checkWrittenRecord(const std::string& base, int32_t format, int32_t signals = -1) {
    const Scratch& scratch = Scratch::instance();
    RecordHeader* header = TAVOReadHeader(scratch.file(base + ".hea").c_str());
    FUZZ_CHECK(header != nullptr);
    FUZZ_CHECK(header->signalCount >= 1);
    FUZZ_CHECK(signals < 0 || header->signalCount == signals);
    FUZZ_CHECK(header->signals[0].format == format);
    std::string directory = scratch.file(base).substr(0, scratch.file(base).rfind('/'));
    FUZZ_CHECK(TAVOLoadSignal(directory.c_str(), header) == 1);
    int64_t samplesPerFrame = 0;
    for (int32_t i = 0; i < header->signalCount; ++i) samplesPerFrame += header->signals[i].samplesPerFrame;
    std::vector<double> frame(static_cast<std::size_t>(header->signalCount));
    int64_t frames = 0;
    while (TAVONextSample(header, frame.data(), 1) == 1) ++frames;
    FUZZ_CHECK(frames == header->sampleCount);
    int64_t bytes = static_cast<int64_t>(scratch.read(base + ".dat").size());
    int64_t expected = format == 16 ? frames * samplesPerFrame * 2 : (frames * samplesPerFrame + 1) / 2 * 3;
    FUZZ_CHECK(bytes == expected);
    TAVOFreeHeader(header);
}

// Converts data, stored as the scratch file input, into an empty output
// directory. A conversion that succeeds must leave a record of the given
// format; one that fails must leave nothing; neither may change its input.
// True when it succeeded.
inline bool checkConversion(const uint8_t* data, std::size_t size, const std::string& input,
                            uint8_t (*convert)(const char* inputPath, const char* outputDirectory),
                            int32_t format) {
    const Scratch& scratch = Scratch::instance();
    scratch.remove("out");
    const std::string output = scratch.directory("out");
    if (!scratch.write(input, data, size)) return false;
    const bool converted = convert(scratch.file(input).c_str(), output.c_str()) == 1;
    if (converted) {
        std::string base = "out/" + input.substr(0, input.rfind('.'));
        checkWrittenRecord(base, format);
    } else {
        FUZZ_CHECK(scratch.entries("out") == 0);
    }
    FUZZ_CHECK(scratch.read(input) == std::string(reinterpret_cast<const char*>(data), size));
    return converted;
}

}  // namespace tavo::fuzz

#endif
