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
    // Every sample of each frame, signal after signal (a signal of k
    // samples a frame gives k values): ADC units as the file holds them.
    int32_t (*readSamples)(RecordHeader* header, int32_t* values, int32_t frames);
    // The same in physical units, (sample - baseline) / gain.
    int32_t (*readPhysicalSamples)(RecordHeader* header, double* values, int32_t frames);
    // The frame the next read starts at (a frame begun and cut short by the
    // end of the file counts as not begun); -1 when the position cannot be
    // told or the layout cannot be read.
    int64_t (*tellFrame)(RecordHeader* header);
    // The whole frames the file holds; -1 when its size cannot be told.
    int64_t (*heldFrames)(RecordHeader* header);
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
// header as it was and the reason set, when it cannot be opened, is a
// directory, or the header stores its signals in more than one file or
// format (they would be read out of signal 0's file as if it held them all).
bool loadSignal(const std::string& directory, RecordHeader& header);
// The driver of an open record; null, with the reason set, without a
// signal file or a driver.
const FormatDriver* readableDriver(const RecordHeader& header);
// Reads up to frames frames as physical values through the record's driver;
// 0 without a signal file or a driver.
int32_t readPhysicalFrames(RecordHeader& header, double* values, int32_t frames);
// Positions at a whole second through the record's driver; false, with the
// reason set, without a signal file or a driver, or when the seek fails.
bool seekToSecond(RecordHeader& header, int32_t seconds);
// Positions at a frame from 0 to the declared length (or, with no length
// declared, to the frames the file holds); false, with the reason set,
// outside that range or when the seek fails.
bool seekToFrame(RecordHeader& header, int32_t frame);
// The frame the next read starts at; -1, with the reason set, when it
// cannot be told.
int32_t tellFrame(RecordHeader& header);

}  // namespace tavo

#endif
