// Plain readers and decoders shared by more than one baseline. Format-212
// pairs are decoded by the tests' own decoder, test::decode212Pair
// (support/files.h).
#ifndef TAVO_BENCH_PLAIN_H
#define TAVO_BENCH_PLAIN_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tavo.h"

namespace tavo::bench {

// One block read, without the stream's lock where the C runtime has such a
// call (glibc, the Universal CRT); the older Windows runtime has none.
inline std::size_t plainRead(void* buffer, std::size_t size, std::FILE* file) {
#if defined(__GLIBC__)
    return fread_unlocked(buffer, 1, size, file);
#elif defined(_WIN32) && defined(_UCRT)
    return _fread_nolock(buffer, 1, size, file);
#else
    return std::fread(buffer, 1, size, file);
#endif
}

// One byte, without the stream's lock where the C runtime has such a read.
inline int plainGetc(std::FILE* file) {
#if defined(__GLIBC__)
    return getc_unlocked(file);
#elif defined(_WIN32)
    return _getc_nolock(file);
#else
    return std::getc(file);
#endif
}

// The plain decoder: the words in memory, the same records as the library
// delivers them, consume(record) for each.
template <class Consume>
void decodeAnnotations(const std::vector<unsigned char>& bytes, Consume consume) {
    const unsigned char* p = bytes.data();
    const unsigned char* end = p + bytes.size();
    auto word = [&p, end](uint16_t& w) {
        if (end - p < 2) return false;
        w = static_cast<uint16_t>(p[0] | p[1] << 8);
        p += 2;
        return true;
    };
    int32_t time = 0;
    int16_t channel = 0, number = 0;
    uint16_t pending;
    if (!word(pending)) return;
    AnnotationRecord record;
    while (pending != 0) {
        std::memset(&record, 0, sizeof record);
        record.code = static_cast<uint8_t>(pending >> 10);
        record.number = number;
        record.channel = channel;
        time += pending & 0x3FF;
        record.time = time;
        for (;;) {
            uint16_t w;
            if (!word(w)) return;
            int code = w >> 10;
            int16_t value = static_cast<int16_t>(w & 0x3FF);
            if (w == 0 || code < 59) {
                pending = w;
                break;
            }
            if (code == 59) {
                if (end - p < 4) return;
                time += static_cast<int32_t>(uint32_t{p[1]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[3]} << 8 | p[2]);
                p += 4;
            } else if (code == 60) {
                number = record.number = value;
            } else if (code == 61) {
                record.subtype = value;
            } else if (code == 62) {
                channel = record.channel = value;
            } else {
                std::size_t length = value & 0xFF, padded = length + (length & 1);
                if (static_cast<std::size_t>(end - p) < padded) return;
                std::size_t kept = strnlen(reinterpret_cast<const char*>(p), length);
                if (kept > sizeof record.aux - 1) kept = sizeof record.aux - 1;
                std::memcpy(record.aux, p, kept);
                p += padded;
            }
        }
        consume(record);
    }
}

}  // namespace tavo::bench

#endif
