// Encoding annotation files.
#include "record/annotation_writer.h"

#include "record/annotation.h"

namespace tavo {
namespace {

constexpr int32_t kMaxIncrement = 0x03FF;

void putWord(std::vector<unsigned char>& out, uint16_t word) {
    out.push_back(static_cast<unsigned char>(word & 0xFF));
    out.push_back(static_cast<unsigned char>(word >> 8));
}

uint16_t wordOf(uint8_t code, uint32_t value) { return static_cast<uint16_t>((code << 10) | (value & 0x03FF)); }

// A time skip: its word, then the increment as two 16-bit halves, each low
// byte first, the high half first.
void putSkip(std::vector<unsigned char>& out, int32_t increment) {
    const uint32_t v = static_cast<uint32_t>(increment);
    putWord(out, wordOf(TimeSkip, 0));
    putWord(out, static_cast<uint16_t>(v >> 16));
    putWord(out, static_cast<uint16_t>(v & 0xFFFF));
}

}  // namespace

std::vector<unsigned char> encodeAnnotations(const std::vector<AnnotationEntry>& entries) {
    std::vector<unsigned char> out;
    int32_t time = 0;
    for (const AnnotationEntry& entry : entries) {
        int32_t increment = entry.time - time;
        if (increment > kMaxIncrement) {
            putSkip(out, increment);
            increment = 0;
        }
        putWord(out, wordOf(entry.code, static_cast<uint32_t>(increment)));
        time = entry.time;
        if (!entry.aux.empty()) {
            const std::size_t length = entry.aux.size() & 0xFF;
            putWord(out, wordOf(AuxText, static_cast<uint32_t>(length)));
            out.insert(out.end(), entry.aux.begin(), entry.aux.begin() + static_cast<std::ptrdiff_t>(length));
            if (length % 2 != 0) out.push_back(0);
        }
    }
    putWord(out, 0);
    return out;
}

std::string cutToCharacters(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    // Back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace tavo
