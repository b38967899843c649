// The exports of record access, each a shell over its C++ operation, and
// the subsystem's one piece of process-wide state: the annotation stream.
#include "record/exports.h"

#include "record/export_guard.h"
#include "record/failure.h"
#include "record/format_driver.h"
#include "record/header.h"
#include "tavo.h"

namespace tavo {
namespace {

// Where the host's annotation walk stands, whichever header it reads.
AnnotationStream annotationStream;

}  // namespace

AnnotationStream& processAnnotationStream() { return annotationStream; }

}  // namespace tavo

using namespace tavo;

// Neither clears the reason: reading it is not a call that can fail.
extern "C" TAVO_API const char* TAVO_CALL TAVOVersion(void) noexcept { return TAVO_VERSION_STRING; }

extern "C" TAVO_API const char* TAVO_CALL TAVOLastError(void) noexcept { return failureText(); }

extern "C" TAVO_API RecordHeader* TAVO_CALL TAVOReadHeader(const char* path) noexcept {
    return guard<RecordHeader*>(nullptr, [&] {
        return path == nullptr ? nullptr : readHeader(path).release();
    });
}

extern "C" TAVO_API void TAVO_CALL TAVOFreeHeader(RecordHeader* header) noexcept {
    guard([&] { releaseHeader(header); });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOLoadSignal(const char* directory, RecordHeader* header) noexcept {
    return guard<uint8_t>(0, [&] {
        return directory != nullptr && header != nullptr && loadSignal(directory, *header);
    });
}

extern "C" TAVO_API int32_t TAVO_CALL TAVONextSample(RecordHeader* header, double* values,
                                                     int32_t frames) noexcept {
    return guard<int32_t>(0, [&] {
        return header == nullptr || values == nullptr ? 0 : readPhysicalFrames(*header, values, frames);
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOSeek(RecordHeader* header, int32_t seconds) noexcept {
    return guard<uint8_t>(0, [&] { return header != nullptr && seekToSecond(*header, seconds); });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOLoadAnnotation(const char* path, RecordHeader* header) noexcept {
    return guard<uint8_t>(0, [&] {
        return path != nullptr && header != nullptr && annotationStream.load(path, *header);
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVONextAnnotation(RecordHeader* header,
                                                         AnnotationRecord* record) noexcept {
    return guard<uint8_t>(0, [&] {
        return header != nullptr && record != nullptr && annotationStream.next(*header, *record);
    });
}

extern "C" TAVO_API void TAVO_CALL TAVOAnnotationSeekBegin(RecordHeader* header) noexcept {
    guard([&] {
        if (header != nullptr && header->annotationFile != 0) annotationStream.rewind(*header);
    });
}
