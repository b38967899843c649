// Header files: the record line and the signal lines.
#ifndef TAVO_RECORD_HEADER_H
#define TAVO_RECORD_HEADER_H

#include <cstddef>
#include <memory>

#include "tavo.h"

namespace tavo {

// The most signal lines a header can hold.
constexpr int kMaxSignals = 36;

// A header file is read a line at a time into a buffer of this size: at
// most 255 characters, the line end included; a longer line is read in
// pieces, each taken as a line of its own.
constexpr std::size_t kHeaderLineBuffer = 256;

// Fills signalSpec (zero on entry) from one signal line. The line is cut in place.
void parseSignalLine(char* line, SignalSpec& signalSpec);

// Closes both stream slots of a header and frees it; null is accepted.
void releaseHeader(RecordHeader* header);

struct HeaderRelease {
    void operator()(RecordHeader* header) const { releaseHeader(header); }
};
// A header that closes its files and is freed when the handle goes. Its
// block is the one that a host frees with TAVOFreeHeader.
using OwnedHeader = std::unique_ptr<RecordHeader, HeaderRelease>;

// Reads the header file at path, used as given; null when it cannot be
// opened or its record line lacks any of its first four fields.
OwnedHeader readHeader(const char* path);

}  // namespace tavo

#endif
