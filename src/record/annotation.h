// Annotation files, read one annotation at a time through a stream.
#ifndef TAVO_RECORD_ANNOTATION_H
#define TAVO_RECORD_ANNOTATION_H

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "record/streams.h"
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

inline uint8_t codeOf(uint16_t word) { return static_cast<uint8_t>(word >> 10); }
inline uint16_t valueOf(uint16_t word) { return word & 0x03FF; }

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
    // Inline: the common annotation, followed at once by the next one (or
    // the end), takes this path alone.
    bool next(RecordHeader& header, AnnotationRecord& record) {
        if (header.annotationFile == 0 || cursor_.pendingWord == 0) return false;
        std::FILE* file = streamOf(header.annotationFile);
        std::memset(&record, 0, sizeof record);
        const uint16_t pending = cursor_.pendingWord;
        record.code = codeOf(pending);
        record.number = cursor_.currentNumber;
        record.channel = cursor_.currentChannel;
        addTime(valueOf(pending));
        record.time = cursor_.runningTime;
        const int32_t word = nextWord(file);
        if (word < 0) return false;
        if (word != 0 && codeOf(static_cast<uint16_t>(word)) >= TimeSkip) {
            return completeAnnotation(file, static_cast<uint16_t>(word), record);
        }
        cursor_.pendingWord = static_cast<uint16_t>(word);
        return true;
    }
    // Goes back to the first annotation of the header's file (which must
    // be open); channel and number are kept.
    void rewind(RecordHeader& header);

    // The next word, taken straight from the stream's buffer where it
    // holds both bytes; -1 at the end of the file.
    static int32_t nextWord(std::FILE* file) {
        if (const unsigned char* bytes = takeBuffered(file, 2)) return bytes[0] | (bytes[1] << 8);
        return wordAcross(file);
    }

private:
    // A word put together from two byte reads (a wide load of bytes just
    // stored one by one would stall on store forwarding); -1 at the end.
    static int32_t wordAcross(std::FILE* file);
    void addTime(int32_t increment) {
        cursor_.runningTime =
            static_cast<int32_t>(static_cast<uint32_t>(cursor_.runningTime) + static_cast<uint32_t>(increment));
    }
    // Applies the modifier words from word on to the record, up to the next
    // annotation word or the end.
    bool completeAnnotation(std::FILE* file, uint16_t word, AnnotationRecord& record);
    void readFirstAnnotation(std::FILE* file, uint16_t word);

    AnnotationCursor cursor_ = {0, 0, 0, 0};
};

}  // namespace tavo

#endif
