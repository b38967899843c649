/*
 * Formats what the commands print: aligned tables, JSON and printf-style strings. A table holds
 * its rows until it is printed, because a column's width depends on all of them. The JSON writer
 * instead writes at once and remembers only a stack of open containers and whether a key awaits
 * its value, so callers must pair each begin with its end and follow each key with one value.
 */
#include "output.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace tavo::cli {

// The headings are row 0, so they count towards the widths; print keeps them left-aligned by
// testing r > 0.
Table::Table(std::vector<std::string> headings) { rows_.push_back(std::move(headings)); }

void Table::row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

void Table::print(std::FILE* out, const std::string& indent) const {
    std::vector<std::size_t> widths;
    for (const auto& row : rows_) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    // A number, possibly followed by one word of units ("6.0 dB").
    auto numeric = [](const std::string& cell) {
        char* end = nullptr;
        std::strtod(cell.c_str(), &end);
        if (end == cell.c_str()) return false;
        std::string rest(end);
        // "200" and "6.0 dB" are aligned right; "212x2" leaves "x2" after the number and is
        // aligned left like text.
        return rest.empty() || (rest[0] == ' ' && rest.find(' ', 1) == std::string::npos);
    };
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        std::string line = indent;
        const auto& row = rows_[r];
        for (std::size_t c = 0; c < row.size(); ++c) {
            std::string pad(widths[c] - row[c].size(), ' ');
            bool right = r > 0 && numeric(row[c]);
            line += right ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
            if (c + 1 < row.size()) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
}

JsonWriter::~JsonWriter() {
    // The line ends only when every container was closed; leaving early through an exception adds
    // no newline.
    if (first_.empty()) std::fputc('\n', out_);
}

void JsonWriter::separate() {
    // The value after a key takes no comma, as the key already wrote it. In {"a":1,"b":2} the
    // first key clears the first-element flag, and the second key then writes the comma.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) std::fputc(',', out_);
        first_.back() = false;
    }
}

void JsonWriter::beginObject() {
    separate();
    std::fputc('{', out_);
    first_.push_back(true);
}

void JsonWriter::endObject() {
    first_.pop_back();
    std::fputc('}', out_);
}

void JsonWriter::beginArray() {
    separate();
    std::fputc('[', out_);
    first_.push_back(true);
}

void JsonWriter::endArray() {
    first_.pop_back();
    std::fputc(']', out_);
}

void JsonWriter::key(const std::string& name) {
    // The name goes through value() for its comma and escaping. afterKey_ is set afterwards, or
    // the name itself would use it up.
    value(name);
    std::fputc(':', out_);
    afterKey_ = true;
}

void JsonWriter::value(const std::string& text) {
    separate();
    std::fputc('"', out_);
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            std::fputc('\\', out_);
            std::fputc(c, out_);
        } else if (c < 0x20 || c >= 0x80) {  // bytes above 0x7F read as Latin-1
            std::fprintf(out_, "\\u%04x", c);
        } else {
            std::fputc(c, out_);
        }
    }
    std::fputc('"', out_);
}

void JsonWriter::value(double number) {
    // JSON has no NaN or infinity. null() does its own separating, so this test must come before
    // separate().
    if (!std::isfinite(number)) {
        null();
        return;
    }
    separate();
    std::fprintf(out_, "%.15g", number);
}

void JsonWriter::value(int64_t number) {
    separate();
    std::fprintf(out_, "%lld", static_cast<long long>(number));
}

void JsonWriter::field(const std::string& name, const std::vector<double>& numbers) {
    key(name);
    beginArray();
    for (double number : numbers) value(number);
    endArray();
}

void JsonWriter::value(bool flag) {
    separate();
    std::fputs(flag ? "true" : "false", out_);
}

void JsonWriter::null() {
    separate();
    std::fputs("null", out_);
}

std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and the writing pass the
    // original.
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, pattern, args);
    va_end(args);
    return text;
}

}  // namespace tavo::cli
