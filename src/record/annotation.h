// Annotation files, read one annotation at a time through a stream.
#ifndef TAVO_RECORD_ANNOTATION_H
#define TAVO_RECORD_ANNOTATION_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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
// Branch hints for the inline path: its common case falls straight through.
inline bool likely(bool condition) { return __builtin_expect(condition, 1); }
inline bool unlikely(bool condition) { return __builtin_expect(condition, 0); }
// The lowest modifier word: the words below it are annotation words or 0.
constexpr uint16_t kFirstModifierWord = TimeSkip << 10;

// Where a stream stands in its annotation file.
struct AnnotationCursor {
    uint16_t pendingWord;   // annotation word read ahead; 0 when none
    int32_t runningTime;    // frames
    int16_t currentChannel; // carried into every later annotation
    int16_t currentNumber;  // carried into every later annotation
};

// Opens an annotation file for reading; null, with the reason set, when it
// cannot be opened or is a directory.
std::FILE* openAnnotationFile(const char* path);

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
    // Inline, without a stack frame, and with no taken branch for the
    // common annotation: it, and the number, subtype and channel words
    // after one, take their words straight from the stream's buffer here;
    // at a skip, a text or a word across the buffer's end the rest goes on
    // out of line.
    bool next(RecordHeader& header, AnnotationRecord& record) noexcept {
        if (unlikely(header.annotationFile == 0)) return false;
        return next(streamOf(header.annotationFile), record);
    }
    // The same from the file itself.
    bool next(std::FILE* file, AnnotationRecord& record) noexcept {
        if (unlikely(cursor_.pendingWord == 0)) return false;
        // The cursor is read before the record is written: the compiler
        // cannot tell that they do not overlap.
        const uint16_t pending = cursor_.pendingWord;
        const int16_t number = cursor_.currentNumber, channel = cursor_.currentChannel;
        addTime(valueOf(pending));
        const int32_t time = cursor_.runningTime;
        std::memset(&record, 0, sizeof record);
        record.code = codeOf(pending);
        record.number = number;
        record.channel = channel;
        record.time = time;
        for (;;) {
            if (unlikely(bufferedCount(file) < 2)) return completeAcross(file, record);
            const unsigned char* bytes = bufferedBytes(file);
            const uint16_t word = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
            stepBuffered(file, 2);
            // The end word (0) has code 0: every word below the first
            // modifier code ends the annotation.
            if (likely(word < kFirstModifierWord)) {
                cursor_.pendingWord = word;
                return true;
            }
            if (!applyField(word, record)) return completeAnnotation(file, word, record);
        }
    }
    // Goes back to the first annotation of the header's file (which must
    // be open); channel and number are kept.
    void rewind(RecordHeader& header);
    // Reads ahead the first annotation word of a file just opened or
    // positioned at its start, with time, channel and number 0. False when
    // the file holds no whole word.
    bool start(std::FILE* file);
    // True once the end word has been read (or nothing was started): a
    // false from next() is then the end, not a file cut short.
    bool atEnd() const { return cursor_.pendingWord == 0; }

    // The next word, taken straight from the stream's buffer where it
    // holds both bytes; -1 at the end of the file.
    static int32_t nextWord(std::FILE* file) noexcept {
        if (const unsigned char* bytes = takeBuffered(file, 2)) return bytes[0] | (bytes[1] << 8);
        return wordAcross(file);
    }

private:
    // A word put together from two byte reads (a wide load of bytes just
    // stored one by one would stall on store forwarding); -1 at the end.
    static int32_t wordAcross(std::FILE* file) noexcept;
    // Applies a number, subtype or channel word to the record (number and
    // channel to the cursor too); false, with nothing applied, for any
    // other word.
    bool applyField(uint16_t word, AnnotationRecord& record) noexcept {
        const int16_t value = static_cast<int16_t>(valueOf(word));
        switch (codeOf(word)) {
            case SetNumber: cursor_.currentNumber = record.number = value; return true;
            case SetSubtype: record.subtype = value; return true;
            case SetChannel: cursor_.currentChannel = record.channel = value; return true;
            default: return false;
        }
    }
    void addTime(int32_t increment) {
        cursor_.runningTime =
            static_cast<int32_t>(static_cast<uint32_t>(cursor_.runningTime) + static_cast<uint32_t>(increment));
    }
    // Applies the words from word on to the record, up to the next
    // annotation word or the end, which becomes the pending word.
    bool completeAnnotation(std::FILE* file, uint16_t word, AnnotationRecord& record) noexcept;
    // The same from the next word, which the stream's buffer does not hold
    // whole.
    bool completeAcross(std::FILE* file, AnnotationRecord& record) noexcept;
    void readFirstAnnotation(std::FILE* file, uint16_t word);

    AnnotationCursor cursor_ = {0, 0, 0, 0};
};

// An annotation file read through a handle of its own: the file, its path
// (for the reasons of failures) and a stream over it, so that any number
// of them can be read at once, each by one thread at a time.
class AnnotationFile {
public:
    // Opens path at its first annotation; false, with the reason set, when
    // it cannot be opened or is empty.
    bool open(const char* path);
    // Up to count next annotations into records: how many (0 at the end);
    // -1, with the reason set, when the file ends or cannot be read inside
    // an annotation and none was delivered before it in this call (the
    // next call then gives -1).
    int32_t read(AnnotationRecord* records, int32_t count);
    // Back to the first annotation, as just opened; false, with the reason
    // set, when the file can no longer be read.
    bool rewind();

private:
    InputStream file_;
    AnnotationStream stream_;
    std::string path_;
    std::string failure_;  // why the file could not be read on, once it could not
};

}  // namespace tavo

#endif
