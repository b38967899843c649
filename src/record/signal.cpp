// Opening signal files, driver selection, and reading and positioning
// through the driver of a record's format.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "record/failure.h"
#include "record/files.h"
#include "record/format_driver.h"
#include "record/frame_reader.h"
#include "record/paths.h"
#include "record/streams.h"

namespace tavo {

// The format of signal 0 decides for the whole record, which holds because loadSignal refuses a
// header whose signals differ in format. Formats other than 16 and 212 give null, so test the
// result before use.
const FormatDriver* getFormatDriver(const RecordHeader* header) {
    switch (header->signals[0].format) {
        case 16: return &kFormat16Driver;
        case 212: return &kFormat212Driver;
        default: return nullptr;
    }
}

uint8_t seekSeconds(const FormatDriver& driver, RecordHeader* header, int32_t seconds) {
    // The division is done in doubles so that a partly filled last second still counts: 1000
    // frames at 360 per second last 2.78 seconds, so second 2 goes to frame 720, while second 3 is
    // past the end and goes to frame 0.
    if (static_cast<double>(seconds) >
        static_cast<double>(header->sampleCount) / static_cast<double>(header->frequency)) {
        seconds = 0;
    }
    return driver.seekFrame(header, static_cast<int64_t>(seconds) * header->frequency);
}

// A frame past the end goes back to frame 0 instead of failing. A frame equal to sampleCount is
// let through, and a negative one reaches the driver unchanged.
uint8_t seekSamples(const FormatDriver& driver, RecordHeader* header, int32_t frame) {
    return driver.seekFrame(header, frame > header->sampleCount ? 0 : frame);
}

// Tests the slot and the driver itself rather than through readableDriver, so a false result here
// sets no failure text.
bool readAdcFrame(RecordHeader* header, double* values) {
    if (header == nullptr || header->signalFile == 0) return false;
    const FormatDriver* driver = getFormatDriver(header);
    return driver != nullptr && driver->readExactMeans(header, values, 1) == 1;
}

namespace {

// The name of the record's signal file as its header gives it.
std::string signalFileName(const RecordHeader& header) {
    const char* name = header.signals[0].fileName;
    // The length is bounded by the field, so a name that fills it without a closing NUL is not
    // read past its end.
    return std::string(name, strnlen(name, sizeof header.signals[0].fileName));
}

// Why a header cannot be read from signal 0's file alone: another signal
// stored in another file or in another format; empty when none is.
std::string mixedStorage(const RecordHeader& header) {
    const SignalSpec& first = header.signals[0];
    // signalCount may exceed the lines a header can hold; with 40 declared, the loop stops after
    // signal 35.
    const int32_t signals = header.signalCount < kMaxSignals ? header.signalCount : kMaxSignals;
    for (int32_t i = 1; i < signals; ++i) {
        const SignalSpec& other = header.signals[i];
        // The comparison is exact, case included, and ends at the first NUL or at the field's end.
        // It comes before the format test, so a signal that differs in both is reported for its
        // file.
        if (std::strncmp(other.fileName, first.fileName, sizeof first.fileName) != 0) {
            std::string name(other.fileName, strnlen(other.fileName, sizeof other.fileName));
            return "signal " + std::to_string(i) + " is stored in " + name +
                   ": a record is read from one signal file";
        }
        if (other.format != first.format) {
            return "signal " + std::to_string(i) + " is in format " + std::to_string(other.format) +
                   " and signal 0 in format " + std::to_string(first.format) +
                   ": a record is read in one format";
        }
    }
    return {};
}

// Opens a record's signal file for reading. Some systems open a directory
// as a stream that fails every read; it would pass for an empty record, so
// it is refused like a missing file.
std::FILE* openSignalFile(const std::string& path) {
    std::error_code error;
    // With an error code passed in, a path that cannot be examined throws nothing and counts as no
    // directory; openFile then fails on it and its errno gives the reason.
    if (std::filesystem::is_directory(fileSystemPath(path), error)) {
        setFailure(path, "is a directory, not a signal file");
        return nullptr;
    }
    std::FILE* stream = openFile(path, "rb");
    if (stream == nullptr) {
        // errno is copied at once, because building the strings for the failure call could change
        // it.
        const int code = errno;
        setFailureErrno(path, "cannot be opened", code);
    }
    return stream;
}

}  // namespace

// All refusals come before the header is touched, so after a failed load an earlier signal file is
// still open at its old position, pending sample included. On success the header owns the stream
// through its slot, and releaseHeader closes it.
bool loadSignal(const std::string& directory, RecordHeader& header) {
    const std::string path = signalFilePath(directory, header);
    const std::string mixed = mixedStorage(header);
    if (!mixed.empty()) {
        setFailure(path, mixed);
        return false;
    }
    std::FILE* stream = openSignalFile(path);
    if (stream == nullptr) return false;
    // A second load replaces the first: close it so that no handle leaks.
    header.signalFile = closeSlot(header.signalFile);
    header.signalFile = slotOf(stream);
    // A pending sample belongs to the stream just replaced and must not be carried into the new
    // one.
    header.pendingSample = 0;
    header.hasPendingSample = 0;
    return true;
}

// The common gate of the reading and positioning calls below. Each null return has already set the
// failure text, so callers just return their own failure value and must not overwrite it.
const FormatDriver* readableDriver(const RecordHeader& header) {
    if (header.signalFile == 0) {
        setFailure(signalFileName(header), "the signal file is not open");
        return nullptr;
    }
    const FormatDriver* driver = getFormatDriver(&header);
    if (driver == nullptr) {
        setFailure(signalFileName(header), "format " + std::to_string(header.signals[0].format) +
                                               " cannot be read (formats 16 and 212 can)");
    }
    return driver;
}

// A result of 0 may mean a refused header as well as no frames read; in the first case
// readableDriver has set the failure.
int32_t readPhysicalFrames(RecordHeader& header, double* values, int32_t frames) {
    const FormatDriver* driver = readableDriver(header);
    return driver == nullptr ? 0 : driver->readPhysical(&header, values, frames);
}

// Only a negative second is refused here. One past the declared end succeeds, since seekSeconds
// turns it into frame 0; seekToFrame, in contrast, fails past the end.
bool seekToSecond(RecordHeader& header, int32_t seconds) {
    const FormatDriver* driver = readableDriver(header);
    if (driver == nullptr) return false;
    if (seconds < 0) {
        setFailure(signalFileName(header), "second " + std::to_string(seconds) + " is before the start");
        return false;
    }
    if (seekSeconds(*driver, &header, seconds) == 0) {
        setFailureErrno(signalFileName(header), "cannot be positioned", errno);
        return false;
    }
    return true;
}

bool seekToFrame(RecordHeader& header, int32_t frame) {
    const FormatDriver* driver = readableDriver(header);
    if (driver == nullptr) return false;
    // Every positioning drops a pending sample, a refused one too.
    header.pendingSample = 0;
    header.hasPendingSample = 0;
    const std::string name = signalFileName(header);
    if (frame < 0) {
        setFailure(name, "frame " + std::to_string(frame) + " is before the start");
        return false;
    }
    const bool declared = header.sampleCount > 0;
    // A declared count takes precedence over the file's size; without one, the limit is the number
    // of frames the driver finds in the file. The limit itself is a valid target, the position
    // after the last frame: with 1000 frames, 1000 is accepted and 1001 refused.
    const int64_t last = declared ? header.sampleCount : driver->heldFrames(&header);
    if (last < 0) {
        setFailureErrno(name, "its size cannot be told", errno);
        return false;
    }
    if (frame > last) {
        setFailure(name, "frame " + std::to_string(frame) + " is past the end (" + std::to_string(last) +
                             (declared ? " frames declared)" : " frames in the file)"));
        return false;
    }
    if (driver->seekFrame(&header, frame) == 0) {
        setFailureErrno(name, "cannot be positioned", errno);
        return false;
    }
    return true;
}

// Returns -1 on every failure, with the failure text set, so a caller can tell it from frame 0.
int32_t tellFrame(RecordHeader& header) {
    const FormatDriver* driver = readableDriver(header);
    if (driver == nullptr) return -1;
    const int64_t frame = driver->tellFrame(&header);
    if (frame < 0) {
        setFailureErrno(signalFileName(header), "its position cannot be told", errno);
        return -1;
    }
    // The driver counts in 64 bits. Frame 2147483647 still fits the result; one more is refused,
    // since the cast below could not hold it.
    if (frame > INT32_MAX) {
        setFailure(signalFileName(header), "the position is beyond frame 2147483647");
        return -1;
    }
    return static_cast<int32_t>(frame);
}

}  // namespace tavo
