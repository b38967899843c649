// Reading header files into RecordHeader values, and releasing them.
#include "record/files.h"
#include "record/header.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "record/failure.h"
#include "record/numbers.h"
#include "record/streams.h"

namespace tavo {
namespace {

const char kSeparators[] = " \t\n\r";

// A tokeniser that cuts a mutable text in place, as strtok does, but keeps
// its position in the object rather than in hidden global state.
class Tokens {
public:
    explicit Tokens(char* text) : next_(text) {}

    // The next run of characters not in separators; null when none is left.
    char* take(const char* separators) {
        if (next_ == nullptr) return nullptr;
        char* start = next_ + std::strspn(next_, separators);
        if (*start == '\0') {
            next_ = nullptr;
            return nullptr;
        }
        char* end = start + std::strcspn(start, separators);
        if (*end == '\0') {
            next_ = nullptr;
        } else {
            *end = '\0';
            next_ = end + 1;
        }
        return start;
    }

private:
    char* next_;
};

// Decimal conversion as strtol does it, clamped to 32 bits on every platform.
int32_t toInt(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Copies at most size - 1 characters, always NUL-terminated.
void copyText(char* target, std::size_t size, const char* source) {
    std::size_t length = std::strlen(source);
    if (length > size - 1) length = size - 1;
    std::memcpy(target, source, length);
    target[length] = '\0';
}

int32_t defaultResolution(int32_t format) {
    switch (format) {
        case 80: return 8;
        case 160: return 16;
        case 212: return 12;
        case 310:
        case 311: return 10;
        default: return 0;
    }
}

// Format token: the format number, then 'x', ':' and '+' modifiers tested in
// that order at each position from the second character on.
void parseFormatToken(const char* token, SignalSpec& signalSpec) {
    signalSpec.format = toInt(token);
    int32_t skew = 0;
    const char* p = token + 1;
    while (*token != '\0' && *p != '\0') {
        if (*p == 'x' && *++p != '\0') {
            signalSpec.samplesPerFrame = toInt(p);
            if (signalSpec.samplesPerFrame < 1) signalSpec.samplesPerFrame = 1;
        }
        if (*p == ':' && *++p != '\0') {
            skew = toInt(p);
            if (skew < 0) skew = 0;
        }
        if (*p == '+' && *++p != '\0') {
            signalSpec.byteOffset = toInt(p);
            if (signalSpec.byteOffset < 0) signalSpec.byteOffset = 0;
        }
        if (*p == '\0') break;
        ++p;
    }
    // The file gives the skew in samples; the header holds frames.
    signalSpec.skew = static_cast<int32_t>(static_cast<double>(skew) / signalSpec.samplesPerFrame + 0.5);
}

// Gain token: gain, an optional "(baseline)" and an optional "/units".
// Returns true when the token carried a baseline.
bool parseGainToken(const char* token, SignalSpec& signalSpec) {
    bool hasBaseline = false;
    const char* open = std::strchr(token, '(');
    if (open != nullptr && std::strchr(token, ')') != nullptr) {
        signalSpec.baseline = toInt(open + 1);
        hasBaseline = true;
    }
    // A gain of 0 stands for the default, and so does one that no sample
    // could be divided by and give a finite value: infinite, NaN, or so
    // small that it is not a normal number.
    double gain = parseReal(token);
    signalSpec.gain = std::isnormal(gain) ? gain : 200;
    const char* slash = std::strchr(token, '/');
    if (slash != nullptr) signalSpec.units = slash[1];
    return hasBaseline;
}

void trimTrailingSpace(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && isCSpace(text[length - 1])) {
        text[--length] = '\0';
    }
}

void setRecordTexts(RecordHeader& header, char* name, Tokens& tokens) {
    char* slash = std::strchr(name, '/');
    if (slash != nullptr) *slash = '\0';
    copyText(header.recordName, sizeof header.recordName, name);
    if (char* time = tokens.take(kSeparators)) {
        copyText(header.baseTime, sizeof header.baseTime, time);
        if (char* date = tokens.take(kSeparators)) {
            copyText(header.baseDate, sizeof header.baseDate, date);
        }
    }
}

// Reads signal lines into the header until the declared count, 36 lines or
// the end of the file. Comment lines are skipped; a line whose file name
// lacks ".dat" is rejected and its slot reused.
void readSignalLines(std::FILE* file, RecordHeader& header, int32_t declared) {
    int32_t accepted = 0;
    char line[kHeaderLineBuffer];
    while (accepted < declared && accepted < kMaxSignals) {
        std::memset(line, 0, sizeof line);
        if (std::fgets(line, sizeof line, file) == nullptr) break;
        if (line[0] == '#') continue;
        SignalSpec& signalSpec = header.signals[accepted];
        parseSignalLine(line, signalSpec);
        if (std::strstr(signalSpec.fileName, ".dat") != nullptr) {
            ++accepted;
        } else {
            std::memset(&signalSpec, 0, sizeof signalSpec);
        }
    }
    header.signalCount = accepted;
}

}  // namespace

void parseSignalLine(char* line, SignalSpec& signalSpec) {
    signalSpec.gain = 200;
    signalSpec.samplesPerFrame = 1;
    Tokens tokens(line);
    char* token = tokens.take(kSeparators);
    if (token == nullptr) return;
    copyText(signalSpec.fileName, sizeof signalSpec.fileName, token);
    if ((token = tokens.take(kSeparators)) == nullptr) return;
    parseFormatToken(token, signalSpec);
    if ((token = tokens.take(kSeparators)) == nullptr) return;
    bool hasBaseline = parseGainToken(token, signalSpec);
    if ((token = tokens.take(kSeparators)) == nullptr) {
        signalSpec.adcResolution = defaultResolution(signalSpec.format);
        return;
    }
    signalSpec.adcResolution = toInt(token);
    if ((token = tokens.take(kSeparators)) != nullptr) signalSpec.adcZero = toInt(token);
    if (!hasBaseline) signalSpec.baseline = signalSpec.adcZero;
    if (token == nullptr) return;
    int32_t* rest[] = {&signalSpec.initialValue, &signalSpec.checksum, &signalSpec.blockSize};
    for (int32_t* field : rest) {
        if ((token = tokens.take(kSeparators)) == nullptr) return;
        *field = toInt(token);
    }
    if (char* description = tokens.take("\r\n")) {
        copyText(signalSpec.description, sizeof signalSpec.description, description);
        trimTrailingSpace(signalSpec.description);
    }
}

void releaseHeader(RecordHeader* header) {
    if (header == nullptr) return;
    header->signalFile = closeSlot(header->signalFile);
    header->annotationFile = closeSlot(header->annotationFile);
    std::free(header);
}

OwnedHeader readHeader(const char* path) {
    std::error_code error;
    if (std::filesystem::is_directory(fileSystemPath(path), error)) {
        setFailure(path, "is a directory, not a header file");
        return nullptr;
    }
    std::FILE* file = openFile(path, "r");
    if (file == nullptr) {
        const int code = errno;
        setFailureErrno(path, "cannot be opened", code);
        return nullptr;
    }
    char line[kHeaderLineBuffer] = {};
    OwnedHeader header;
    if (std::fgets(line, sizeof line, file) == nullptr) {
        if (std::ferror(file)) {
            setFailureErrno(path, "cannot be read", errno);
        } else {
            setFailure(path, "is empty");
        }
    } else {
        Tokens tokens(line);
        char* fields[4] = {};
        int found = 0;
        for (char*& field : fields) {
            field = tokens.take(kSeparators);
            if (field == nullptr) break;
            ++found;
        }
        if (found < 4) {
            setFailure(path, "line 1: the record line has " + std::to_string(found) +
                                 " of its 4 fields (name, signals, frequency, length)");
        } else {
            header.reset(static_cast<RecordHeader*>(std::calloc(1, sizeof(RecordHeader))));
            if (!header) setFailure(path, "out of memory");
        }
        if (header) {
            int32_t declared = toInt(fields[1]);
            header->frequency = toInt(fields[2]);
            header->sampleCount = toInt(fields[3]);
            setRecordTexts(*header, fields[0], tokens);
            if (declared > 0) readSignalLines(file, *header, declared);
        }
    }
    std::fclose(file);
    return header;
}

}  // namespace tavo
