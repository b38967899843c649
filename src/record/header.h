// Header files: the record line and the signal lines.
#ifndef TAVO_RECORD_HEADER_H
#define TAVO_RECORD_HEADER_H

#include "tavo.h"

namespace tavo {

// The most signal lines a header can hold.
constexpr int kMaxSignals = 36;

// Fills signalSpec (zero on entry) from one signal line. The line is cut in place.
void parseSignalLine(char* line, SignalSpec& signalSpec);

// Closes both stream slots of a header and frees it; null is accepted.
void releaseHeader(RecordHeader* header);

}  // namespace tavo

#endif
