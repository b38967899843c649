// What both conversions share: refusals that give the failure reason, and
// the output record's files created and completed with the reason for a
// file that cannot be created or written.
#ifndef TAVO_CONVERT_CONVERSION_H
#define TAVO_CONVERT_CONVERSION_H

#include <cstdio>
#include <string>

#include "record/writer.h"

namespace tavo {

// Sets the reason "PATH: PROBLEM" (with errno's text for the second) and
// gives false, for a refusal in one statement.
bool refuse(const std::string& path, const std::string& problem);
bool refuseErrno(const std::string& path, const std::string& problem, int error);

// The record name that inputPath gives, when a header can hold it: not
// empty, no white space, no '#' first; an empty name, the reason set, when
// inputPath lacks the extension or gives no such name.
std::string recordNameOf(const std::string& inputPath, const std::string& extension);

// The input opened for reading in mode ("r" or "rb"); null, the reason set,
// when it cannot be.
std::FILE* openInput(const std::string& path, const char* mode);

// The output record NAME in a directory: NAME.dat and NAME.hea, kept only
// once complete (RecordOutput), each step false with the reason set.
class ConversionOutput {
public:
    ConversionOutput(const std::string& directory, const std::string& name, OnHeaderFailure rule);

    const std::string& signalPath() const { return signalPath_; }
    const std::string& headerPath() const { return headerPath_; }
    // False when an output path names the input: creating it would empty it.
    bool outputsAreNotTheInput(const std::string& inputPath) const;
    bool createSignal();
    bool createHeader();
    OutputFile& signal() { return files_.signal(); }
    // False, with the reason, once a write of the signal file has failed.
    bool signalWritten();
    bool complete(const std::string& headerText);

private:
    std::string signalPath_;
    std::string headerPath_;
    RecordOutput files_;
};

}  // namespace tavo

#endif
