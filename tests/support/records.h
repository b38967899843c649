// Test helpers for records: written from sample vectors, and opened
// through the boundary.
#ifndef TAVO_TESTS_SUPPORT_RECORDS_H
#define TAVO_TESTS_SUPPORT_RECORDS_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "tavo.h"

namespace tavo::test {

struct HeaderDeleter {
    void operator()(RecordHeader* header) const { TAVOFreeHeader(header); }
};
// A RecordHeader that is freed (and its files closed) when it goes.
using HeaderPtr = std::unique_ptr<RecordHeader, HeaderDeleter>;

// The header file at headerPath with its signal file opened from
// directory; null when either fails.
inline HeaderPtr openRecord(const std::string& headerPath, const std::string& directory) {
    HeaderPtr header(TAVOReadHeader(headerPath.c_str()));
    if (header && !TAVOLoadSignal(directory.c_str(), header.get())) header.reset();
    return header;
}
// The record name in dir, opened so.
inline HeaderPtr openRecord(const TempDir& dir, const std::string& name) {
    return openRecord(dir.file(name + ".hea"), dir.str());
}

using Samples = std::vector<int32_t>;

struct SignalDef {
    Samples samples;
    std::string fields = "200";  // the signal line after the format: gain, resolution, ...
};

// A record to write: NAME.hea with a signal line per signal, all of them
// in NAME.dat.
struct RecordDef {
    std::string name = "rec";
    int32_t frequency = 360;
    int32_t format = 16;
    std::vector<SignalDef> signals;
    int64_t declaredFrames = -1;  // the header's sample count; the data length when negative
};

inline int64_t framesOf(const RecordDef& record) {
    return record.signals.empty() ? 0 : static_cast<int64_t>(record.signals[0].samples.size());
}

// The samples frame after frame, signal after signal within a frame.
inline Samples interleaved(const RecordDef& record) {
    Samples all;
    for (int64_t k = 0; k < framesOf(record); ++k) {
        for (const SignalDef& signal : record.signals) all.push_back(signal.samples[static_cast<std::size_t>(k)]);
    }
    return all;
}

// The header file's text.
inline std::string headerTextOf(const RecordDef& record) {
    int64_t declared = record.declaredFrames < 0 ? framesOf(record) : record.declaredFrames;
    std::string text = record.name + " " + std::to_string(record.signals.size()) + " " +
                       std::to_string(record.frequency) + " " + std::to_string(declared) + "\n";
    for (const SignalDef& signal : record.signals) {
        text += record.name + ".dat " + std::to_string(record.format) + " " + signal.fields + "\n";
    }
    return text;
}

// Appends samples in format 16 or 212; an odd last 212 sample pairs with 0.
inline void appendSamples(Bytes& out, int32_t format, const Samples& samples) {
    if (format == 212) {
        put212(out, samples);
    } else {
        for (int32_t sample : samples) put16(out, sample);
    }
}

// Writes NAME.hea and NAME.dat into directory.
inline void writeRecord(const std::filesystem::path& directory, const RecordDef& record) {
    writeText((directory / (record.name + ".hea")).string(), headerTextOf(record));
    Bytes data;
    appendSamples(data, record.format, interleaved(record));
    writeFile((directory / (record.name + ".dat")).string(), data);
}
inline void writeRecord(const TempDir& dir, const RecordDef& record) { writeRecord(dir.path(), record); }

}  // namespace tavo::test

#endif
