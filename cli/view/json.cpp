/*
 * Appends JSON to one string, with a single flag, needComma_, to place the commas. Opening a
 * container or writing a key clears the flag; a value or a closed container sets it, because
 * either is then a finished element of what surrounds it, so no stack of levels is needed. Nesting
 * is not checked: callers must pair begin with end and follow each key with one value.
 */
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

Json& Json::value(const std::string& text) {
    separate();
    text_ += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            static const char digits[] = "0123456789abcdef";
            text_ += "\\u00";
            text_ += digits[c >> 4];
            text_ += digits[c & 15];
        } else {
            text_ += static_cast<char>(c);
        }
    }
    text_ += '"';
    return *this;
}

Json& Json::value(double number) {
    // Must come before separate(): null() calls it too, and a second call would add a stray comma.
    if (!std::isfinite(number)) return null();
    separate();
    char buffer[32];
    // The shortest form of a double takes at most 24 characters, so the buffer suffices. to_chars
    // writes no terminator; result.ptr marks the end.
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
