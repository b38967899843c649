// A header file's own text, read by the host for what the library's
// boundary keeps shortened: the full units text (the boundary keeps its
// first character) and the full description (the boundary keeps 15
// characters) of every signal line, and how many signal lines there are.
#ifndef TAVO_CLI_HEADER_TEXT_H
#define TAVO_CLI_HEADER_TEXT_H

#include <string>
#include <vector>

namespace tavo::cli {

struct SignalLineText {
    std::string fileName;
    std::string units;        // the text after the '/' of the gain field; empty when none
    std::string description;  // the rest of the line, white space trimmed
};

struct HeaderText {
    int declaredSignals = 0;
    // The lines the library takes as signal lines, in order: lines after the
    // record line that are no comment ('#') and whose file name holds ".dat",
    // up to the declared number and at most 36.
    std::vector<SignalLineText> signals;
    int skippedLines = 0;  // non-comment lines passed over (no ".dat")
};

// Reads path; an unreadable file gives an empty HeaderText.
HeaderText readHeaderText(const std::string& path);

}  // namespace tavo::cli

#endif
