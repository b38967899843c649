// Streams: owned input streams, the stream slots of a RecordHeader, and
// 64-bit positioning and unlocked reads.
//
// A slot is an 8-byte integer whatever a stream handle's width: the handle
// is stored sign-extended and read back from its low bits.
#ifndef TAVO_RECORD_STREAMS_H
#define TAVO_RECORD_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace tavo {

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
// An input stream, closed when it goes.
using InputStream = std::unique_ptr<std::FILE, StreamCloser>;

inline std::FILE* streamOf(int64_t slot) {
    return reinterpret_cast<std::FILE*>(static_cast<intptr_t>(slot));
}

inline int64_t slotOf(std::FILE* stream) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(stream));
}

// Closes the stream held by a slot, if any; returns the empty slot value.
// Slots are taken by value: in the packed header they are not 8-aligned,
// so no reference or pointer to them may be formed.
inline int64_t closeSlot(int64_t slot) {
    if (slot != 0) std::fclose(streamOf(slot));
    return 0;
}

// Absolute positioning with a 64-bit offset; true on success.
inline bool seekTo(std::FILE* stream, int64_t position) {
    if (position < 0) return false;
#ifdef _WIN32
    return _fseeki64(stream, position, SEEK_SET) == 0;
#else
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

// The stream's position, -1 when it cannot be told.
inline int64_t tellPosition(std::FILE* stream) {
#ifdef _WIN32
    return _ftelli64(stream);
#else
    return static_cast<int64_t>(ftello(stream));
#endif
}

// The size of the file under a stream, -1 when it cannot be told.
inline int64_t fileSize(std::FILE* stream) {
#ifdef _WIN32
    struct _stati64 status;
    return _fstati64(_fileno(stream), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
#else
    struct stat status;
    return fstat(fileno(stream), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
#endif
}

// Block reads without the per-call stream lock where the platform has them:
// one caller uses a record's streams at a time.
inline std::size_t readBytes(void* buffer, std::size_t size, std::FILE* stream) {
#if defined(_WIN32) && defined(_UCRT)
    return _fread_nolock(buffer, 1, size, stream);
#elif defined(__GLIBC__)
    return fread_unlocked(buffer, 1, size, stream);
#else
    return std::fread(buffer, 1, size, stream);
#endif
}

// The unread bytes of a stream's buffer, as the runtime's own inline
// character read (getc_unlocked in glibc, _getc_nolock in msvcrt.dll)
// sees them: how many there are (0 where no such buffer is in reach), where
// they start, and a step over some of them (or back over bytes just taken).
inline std::ptrdiff_t bufferedCount(std::FILE* stream) {
#if defined(__GLIBC__)
    return stream->_IO_read_end - stream->_IO_read_ptr;
#elif defined(_WIN32) && !defined(_UCRT)
    return stream->_cnt;
#else
    (void)stream;
    return 0;
#endif
}

inline const unsigned char* bufferedBytes(std::FILE* stream) {
#if defined(__GLIBC__)
    return reinterpret_cast<const unsigned char*>(stream->_IO_read_ptr);
#elif defined(_WIN32) && !defined(_UCRT)
    return reinterpret_cast<const unsigned char*>(stream->_ptr);
#else
    (void)stream;
    return nullptr;
#endif
}

inline void stepBuffered(std::FILE* stream, std::ptrdiff_t step) {
#if defined(__GLIBC__)
    stream->_IO_read_ptr += step;
#elif defined(_WIN32) && !defined(_UCRT)
    stream->_ptr += step;
    stream->_cnt -= static_cast<int>(step);
#else
    (void)stream;
    (void)step;
#endif
}

// The next size bytes of a stream taken straight from its buffer, when it
// holds them all: no call and no copy. Null, with nothing taken, otherwise;
// the caller then reads them with readBytes.
inline const unsigned char* takeBuffered(std::FILE* stream, std::size_t size) {
    if (bufferedCount(stream) < static_cast<std::ptrdiff_t>(size)) return nullptr;
    const unsigned char* bytes = bufferedBytes(stream);
    stepBuffered(stream, static_cast<std::ptrdiff_t>(size));
    return bytes;
}

// Puts back the size bytes that takeBuffered just took, before any other
// use of the stream: they are still in its buffer.
inline void giveBackBuffered(std::FILE* stream, std::size_t size) {
    stepBuffered(stream, -static_cast<std::ptrdiff_t>(size));
}

// One byte as an unsigned char value, or EOF. The unlocked character read
// takes it straight from the stream's buffer; for the words of two or four
// bytes that annotation files are made of, glibc's own header does the same
// in place of fread_unlocked, whose call costs more than the copy. The
// older Windows runtime (msvcrt.dll, which the 32-bit DLL links) has no
// unlocked block read, but its header defines the unlocked character read
// as such an inline take from the buffer; its getc is a call that takes
// the stream's lock for every byte.
inline int readByte(std::FILE* stream) {
#if defined(_WIN32)
    return _getc_nolock(stream);
#elif defined(__GLIBC__)
    return getc_unlocked(stream);
#else
    return std::getc(stream);
#endif
}

}  // namespace tavo

#endif
