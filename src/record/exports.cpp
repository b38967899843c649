// The exports of record access, each a shell over its C++ operation, and
// the subsystem's one piece of process-wide state: the annotation stream.
#include "record/exports.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "record/export_guard.h"
#include "record/failure.h"
#include "record/format_driver.h"
#include "record/header.h"
#include "record/streams.h"
#include "tavo.h"

namespace tavo {
namespace {

// A refusal: the result, with the reason set.
template <class Result>
Result refuse(Result result, const std::string& reason) {
    // Any earlier reason in this call is replaced. The guard around the export then finds one
    // already set and keeps it instead of its own general text.
    setFailure(reason);
    return result;
}

// Where the host's annotation walk stands, whichever header it reads.
AnnotationStream annotationStream;

}  // namespace

// The object is a plain global, not one per thread like the failure text: a caller holding this
// reference works on the same stream as TAVOLoadAnnotation, TAVONextAnnotation and
// TAVOAnnotationSeekBegin.
AnnotationStream& processAnnotationStream() { return annotationStream; }

}  // namespace tavo

using namespace tavo;

// Neither clears the reason: reading it is not a call that can fail.
extern "C" TAVO_API const char* TAVO_CALL TAVOVersion(void) noexcept { return TAVO_VERSION_STRING; }

// The pointer leads to the calling thread's own buffer and is never null; without a failure the
// text is empty. The thread's next guarded call empties that buffer on entry, so a host that needs
// the text longer must copy it first.
extern "C" TAVO_API const char* TAVO_CALL TAVOLastError(void) noexcept { return failureText(); }

extern "C" TAVO_API RecordHeader* TAVO_CALL TAVOReadHeader(const char* path) noexcept {
    return guard<RecordHeader*>(nullptr, "the header file cannot be read", [&]() -> RecordHeader* {
        if (path == nullptr) return refuse<RecordHeader*>(nullptr, "the header path is null");
        // release() gives up ownership, so from here the host holds the header and hands it back
        // through TAVOFreeHeader.
        return readHeader(path).release();
    });
}

