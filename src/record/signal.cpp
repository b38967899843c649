// Opening signal files, driver selection and the signal exports.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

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

bool readAdcFrame(RecordHeader* header, double* values) {
    if (header == nullptr || header->signalFile == 0) return false;
    const FormatDriver* driver = getFormatDriver(header);
    return driver != nullptr && driver->readAdc(header, values, 1) == 1;
}

}  // namespace tavo

using namespace tavo;

namespace {

// Opens a record's signal file for reading. Some systems open a directory
// as a stream that fails every read; it would pass for an empty record, so
// it is refused like a missing file.
std::FILE* openSignalFile(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return nullptr;
    return std::fopen(path.c_str(), "rb");
}

}  // namespace

extern "C" TAVO_API uint8_t TAVO_CALL TAVOLoadSignal(const char* directory, RecordHeader* header) {
    if (directory == nullptr || header == nullptr) return 0;
    std::FILE* stream = nullptr;
    try {
        stream = openSignalFile(signalFilePath(directory, *header));
    } catch (...) {  // the path could not be built
        return 0;
    }
    if (stream == nullptr) return 0;
    // A second load replaces the first: close it so that no handle leaks.
    header->signalFile = closeSlot(header->signalFile);
    header->signalFile = slotOf(stream);
    header->pendingSample = 0;
    header->hasPendingSample = 0;
    return 1;
}

extern "C" TAVO_API int32_t TAVO_CALL TAVONextSample(RecordHeader* header, double* values,
                                                     int32_t frames) {
    if (header == nullptr || values == nullptr || header->signalFile == 0) return 0;
    const FormatDriver* driver = getFormatDriver(header);
    return driver == nullptr ? 0 : driver->readPhysical(header, values, frames);
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOSeek(RecordHeader* header, int32_t seconds) {
    if (header == nullptr || header->signalFile == 0) return 0;
    const FormatDriver* driver = getFormatDriver(header);
    return driver == nullptr ? 0 : driver->seekSeconds(header, seconds);
}
