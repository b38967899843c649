// The noise stress test on small fuzzed clean and noise records. A run
// that succeeds must leave an output record whose header leads to data of
// exactly the frames it declares; a run that fails must leave no output;
// no run may change an input file. The step-by-step exports run twice and
// must write the same files both times.
//
// Input: 16-bit lengths and texts of the clean header, the clean record's
// annotation file (none when empty) and the noise header; a ratio byte and
// a mode byte; a 16-bit length and the clean signal file; the rest is the
// noise signal file. Signal files take the names their headers give. The
// mode chooses the exports and whether each signal file is repeated up to
// a fixed size: the amplitude measurement needs a few thousand frames to
// give anything but 0, and a record without amplitude is refused.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support.h"
#include "tavo.h"
#include "written.h"

namespace {

using tavo::fuzz::Reader;
using tavo::fuzz::Scratch;

// Sixteen windows of 360 frames: the fewest whose trimmed mean is not 0.
constexpr int64_t kTiledFrames = 16 * 360;
constexpr std::size_t kMaxTiledBytes = 64 * 1024;

// The data repeated up to kTiledFrames frames of the record that the header
// text describes (bounded, for records of very wide frames).
std::string tiled(const std::string& data, const std::string& headerText, bool tile) {
    if (!tile || data.empty()) return data;
    const Scratch& scratch = Scratch::instance();
    int64_t samples = 0;
    int32_t format = 0;
    if (scratch.write("frame.hea", headerText)) {
        RecordHeader* header = TAVOReadHeader(scratch.file("frame.hea").c_str());
        for (int32_t i = 0; header != nullptr && i < header->signalCount; ++i) {
            samples += header->signals[i].samplesPerFrame;
        }
        if (header != nullptr) format = header->signals[0].format;
        TAVOFreeHeader(header);
    }
    int64_t bytes = kTiledFrames * samples * (format == 212 ? 3 : 4) / 2;
    std::size_t size = bytes > 0 && bytes < static_cast<int64_t>(kMaxTiledBytes) ? static_cast<std::size_t>(bytes)
                                                                                  : kMaxTiledBytes;
    std::string out;
    while (out.size() < size) out += data;
    out.resize(size);
    return out;
}

struct Record {
    std::string directory;
    std::vector<std::string> files;
};

// Writes a record's header and, when the header names a file that can be
// written, its signal file into its own directory; false when not even the
// header can be written.
bool writeRecord(const std::string& where, const std::string& headerText, const std::string& data,
                 Record& record) {
    const Scratch& scratch = Scratch::instance();
    record.directory = scratch.directory(where);
    std::string header = where + "/rec.hea";
    if (!scratch.write(header, headerText)) return false;
    record.files.push_back(header);
    RecordHeader* parsed = TAVOReadHeader(scratch.file(header).c_str());
    std::string name = parsed != nullptr ? parsed->signals[0].fileName : "";
    TAVOFreeHeader(parsed);
    if (!tavo::fuzz::plainName(name) || !scratch.write(where + "/" + name, data)) return true;
    record.files.push_back(where + "/" + name);
    return true;
}

std::map<std::string, std::string> contents(const std::vector<std::string>& names) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names) files[name] = Scratch::instance().read(name);
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Scratch& scratch = Scratch::instance();
    Reader input(data, size);
    std::string cleanHeader = input.sized();
    std::string annotations = input.sized();
    std::string noiseHeader = input.sized();
    int32_t snr = static_cast<int8_t>(input.u8());
    uint8_t mode = input.u8();
    bool stepwise = (mode & 1) != 0;
    std::string cleanData = tiled(input.sized(), cleanHeader, (mode & 2) != 0);
    std::string noiseData = tiled(input.text(input.left()), noiseHeader, (mode & 4) != 0);

    scratch.remove("clean");
    scratch.remove("noise");
    scratch.remove("out");
    scratch.directory("out");
    Record clean;
    Record noise;
    if (!writeRecord("clean", cleanHeader, cleanData, clean) ||
        !writeRecord("noise", noiseHeader, noiseData, noise)) {
        return 0;
    }
    if (!annotations.empty()) {
        if (!scratch.write("clean/rec.atr", annotations)) return 0;
        clean.files.push_back("clean/rec.atr");
    }
    std::vector<std::string> inputs = clean.files;
    inputs.insert(inputs.end(), noise.files.begin(), noise.files.end());
    const auto before = contents(inputs);

    const std::string cleanPath = scratch.file("clean/rec");
    const std::string noisePath = scratch.file("noise/rec");
    const std::string output = scratch.file("out/mix");
    RecordHeader* cleanRecord = TAVOReadHeader(scratch.file("clean/rec.hea").c_str());
    int32_t cleanSignals = cleanRecord != nullptr ? cleanRecord->signalCount : 0;
    // Format 212 clean records give format 212 outputs; any other, format 16.
    int32_t outputFormat = 212;
    for (int32_t i = 0; i < cleanSignals; ++i) {
        if (cleanRecord->signals[i].format != 212) outputFormat = 16;
    }
    TAVOFreeHeader(cleanRecord);

    bool written;
    if (!stepwise) {
        written = TAVONoiseTest(cleanPath.c_str(), noisePath.c_str(), output.c_str(), snr) == 0;
    } else {
        TAVONoiseTestExSetSignal(cleanPath.c_str());
        TAVONoiseTestExResetNoise();
        TAVONoiseTestExAddNoise(noisePath.c_str(), snr);
        TAVONoiseTestExAddNoise(noisePath.c_str(), snr + 6.5);
        written = TAVONoiseTestExOutput(output.c_str()) == 1;
        if (written) {
            std::string header = scratch.read("out/mix.hea");
            std::string samples = scratch.read("out/mix.dat");
            FUZZ_CHECK(TAVONoiseTestExOutput(output.c_str()) == 1);
            FUZZ_CHECK(scratch.read("out/mix.hea") == header && scratch.read("out/mix.dat") == samples);
        }
    }
    if (written) {
        tavo::fuzz::checkWrittenRecord("out/mix", outputFormat, cleanSignals);
    } else {
        FUZZ_CHECK(scratch.entries("out") == 0);
    }
    FUZZ_CHECK(contents(inputs) == before);
    return 0;
}
