// Storage formats of signal files, one driver per format behind one table
// of operations.
#ifndef TAVO_RECORD_FORMAT_DRIVER_H
#define TAVO_RECORD_FORMAT_DRIVER_H

#include <cstdint>
#include <string>

#include "tavo.h"

namespace tavo {

// What differs between storage formats: decoding and byte positions. Each
// operation requires a header that is not null and whose signal file is
// open; callers check that before dispatching. Reads return the whole
// frames read, signalCount values a frame, each the value of one signal's
// samples in the frame.
struct FormatDriver {
    // Physical values: the mean of (sample - baseline) / gain.
    int32_t (*readPhysical)(RecordHeader* header, double* values, int32_t frames);
    // ADC units, as integers: the sum of the samples divided with
    // truncation toward zero.
    int32_t (*readTruncatedMeans)(RecordHeader* header, int32_t* values, int32_t frames);
    // ADC units, exact: the mean of the samples as a double.
    int32_t (*readExactMeans)(RecordHeader* header, double* values, int32_t frames);
    // Positions at a frame (0 when it is negative or the seek fails). A
    // pending format-212 sample is dropped, also when it fails.
    uint8_t (*seekFrame)(RecordHeader* header, int64_t frame);
};

extern const FormatDriver kFormat16Driver;
extern const FormatDriver kFormat212Driver;

// The driver of the format of signal 0, or null when it has none.
const FormatDriver* getFormatDriver(const RecordHeader* header);

// Positioning, the same for every format: at a whole second (the frame
// seconds x frequency) or at a frame; a target past the record's end goes
// to the start of the file, while exactly the end is the end.
uint8_t seekSeconds(const FormatDriver& driver, RecordHeader* header, int32_t seconds);
uint8_t seekSamples(const FormatDriver& driver, RecordHeader* header, int32_t frame);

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
