// The exports of format conversion, each a shell over its C++ operation.
// Conversion keeps no state between calls.
#include "convert/aha.h"
#include "convert/conversion.h"
#include "convert/edf.h"
#include "record/export_guard.h"
#include "record/failure.h"
#include "tavo.h"

using namespace tavo;

namespace {

// Both paths are required; a null one is refused with its reason.
bool pathsGiven(const char* inputPath, const char* outputDirectory) {
    if (inputPath == nullptr) {
        setFailure("the input path is null");
        return false;
    }
    return outputDirectory != nullptr || refuse(inputPath, "the output directory is null");
}

}  // namespace

extern "C" TAVO_API uint8_t TAVO_CALL TAVOConvertAHA(const char* inputPath,
                                                     const char* outputDirectory) noexcept {
    return guard<uint8_t>(0, "the AHA text file was not converted", [&] {
        return pathsGiven(inputPath, outputDirectory) && convertAha(inputPath, outputDirectory);
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOConvertEDF(const char* inputPath,
                                                     const char* outputDirectory) noexcept {
    return guard<uint8_t>(0, "the EDF file was not converted", [&] {
        return pathsGiven(inputPath, outputDirectory) && convertEdf(inputPath, outputDirectory);
    });
}
