// Annotation files written: annotations encoded as the words that the
// annotation reader reads back.
#ifndef TAVO_RECORD_ANNOTATION_WRITER_H
#define TAVO_RECORD_ANNOTATION_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavo {

// The longest aux text that an AnnotationRecord delivers whole.
constexpr std::size_t kAuxTextMax = 31;

// One annotation to write.
struct AnnotationEntry {
    int32_t time = 0;  // frame, at least 0
    uint8_t code = 0;  // 1 to 58: an annotation code the reader delivers as such
    std::string aux;   // at most 255 bytes and no zero byte; empty: no aux text
};

// The annotation file of entries, in time order (their times must not
// decrease), ended by the end word. An increment beyond what an annotation
// word holds goes in a time skip before it.
std::vector<unsigned char> encodeAnnotations(const std::vector<AnnotationEntry>& entries);

// text cut to at most bytes bytes, at a boundary between UTF-8 characters,
// so that no character is left in part.
std::string cutToCharacters(const std::string& text, std::size_t bytes);

}  // namespace tavo

#endif
