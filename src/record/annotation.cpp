// Reading annotation files: 16-bit words, low byte first, with the code in
// the top 6 bits and a value in the low 10.
#include "record/annotation.h"

#include <cstdio>
#include <cstring>

#include "record/streams.h"

namespace tavo {

namespace {

bool readWord(std::FILE* file, uint16_t& word) {
    int32_t next = AnnotationStream::nextWord(file);
    word = static_cast<uint16_t>(next);
    return next >= 0;
}

// The skip increment is stored high half first, each half low byte first.
bool readSkip(std::FILE* file, int32_t& increment) {
    uint16_t high, low;
    if (!readWord(file, high) || !readWord(file, low)) return false;
    increment = static_cast<int32_t>(uint32_t{high} << 16 | low);
    return true;
}

// Reads the text of an AuxText word: L bytes, padded to an even count.
// An empty text is valid and reads nothing.
bool readAux(std::FILE* file, uint16_t word, char* text, std::size_t size) {
    std::size_t length = valueOf(word) & 0xFF;
    char buffer[257] = {};
    std::size_t padded = length + (length & 1);
    if (padded > 0 && readBytes(buffer, padded, file) != padded) return false;
    if (text != nullptr) {
        // A later text of the same annotation replaces an earlier one
        // whole: nothing of a longer one stays behind its end.
        std::memset(text, 0, size);
        std::size_t kept = std::strlen(buffer);
        if (kept > size - 1) kept = size - 1;
        std::memcpy(text, buffer, kept);
    }
    return true;
}

}  // namespace

int32_t AnnotationStream::wordAcross(std::FILE* file) {
    int low = readByte(file);
    if (low == EOF) return -1;
    int high = readByte(file);
    if (high == EOF) return -1;
    return low | (high << 8);
}

// Leaves pendingWord at the first annotation word of the stream, applying
// modifiers that come before it: a skip moves the time base, channel and
// number set the cursor, subtype and text have no annotation to go to.
void AnnotationStream::readFirstAnnotation(std::FILE* file, uint16_t word) {
    while (word != 0 && codeOf(word) >= TimeSkip) {
        bool ok = true;
        switch (codeOf(word)) {
            case TimeSkip: {
                int32_t increment = 0;
                ok = readSkip(file, increment);
                if (ok) addTime(increment);
                break;
            }
            case SetNumber: cursor_.currentNumber = static_cast<int16_t>(valueOf(word)); break;
            case SetChannel: cursor_.currentChannel = static_cast<int16_t>(valueOf(word)); break;
            case AuxText: ok = readAux(file, word, nullptr, 0); break;
            default: break;
        }
        if (!ok || !readWord(file, word)) word = 0;
    }
    cursor_.pendingWord = word;
}

void AnnotationStream::rewind(RecordHeader& header) {
    std::FILE* file = streamOf(header.annotationFile);
    uint16_t word = 0;
    cursor_.runningTime = 0;
    if (!seekTo(file, 0) || !readWord(file, word)) word = 0;
    readFirstAnnotation(file, word);
}

bool AnnotationStream::load(const char* path, RecordHeader& header) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    // The new stream takes the slot; an earlier one is closed, not leaked.
    header.annotationFile = closeSlot(header.annotationFile);
    header.annotationFile = slotOf(file);
    uint16_t word = 0;
    if (!readWord(file, word)) {
        header.annotationFile = closeSlot(header.annotationFile);
        return false;
    }
    cursor_.runningTime = 0;
    cursor_.currentChannel = 0;
    cursor_.currentNumber = 0;
    readFirstAnnotation(file, word);
    return true;
}

// Applies the modifier words from word on to the record, up to the next
// annotation word or the end.
bool AnnotationStream::completeAnnotation(std::FILE* file, uint16_t word, AnnotationRecord& record) {
    for (;;) {
        int16_t value = static_cast<int16_t>(valueOf(word));
        switch (codeOf(word)) {
            case TimeSkip: {
                int32_t increment;
                if (!readSkip(file, increment)) return false;
                addTime(increment);
                break;
            }
            case SetNumber: cursor_.currentNumber = record.number = value; break;
            case SetSubtype: record.subtype = value; break;
            case SetChannel: cursor_.currentChannel = record.channel = value; break;
            default:
                if (!readAux(file, word, record.aux, sizeof record.aux)) return false;
                break;
        }
        if (!readWord(file, word)) return false;
        if (word == 0 || codeOf(word) < TimeSkip) {
            cursor_.pendingWord = word;
            return true;
        }
    }
}

}  // namespace tavo
