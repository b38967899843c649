/*
 * Splits a header file into the fields the host needs, line by line. The record line gives the
 * number of signals, and the lines after it are parsed until that many are collected or the file
 * ends. The tokenizer moves a position along the line, so the order of its calls is the order of
 * the fields.
 */
#include "header_text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace tavo::cli {

namespace {

const char* const kBlanks = " \t\r\n\v\f";

// The next token of line from position, and the position after it.
std::string nextToken(const std::string& line, std::size_t& position) {
    std::size_t start = line.find_first_not_of(" \t\r\n", position);
    if (start == std::string::npos) {
        // Past the last token the position stays at the end, so further calls keep returning empty
        // strings.
        position = line.size();
        return std::string();
    }
    std::size_t end = line.find_first_of(" \t\r\n", start);
    if (end == std::string::npos) end = line.size();
    position = end;
    return line.substr(start, end - start);
}

std::string trimmed(const std::string& text) {
    std::size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string::npos) return std::string();
    return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

SignalLineText parseLine(const std::string& line) {
    SignalLineText text;
    std::size_t position = 0;
    text.fileName = nextToken(line, position);
    nextToken(line, position);  // format
    std::string gain = nextToken(line, position);
    std::size_t slash = gain.find('/');
    // A gain field of "200/mV" gives the units "mV".
    if (slash != std::string::npos) text.units = gain.substr(slash + 1);
    for (int token = 4; token <= 8 && position < line.size(); ++token) nextToken(line, position);
    // The description starts after the blank that ends the eighth field.
    if (position < line.size()) text.description = trimmed(line.substr(position + 1));
    return text;
}

}  // namespace

HeaderText readHeaderText(const std::string& path) {
    HeaderText header;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line)) return header;
    std::size_t position = 0;
    nextToken(line, position);
    // A missing or non-numeric count becomes 0, and then no signal line is read.
    header.declaredSignals = std::atoi(nextToken(line, position).c_str());
    // The size is tested before getline, so nothing is read beyond the last signal wanted. The
    // cast keeps the comparison signed: a negative count ends the loop at once.
    while (static_cast<int>(header.signals.size()) < std::min(header.declaredSignals, 36) && std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        SignalLineText text = parseLine(line);
        // A blank line has an empty file name, so it counts as skipped too.
        if (text.fileName.find(".dat") == std::string::npos) {
            ++header.skippedLines;
            continue;
        }
        header.signals.push_back(text);
    }
    return header;
}

}  // namespace tavo::cli
