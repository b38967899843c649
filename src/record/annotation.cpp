// Reading annotation files: 16-bit words, low byte first, with the code in
// the top 6 bits and a value in the low 10.
#include "record/annotation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "record/failure.h"
#include "record/files.h"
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

// Reads the text of an AuxText word: L bytes, padded to an even count,
// taken from the stream's buffer where it holds them all. The text is what
// comes before the first NUL of those bytes, at most 31 characters; it
// replaces the record's text whole (nothing of a longer earlier one stays
// behind its end). With no record the bytes are only passed over. An empty
// text is valid and reads nothing.
bool readAux(std::FILE* file, uint16_t word, AnnotationRecord* record) {
    const std::size_t length = valueOf(word) & 0xFF;
    const std::size_t padded = length + (length & 1);
    if (padded == 0) {
        if (record != nullptr) std::memset(record->aux, 0, sizeof record->aux);
        return true;
    }
    unsigned char buffer[256];
    const unsigned char* bytes = takeBuffered(file, padded);
    if (bytes == nullptr) {
        if (readBytes(buffer, padded, file) != padded) return false;
        bytes = buffer;
    }
    if (record != nullptr) {
        const char* text = reinterpret_cast<const char*>(bytes);
        const std::size_t kept = strnlen(text, padded < sizeof record->aux ? padded : sizeof record->aux - 1);
        std::memset(record->aux, 0, sizeof record->aux);
        std::memcpy(record->aux, text, kept);
    }
    return true;
}

}  // namespace

int32_t AnnotationStream::wordAcross(std::FILE* file) noexcept {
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
            case AuxText: ok = readAux(file, word, nullptr); break;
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

std::FILE* openAnnotationFile(const char* path) {
    std::error_code error;
    if (std::filesystem::is_directory(fileSystemPath(path), error)) {
        setFailure(path, "is a directory, not an annotation file");
        return nullptr;
    }
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) {
        const int code = errno;
        setFailureErrno(path, "cannot be opened", code);
    }
    return file;
}

bool AnnotationStream::start(std::FILE* file) {
    uint16_t word = 0;
    if (!readWord(file, word)) return false;
    cursor_.runningTime = 0;
    cursor_.currentChannel = 0;
    cursor_.currentNumber = 0;
    readFirstAnnotation(file, word);
    return true;
}

bool AnnotationStream::load(const char* path, RecordHeader& header) {
    std::FILE* file = openAnnotationFile(path);
    if (file == nullptr) return false;
    // The new stream takes the slot; an earlier one is closed, not leaked.
    header.annotationFile = closeSlot(header.annotationFile);
    header.annotationFile = slotOf(file);
    if (!start(file)) {
        setFailure(path, "is empty: it holds not even the end word");
        header.annotationFile = closeSlot(header.annotationFile);
        return false;
    }
    return true;
}

bool AnnotationFile::open(const char* path) {
    path_ = path;
    failure_.clear();
    file_.reset(openAnnotationFile(path));
    if (!file_) return false;
    if (!stream_.start(file_.get())) {
        setFailure(path_, "is empty: it holds not even the end word");
        file_.reset();
        return false;
    }
    return true;
}

int32_t AnnotationFile::read(AnnotationRecord* records, int32_t count) {
    if (!failure_.empty()) {
        setFailure(path_, failure_);
        return -1;
    }
    std::FILE* file = file_.get();
    int32_t delivered = 0;
    while (delivered < count && stream_.next(file, records[delivered])) ++delivered;
    if (delivered == count || stream_.atEnd()) return delivered;
    // The annotation left half filled by the failed read is not delivered.
    failure_ = std::ferror(file) ? "cannot be read" : "ends inside an annotation";
    if (delivered > 0) return delivered;
    setFailure(path_, failure_);
    return -1;
}

bool AnnotationFile::rewind() {
    failure_.clear();
    std::clearerr(file_.get());
    if (!seekTo(file_.get(), 0)) {
        setFailureErrno(path_, "cannot be positioned", errno);
        return false;
    }
    if (!stream_.start(file_.get())) {
        setFailure(path_, "is empty: it holds not even the end word");
        return false;
    }
    return true;
}

bool AnnotationStream::completeAnnotation(std::FILE* file, uint16_t word, AnnotationRecord& record) noexcept {
    for (;;) {
        if (word < kFirstModifierWord) {
            cursor_.pendingWord = word;
            return true;
        }
        if (codeOf(word) == TimeSkip) {
            int32_t increment;
            if (!readSkip(file, increment)) return false;
            addTime(increment);
        } else if (codeOf(word) == AuxText) {
            if (!readAux(file, word, &record)) return false;
        } else {
            applyField(word, record);
        }
        if (!readWord(file, word)) return false;
    }
}

bool AnnotationStream::completeAcross(std::FILE* file, AnnotationRecord& record) noexcept {
    const int32_t word = wordAcross(file);
    return word >= 0 && completeAnnotation(file, static_cast<uint16_t>(word), record);
}

}  // namespace tavo