extern "C" TAVO_API void TAVO_CALL TAVOFreeHeader(RecordHeader* header) noexcept {
    // Freeing clears the reason like other guarded calls, so a host must read TAVOLastError for a
    // failed call before it frees the header.
    guard([&] { releaseHeader(header); });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOLoadSignal(const char* directory, RecordHeader* header) noexcept {
    // A result of 0 is the failure value: if loadSignal gives it without setting a reason, the
    // text here is used.
    return guard<uint8_t>(0, "the signal file cannot be opened", [&]() -> uint8_t {
        if (directory == nullptr) return refuse<uint8_t>(0, "the directory is null");
        if (header == nullptr) return refuse<uint8_t>(0, "the header is null");
        return loadSignal(directory, *header);
    });
}

extern "C" TAVO_API int32_t TAVO_CALL TAVONextSample(RecordHeader* header, double* values,
                                                     int32_t frames) noexcept {
    // This guard takes no general reason because 0 may also mean the end. The host tells them
    // apart by TAVOLastError: empty at the end, set after a refusal or an exception.
    return guard<int32_t>(0, [&]() -> int32_t {
        if (header == nullptr) return refuse<int32_t>(0, "the header is null");
        if (values == nullptr) return refuse<int32_t>(0, "the values array is null");
        return readPhysicalFrames(*header, values, frames);
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOSeek(RecordHeader* header, int32_t seconds) noexcept {
    return guard<uint8_t>(0, "the signal file cannot be positioned", [&]() -> uint8_t {
        if (header == nullptr) return refuse<uint8_t>(0, "the header is null");
        return seekToSecond(*header, seconds);
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOLoadAnnotation(const char* path, RecordHeader* header) noexcept {
    return guard<uint8_t>(0, "the annotation file cannot be opened", [&]() -> uint8_t {
        if (path == nullptr) return refuse<uint8_t>(0, "the annotation path is null");
        if (header == nullptr) return refuse<uint8_t>(0, "the header is null");
        // The stream is shared by the whole process, while the header is the caller's; both are
        // passed to each later TAVONextAnnotation.
        return annotationStream.load(path, *header);
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVONextAnnotation(RecordHeader* header,
                                                         AnnotationRecord* record) noexcept {
    return guard<uint8_t>(0, [&] {
        // The null tests must come first, since both pointers are dereferenced in the last
        // operand. A null argument sets no reason here: it gives 0 with an empty text.
        return header != nullptr && record != nullptr && annotationStream.next(*header, *record);
    });
}

extern "C" TAVO_API void TAVO_CALL TAVOAnnotationSeekBegin(RecordHeader* header) noexcept {
    guard([&] {
        // Without an annotation file in the header the call does nothing and leaves the reason
        // empty.
        if (header != nullptr && header->annotationFile != 0) annotationStream.rewind(*header);
    });
}

// ---- 1.1: reads of every sample, frames by number ----

namespace {

// Every sample of up to frames frames through the record's driver: the
// whole frames read, or -1 with the reason set.
template <class Value>
int32_t readEverySample(RecordHeader* header, Value* values, int32_t frames,
                        int32_t (*FormatDriver::*read)(RecordHeader*, Value*, int32_t)) {
    if (header == nullptr) return refuse<int32_t>(-1, "the header is null");
    if (values == nullptr) return refuse<int32_t>(-1, "the values array is null");
    // This comes before the check of frames, so a record that cannot be read is reported ahead of
    // a negative count. A null driver returns -1 without a reason of its own here; the guard's
    // general text fills in if none was set.
    const FormatDriver* driver = readableDriver(*header);
    if (driver == nullptr) return -1;
    if (frames < 0) return refuse<int32_t>(-1, "a negative number of frames (" + std::to_string(frames) + ")");
    std::FILE* stream = streamOf(header->signalFile);
    // Error and end-of-file flags stay on a stream until cleared. Without this, an error from an
    // earlier call would make a plain short read at the end of the file look like a failure below.
    std::clearerr(stream);
    const int32_t got = (driver->*read)(header, values, frames);
    // A short count alone is the end of the data and is returned as it is. Only with the error
    // flag does it become -1, and then the count of frames already read is dropped, though values
    // may have been partly filled.
    if (got < frames && std::ferror(stream)) {
        const char* name = header->signals[0].fileName;
        // The name sits in a fixed array, so strnlen stops at its size even if no zero byte ends
        // it. The reason reads "NAME: cannot be read".
        setFailure(std::string(name, strnlen(name, sizeof header->signals[0].fileName)), "cannot be read");
        return -1;
    }
    return got;
}

}  // namespace

extern "C" TAVO_API int32_t TAVO_CALL TAVOReadSamples(RecordHeader* header, int32_t* values,
                                                      int32_t frames) noexcept {
    // Since -1 can't be a count of frames, the guard can treat it as failure, and 0 at the end
    // counts as success with the reason cleared.
    return guard<int32_t>(-1, "the signal file cannot be read",
                          [&] { return readEverySample(header, values, frames, &FormatDriver::readSamples); });
}

extern "C" TAVO_API int32_t TAVO_CALL TAVOReadPhysicalSamples(RecordHeader* header, double* values,
                                                              int32_t frames) noexcept {
    return guard<int32_t>(-1, "the signal file cannot be read", [&] {
        // Value is deduced from both the array and the driver method, so pairing a double array
        // with the integer method does not compile.
        return readEverySample(header, values, frames, &FormatDriver::readPhysicalSamples);
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOSeekFrame(RecordHeader* header, int32_t frame) noexcept {
    return guard<uint8_t>(0, "the signal file cannot be positioned", [&]() -> uint8_t {
        if (header == nullptr) return refuse<uint8_t>(0, "the header is null");
        return seekToFrame(*header, frame);
    });
}

extern "C" TAVO_API int32_t TAVO_CALL TAVOTellFrame(RecordHeader* header) noexcept {
    // Failure is -1 rather than 0 because frame 0 is a valid position.
    return guard<int32_t>(-1, "the position cannot be told", [&]() -> int32_t {
        if (header == nullptr) return refuse<int32_t>(-1, "the header is null");
        return tellFrame(*header);
    });
}

// ---- 1.1: annotation files by handle ----

// A handle is an annotation file of its own; the host sees only the name.
struct TAVOAnnotations {
    // Held by value, it is destroyed with the handle, and its position is independent of
    // annotationStream and of other handles.
    AnnotationFile file;
};

extern "C" TAVO_API TAVOAnnotations* TAVO_CALL TAVOOpenAnnotations(const char* path,
                                                                    const RecordHeader* header) noexcept {
    // The reader needs nothing of the record: the header may be null.
    (void)header;
    return guard<TAVOAnnotations*>(nullptr, "the annotation file cannot be opened", [&]() -> TAVOAnnotations* {
        if (path == nullptr) return refuse<TAVOAnnotations*>(nullptr, "the annotation path is null");
        // The unique_ptr owns the handle until the open succeeds: if open returns false or throws,
        // the handle is deleted on the way out and the host gets null.
        std::unique_ptr<TAVOAnnotations> handle(new TAVOAnnotations);
        return handle->file.open(path) ? handle.release() : nullptr;
    });
}

extern "C" TAVO_API int32_t TAVO_CALL TAVOReadAnnotations(TAVOAnnotations* file, AnnotationRecord* records,
                                                          int32_t count) noexcept {
    return guard<int32_t>(-1, "the annotation file cannot be read", [&]() -> int32_t {
        if (file == nullptr) return refuse<int32_t>(-1, "the annotation handle is null");
        if (records == nullptr) return refuse<int32_t>(-1, "the records array is null");
        // Only negative counts are refused; 0 goes through to the read. As with samples, -1 is
        // failure, so a result of 0 leaves the reason empty.
        if (count < 0) return refuse<int32_t>(-1, "a negative count (" + std::to_string(count) + ")");
        return file->file.read(records, count);
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVORewindAnnotations(TAVOAnnotations* file) noexcept {
    return guard<uint8_t>(0, "the annotation file cannot be rewound", [&]() -> uint8_t {
        if (file == nullptr) return refuse<uint8_t>(0, "the annotation handle is null");
        // A false result becomes 0, which the guard takes as failure and gives its general reason
        // if the file set none.
        return file->file.rewind();
    });
}

extern "C" TAVO_API void TAVO_CALL TAVOCloseAnnotations(TAVOAnnotations* file) noexcept {
    // Deleting null does nothing, so a null handle is accepted. After the call the handle is
    // dangling and must not be used or closed again.
    guard([&] { delete file; });
}
