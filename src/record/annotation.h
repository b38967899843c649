// Annotation files, read one annotation at a time through a stream.
#ifndef TAVO_RECORD_ANNOTATION_H
#define TAVO_RECORD_ANNOTATION_H

#include <cstdint>
#include <cstdio>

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

// Where a stream stands in its annotation file.
struct AnnotationCursor {
    uint16_t pendingWord;   // annotation word read ahead; 0 when none
    int32_t runningTime;    // frames
    int16_t currentChannel; // carried into every later annotation
    int16_t currentNumber;  // carried into every later annotation
};

// Reads annotations one at a time from the annotation file of the header
// it is given. The header holds the file (and closes it); the stream holds
// the cursor, so that one stream can follow whichever header loaded or
// rewound last, as the annotation exports' process-wide one does.
class AnnotationStream {
public:
    // Opens path as the header's annotation file (closing an earlier one)
    // and reads ahead its first annotation word; channel and number start
    // at 0. False, with no file left in the header, when the file cannot
    // be opened or holds no whole word.
    bool load(const char* path, RecordHeader& header);
    // Delivers the read-ahead annotation, completed with the modifier words
    // that follow it, and reads ahead the next. False, with the record
    // untouched, when the header has no annotation file or nothing is
    // pending; false too when the file ends inside the annotation.
    bool next(RecordHeader& header, AnnotationRecord& record);
    // Goes back to the first annotation of the header's file (which must
    // be open); channel and number are kept.
    void rewind(RecordHeader& header);

private:
    void addTime(int32_t increment);
    void readFirstAnnotation(std::FILE* file, uint16_t word);

    AnnotationCursor cursor_ = {0, 0, 0, 0};
};

}  // namespace tavo

#endif
