// The amplitude exports: measurement of a host's open record or of a record
// given by its path, and the release of their result arrays.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "analysis/amplitude.h"
#include "analysis/open_record.h"
#include "record/exports.h"
#include "record/paths.h"

namespace tavo {
namespace {

double* refuse(int32_t* count) {
    if (count != nullptr) *count = 0;
    return nullptr;
}

// Copies the amplitudes into an array that the host returns through
// TAVOMemFree.
double* handOut(const std::vector<double>& amplitudes, int32_t* count) {
    auto* array = static_cast<double*>(std::malloc(amplitudes.size() * sizeof(double)));
    if (array == nullptr) return refuse(count);
    std::copy(amplitudes.begin(), amplitudes.end(), array);
    if (count != nullptr) *count = static_cast<int32_t>(amplitudes.size());
    return array;
}

// The header file is found by the record name, whatever the path's
// extension; the annotation file by the name the header declares.
double* measureRecordAt(const std::string& path, int32_t* count) {
    std::string directory = directoryOfPath(path);
    OwnedHeader header = openRecordSignal(pathInDirectory(directory, recordNameFromPath(path), ".hea"), directory);
    if (!header || !isReadableRecord(*header)) return refuse(count);
    openAnnotations(*header, directory);
    return handOut(measureSignalAmplitudes(header.get()), count);
}

}  // namespace
}  // namespace tavo

using namespace tavo;

extern "C" TAVO_API double* TAVO_CALL TAVOSignalAmplitude(RecordHeader* header, int32_t* count) {
    try {
        if (header == nullptr || !isReadableRecord(*header)) return refuse(count);
        return handOut(measureSignalAmplitudes(header, processAnnotationStream()), count);
    } catch (...) {
        return refuse(count);
    }
}

extern "C" TAVO_API double* TAVO_CALL TAVOSignalAmplitudeEx(const char* path, int32_t* count) {
    try {
        if (path == nullptr) return refuse(count);
        return measureRecordAt(path, count);
    } catch (...) {
        return refuse(count);
    }
}

extern "C" TAVO_API void TAVO_CALL TAVOMemFree(void* memory) {
    std::free(memory);
}
