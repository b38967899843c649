/*
 * Lays out text for people: Table gathers rows and aligns them when printed, and format builds a
 * string from a printf pattern. The headings are stored as row 0, so they count towards the widths
 * like any other row. Nothing is written before print, which needs all the rows to know the
 * widths.
 */
#include "output.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace tavo::cli {

Table::Table(std::vector<std::string> headings) { rows_.push_back(std::move(headings)); }

void Table::row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

void Table::print(std::FILE* out, const std::string& indent) const {
    std::vector<std::size_t> widths;
    for (const auto& row : rows_) {
        // Rows may differ in length; the longest sets the number of columns.
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    // A number, possibly followed by one word of units ("6.0 dB").
    auto numeric = [](const std::string& cell) {
        char* end = nullptr;
        std::strtod(cell.c_str(), &end);
        if (end == cell.c_str()) return false;
        std::string rest(end);
        // "6.0 dB" counts as a number, but "12:30" and "3 of 4" do not.
        return rest.empty() || (rest[0] == ' ' && rest.find(' ', 1) == std::string::npos);
    };
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        std::string line = indent;
        const auto& row = rows_[r];
        for (std::size_t c = 0; c < row.size(); ++c) {
            std::string pad(widths[c] - row[c].size(), ' ');
            // Row 0 holds the headings, which stay left-aligned.
            bool right = r > 0 && numeric(row[c]);
            line += right ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
            if (c + 1 < row.size()) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
}

std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    // The measuring call uses up its argument list, so it gets a copy and the writing call the
    // original.
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    // The extra byte is the string's own terminator, which vsnprintf overwrites with another zero.
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, pattern, args);
    va_end(args);
    return text;
}

}  // namespace tavo::cli
