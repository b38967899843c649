// Opening signal files, driver selection, and reading and positioning
// through the driver of a record's format.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "record/files.h"
#include "record/format_driver.h"
#include "record/frame_reader.h"
#include "record/paths.h"
#include "record/streams.h"

namespace tavo {

const FormatDriver* getFormatDriver(const RecordHeader* header) {
    switch (header->signals[0].format) {
        case 16: return &kFormat16Driver;
        case 212: return &kFormat212Driver;
        default: return nullptr;
    }
}

uint8_t seekSeconds(const FormatDriver& driver, RecordHeader* header, int32_t seconds) {
    if (static_cast<double>(seconds) >
        static_cast<double>(header->sampleCount) / static_cast<double>(header->frequency)) {
        seconds = 0;
    }
    return driver.seekFrame(header, static_cast<int64_t>(seconds) * header->frequency);
}

uint8_t seekSamples(const FormatDriver& driver, RecordHeader* header, int32_t frame) {
    return driver.seekFrame(header, frame > header->sampleCount ? 0 : frame);
}

bool readAdcFrame(RecordHeader* header, double* values) {
    if (header == nullptr || header->signalFile == 0) return false;
    const FormatDriver* driver = getFormatDriver(header);
    return driver != nullptr && driver->readExactMeans(header, values, 1) == 1;
}

namespace {

// Opens a record's signal file for reading. Some systems open a directory
// as a stream that fails every read; it would pass for an empty record, so
// it is refused like a missing file.
std::FILE* openSignalFile(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(fileSystemPath(path), error)) return nullptr;
    return openFile(path, "rb");
}

}  // namespace

bool loadSignal(const std::string& directory, RecordHeader& header) {
    std::FILE* stream = openSignalFile(signalFilePath(directory, header));
    if (stream == nullptr) return false;
    // A second load replaces the first: close it so that no handle leaks.
    header.signalFile = closeSlot(header.signalFile);
    header.signalFile = slotOf(stream);
    header.pendingSample = 0;
    header.hasPendingSample = 0;
    return true;
}

int32_t readPhysicalFrames(RecordHeader& header, double* values, int32_t frames) {
    if (header.signalFile == 0) return 0;
    const FormatDriver* driver = getFormatDriver(&header);
    return driver == nullptr ? 0 : driver->readPhysical(&header, values, frames);
}

bool seekToSecond(RecordHeader& header, int32_t seconds) {
    if (header.signalFile == 0) return false;
    const FormatDriver* driver = getFormatDriver(&header);
    return driver != nullptr && seekSeconds(*driver, &header, seconds) != 0;
}

}  // namespace tavo
