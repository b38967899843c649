/*
 * Builds JSON text piece by piece in a string, placing commas by a single flag that tells whether
 * the next item follows another. Keys and values pass through the same separating step, and a key
 * clears the flag so that its value comes straight after the colon. With an output file, the text
 * is written out in large pieces as containers close, and the destructor writes the rest; without
 * one, it stays in memory. Callers must pair each begin with its end and follow each key with one
 * value, as nothing here checks that.
 */
#include "json.h"

#include <charconv>
#include <cmath>

namespace tavo::cli {

namespace {

// Streamed text goes out in pieces of about this size.
constexpr std::size_t kStreamPiece = 1 << 16;

// The shortest text that reads back as the same number.
template <typename Number>
void appendNumber(std::string& text, Number number) {
    // Room enough for the longest shortest-form double (24 characters) and int64_t (20). to_chars
    // ignores the locale, so the decimal mark is always a point, and it adds no terminator, hence
    // the append up to result.ptr.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    text.append(buffer, result.ptr);
}

// The length of the well-formed UTF-8 sequence at text[i], or 0: no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    // Continuation bytes, C0, C1 and anything above F4 cannot begin a sequence and give 0.
    std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Checked before the later bytes are read, so a sequence cut off by the end of the text is
    // rejected without reading past it.
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    unsigned char second = byte(i + 1);
    // Some lead bytes narrow the range of the second: ED A0 80, for example, would encode the
    // surrogate U+D800.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return length;
}

}  // namespace

JsonWriter::~JsonWriter() {
    if (out_ == nullptr) return;
    // The closing newline marks a complete document; one abandoned with open containers gets none.
    if (depth_ == 0) text_ += '\n';
    std::fwrite(text_.data(), 1, text_.size(), out_);
}

// Reached only when a container closes, so a long flat array stays in memory until its end. The
// comma flag survives the clearing, so pieces join correctly.
void JsonWriter::flushIfLarge() {
    if (out_ == nullptr || text_.size() < kStreamPiece) return;
    std::fwrite(text_.data(), 1, text_.size(), out_);
    text_.clear();
}

void JsonWriter::separate() {
    if (needComma_) text_ += ',';
    needComma_ = true;
}

void JsonWriter::opened(char bracket) {
    // The comma owed to the enclosing container must go out before the flag is cleared for the new
    // one.
    separate();
    text_ += bracket;
    needComma_ = false;
    ++depth_;
}

void JsonWriter::closed(char bracket) {
    text_ += bracket;
    // A closed container is itself an item of its parent, so one flag does without a stack: in
    // [[1],2] the inner bracket makes the comma before 2.
    needComma_ = true;
    --depth_;
    flushIfLarge();
}

JsonWriter& JsonWriter::beginObject() {
    opened('{');
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    closed('}');
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    opened('[');
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    closed(']');
    return *this;
}

JsonWriter& JsonWriter::key(const std::string& name) {
    value(name);
    text_ += ':';
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::value(const std::string& text) {
    separate();
    text_ += '"';
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char digits[] = "0123456789abcdef";
            text_ += "\\u00";
            text_ += digits[c >> 4];
            text_ += digits[c & 15];
        } else if (c >= 0x80) {
            // Header texts and file names are taken as UTF-8; a byte that
            // begins no well-formed sequence shows as U+FFFD.
            std::size_t length = utf8Length(text, i);
            if (length == 0) {
                // Only one byte is skipped, so a cut-off E2 82 shows as two replacement
                // characters.
                text_ += "\xEF\xBF\xBD";
                ++i;
            } else {
                text_.append(text, i, length);
                i += length;
            }
            continue;
        } else {
            text_ += static_cast<char>(c);
        }
        ++i;
    }
    text_ += '"';
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    // JSON has no NaN or infinity. This test precedes separate() because null() calls it too, and
    // a second call would add a stray comma.
    if (!std::isfinite(number)) return null();
    separate();
    appendNumber(text_, number);
    return *this;
}

JsonWriter& JsonWriter::value(int64_t number) {
    separate();
    appendNumber(text_, number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    text_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    text_ += "null";
    return *this;
}

JsonWriter& JsonWriter::field(const std::string& name, const std::vector<double>& numbers) {
    key(name);
    beginArray();
    for (double number : numbers) value(number);
    return endArray();
}

}  // namespace tavo::cli
