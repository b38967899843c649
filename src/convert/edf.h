// EDF files into records.
#ifndef TAVO_CONVERT_EDF_H
#define TAVO_CONVERT_EDF_H

#include <string>

namespace tavo {

// Converts the EDF file at inputPath (which must end in ".edf") into a
// record named after it in outputDirectory: every signal in one format-16
// signal file at the frame frequency that all rates share, and a header
// file. False when the header is refused or a file cannot be written.
bool convertEdf(const std::string& inputPath, const std::string& outputDirectory);

}  // namespace tavo

#endif
