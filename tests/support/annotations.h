// Test helper: annotation files built word by word.
#ifndef TAVO_TESTS_SUPPORT_ANNOTATIONS_H
#define TAVO_TESTS_SUPPORT_ANNOTATIONS_H

#include <cstdint>
#include <string>

#include "record/annotation.h"
#include "support/files.h"

namespace tavo::test {

inline uint16_t word(int code, int value) { return static_cast<uint16_t>((code << 10) | value); }

// An annotation file built word by word.
class Words {
public:
    Words& add(uint16_t w) {
        put16(bytes_, w);
        return *this;
    }
    Words& annotation(int code, int increment) {
        time_ += increment;
        return add(word(code, increment));
    }
    Words& skip(int32_t increment) {
        time_ += increment;
        add(word(TimeSkip, 0));
        uint32_t v = static_cast<uint32_t>(increment);
        for (uint32_t b : {(v >> 16) & 0xFF, v >> 24, v & 0xFF, (v >> 8) & 0xFF}) {
            bytes_.push_back(static_cast<uint8_t>(b));
        }
        return *this;
    }
    // An annotation at an absolute frame, with a skip before it when the
    // increment does not fit in an annotation word.
    Words& at(int code, int32_t time) {
        int32_t increment = time - time_;
        if (increment < 0 || increment > 1023) {
            skip(increment);
            increment = 0;
        }
        return annotation(code, increment);
    }
    Words& aux(const std::string& text) {
        add(word(AuxText, static_cast<int>(text.size())));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        if (text.size() % 2) bytes_.push_back(0);
        return *this;
    }
    Words& end() { return add(0); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int32_t time_ = 0;
};

}  // namespace tavo::test

#endif
