// The exports of format conversion, each a shell over its C++ operation.
// Conversion keeps no state between calls.
#include "convert/aha.h"
#include "convert/edf.h"
#include "record/export_guard.h"
#include "tavo.h"

using namespace tavo;

extern "C" TAVO_API uint8_t TAVO_CALL TAVOConvertAHA(const char* inputPath,
                                                     const char* outputDirectory) noexcept {
    return guard<uint8_t>(0, [&] {
        return inputPath != nullptr && outputDirectory != nullptr && convertAha(inputPath, outputDirectory);
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOConvertEDF(const char* inputPath,
                                                     const char* outputDirectory) noexcept {
    return guard<uint8_t>(0, [&] {
        return inputPath != nullptr && outputDirectory != nullptr && convertEdf(inputPath, outputDirectory);
    });
}
