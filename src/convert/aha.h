// AHA text files into records.
#ifndef TAVO_CONVERT_AHA_H
#define TAVO_CONVERT_AHA_H

#include <string>

namespace tavo {

// Converts the AHA text file at inputPath (which must end in ".txt") into a
// record named after it in outputDirectory: two signals at 250 Hz in one
// format-212 signal file, and a header file. False when the input is not
// converted whole; a failed conversion leaves only what its rules keep.
bool convertAha(const std::string& inputPath, const std::string& outputDirectory);

}  // namespace tavo

#endif
