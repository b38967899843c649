#include "json.h"

#include <charconv>
#include <cmath>

namespace tavo::cli::view {

void Json::separate() {
    if (needComma_) text_ += ',';
    needComma_ = true;
}

Json& Json::beginObject() {
    separate();
    text_ += '{';
    needComma_ = false;
    return *this;
}

Json& Json::endObject() {
    text_ += '}';
    needComma_ = true;
    return *this;
}

Json& Json::beginArray() {
    separate();
    text_ += '[';
    needComma_ = false;
    return *this;
}

Json& Json::endArray() {
    text_ += ']';
    needComma_ = true;
    return *this;
}

Json& Json::key(const char* name) {
    value(name);
    text_ += ':';
    needComma_ = false;
    return *this;
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0: no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    unsigned char second = byte(i + 1);
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return length;
}

}  // namespace

Json& Json::value(const std::string& text) {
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

Json& Json::value(double number) {
    if (!std::isfinite(number)) return null();
    separate();
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    text_.append(buffer, result.ptr);
    return *this;
}

Json& Json::value(int64_t number) {
    separate();
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    text_.append(buffer, result.ptr);
    return *this;
}

Json& Json::value(bool flag) {
    separate();
    text_ += flag ? "true" : "false";
    return *this;
}

Json& Json::null() {
    separate();
    text_ += "null";
    return *this;
}

Json& Json::field(const char* name, const std::vector<double>& numbers) {
    key(name);
    beginArray();
    for (double number : numbers) value(number);
    return endArray();
}

std::string errorJson(const std::string& message) {
    Json json;
    json.beginObject().field("error", message).endObject();
    return json.text();
}

}  // namespace tavo::cli::view
