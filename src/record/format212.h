// The format-212 encoding, shared by the reader and the writers.
#ifndef TAVO_RECORD_FORMAT212_H
#define TAVO_RECORD_FORMAT212_H

#include <cstdint>

namespace tavo {

// Packs samples A and B (their low 12 bits, two's complement) into one
// group: bits 0-7 of A; bits 8-11 of A low and of B high; bits 0-7 of B.
inline void encode212Pair(int64_t first, int64_t second, unsigned char group[3]) {
    const uint32_t a = static_cast<uint32_t>(first) & 0xFFFu;
    const uint32_t b = static_cast<uint32_t>(second) & 0xFFFu;
    group[0] = static_cast<unsigned char>(a & 0xFFu);
    group[1] = static_cast<unsigned char>((a >> 8) | ((b >> 8) << 4));
    group[2] = static_cast<unsigned char>(b & 0xFFu);
}

}  // namespace tavo

#endif
