// The exports of record access, and its one piece of process-wide state:
// the annotation stream.
#include "record/exports.h"

#include "tavo.h"

namespace tavo {
namespace {

// Where the host's annotation walk stands, whichever header it reads.
AnnotationStream annotationStream;

}  // namespace

AnnotationStream& processAnnotationStream() { return annotationStream; }

}  // namespace tavo

using namespace tavo;

extern "C" TAVO_API uint8_t TAVO_CALL TAVOLoadAnnotation(const char* path, RecordHeader* header) {
    return path != nullptr && header != nullptr && processAnnotationStream().load(path, *header);
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVONextAnnotation(RecordHeader* header, AnnotationRecord* record) {
    return header != nullptr && record != nullptr && processAnnotationStream().next(*header, *record);
}

extern "C" TAVO_API void TAVO_CALL TAVOAnnotationSeekBegin(RecordHeader* header) {
    if (header != nullptr && header->annotationFile != 0) processAnnotationStream().rewind(*header);
}
