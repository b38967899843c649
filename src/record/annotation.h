// Annotation files and the process-wide annotation cursor.
#ifndef TAVO_RECORD_ANNOTATION_H
#define TAVO_RECORD_ANNOTATION_H

#include <cstdint>

#include "tavo.h"

namespace tavo {

// Word codes that modify the annotation before them rather than start one.
enum ModifierCode : uint8_t {
    TimeSkip = 59,
    SetNumber = 60,
    SetSubtype = 61,
    SetChannel = 62,
    AuxText = 63,
};

// The state of the one annotation stream read at a time in the process.
struct AnnotationCursor {
    uint16_t pendingWord;   // annotation word read ahead; 0 when none
    int32_t runningTime;    // frames
    int16_t currentChannel; // carried into every later annotation
    int16_t currentNumber;  // carried into every later annotation
};

extern AnnotationCursor annotationCursor;

// Positions the header's annotation file at its start and reads ahead its
// first annotation word. Channel and number are kept.
void rewindAnnotations(RecordHeader* header);

}  // namespace tavo

#endif
