// Conversions of foreign files through the library, shared by the convert
// and demo subcommands.
#ifndef TAVO_CLI_CONVERT_H
#define TAVO_CLI_CONVERT_H

#include <string>

namespace tavo::cli {

struct ConvertedRecord {
    std::string header;  // the record's header file, in its final place
    int signals = 0;
    int frequency = 0;
    int frames = 0;
    double seconds = 0;
};

// Converts input into a record in directory (which must exist); the record's
// files appear only when the conversion succeeded. Throws Error.
ConvertedRecord convertAha(const std::string& input, const std::string& directory);
ConvertedRecord convertEdf(const std::string& input, const std::string& directory);

}  // namespace tavo::cli

#endif
