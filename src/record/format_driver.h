// Storage formats of signal files, one driver per format behind one table
// of operations.
#ifndef TAVO_RECORD_FORMAT_DRIVER_H
#define TAVO_RECORD_FORMAT_DRIVER_H

#include <cstdint>
#include <string>

#include "tavo.h"

namespace tavo {

// The operations of one storage format. Each requires a header that is not
// null and whose signal file is open; callers check that before dispatching.
struct FormatDriver {
    // Reads up to frames frames as physical values; returns whole frames read.
    int32_t (*readPhysical)(RecordHeader* header, double* values, int32_t frames);
    // Reads up to frames frames as ADC values (per-frame mean of each signal).
    int32_t (*readRaw)(RecordHeader* header, int32_t* values, int32_t frames);
    // Positions at a whole second; past the end goes to the start.
    uint8_t (*seekSeconds)(RecordHeader* header, int32_t seconds);
    // Positions at a frame; past the end goes to the start.
    uint8_t (*seekSamples)(RecordHeader* header, int32_t frame);
    // Reads up to frames frames in ADC units: the exact mean of each
    // signal's samples in the frame, as a double.
    int32_t (*readAdc)(RecordHeader* header, double* values, int32_t frames);
};

extern const FormatDriver kFormat16Driver;
extern const FormatDriver kFormat212Driver;

// The driver of the format of signal 0, or null when it has none.
const FormatDriver* getFormatDriver(const RecordHeader* header);

// Reads one frame in ADC units, the value that gain x physical + baseline
// stands for, taken from the samples themselves: the round trip through
// physical units rounds, and 29 / 200 x 200 comes back as 28.999...
// False when the header cannot be read or no whole frame is left.
bool readAdcFrame(RecordHeader* header, double* values);

// Opens the signal file named by signal 0 in directory into the header (an
// earlier one is closed) and clears the format-212 state; false, with the
// header as it was, when it cannot be opened or is a directory.
bool loadSignal(const std::string& directory, RecordHeader& header);
// Reads up to frames frames as physical values through the record's driver;
// 0 without a signal file or a driver.
int32_t readPhysicalFrames(RecordHeader& header, double* values, int32_t frames);
// Positions at a whole second through the record's driver; false without a
// signal file or a driver, or when the seek fails.
bool seekToSecond(RecordHeader& header, int32_t seconds);

}  // namespace tavo

#endif
