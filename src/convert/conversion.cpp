// Refusals and output files of the conversions.
#include "convert/conversion.h"

#include <cerrno>

#include "record/failure.h"
#include "record/files.h"
#include "record/paths.h"

namespace tavo {

bool refuse(const std::string& path, const std::string& problem) {
    setFailure(path, problem);
    return false;
}

bool refuseErrno(const std::string& path, const std::string& problem, int error) {
    // A stream may fail without saying why; the reason then stops at the problem.
    if (error == 0) return refuse(path, problem);
    setFailureErrno(path, problem, error);
    return false;
}

// The empty name doubles as the failure signal: both converters test it before they open the input
// or create a file, so a refused name leaves nothing behind.
std::string recordNameOf(const std::string& inputPath, const std::string& extension) {
    if (!hasExtension(inputPath, extension)) {
        refuse(inputPath, "the file name does not end in " + extension + " (case matters)");
        return std::string();
    }
    std::string name = recordNameFromPath(inputPath);
    if (isReadableName(name)) return name;
    refuse(inputPath, "gives the record name '" + name +
                          "', which a header cannot hold (it must not be empty, hold a blank or begin with '#')");
    return std::string();
}

std::FILE* openInput(const std::string& path, const char* mode) {
    // An open that fails without setting errno would otherwise report the error of some earlier
    // call; with 0 here, refuseErrno stops at the problem text.
    errno = 0;
    std::FILE* stream = openFile(path, mode);
    if (stream == nullptr) refuseErrno(path, "cannot be opened", errno);
    return stream;
}

// The initializers depend on the member order in the class: both paths must be declared before
// files_, which is built from them.
ConversionOutput::ConversionOutput(const std::string& directory, const std::string& name, OnHeaderFailure rule)
    : signalPath_(pathInDirectory(directory, name, ".dat")),
      headerPath_(pathInDirectory(directory, name, ".hea")),
      files_(signalPath_, headerPath_, rule) {}

// Has to run before createSignal. Inputs end in .txt or .edf and outputs in .dat or .hea, so a
// match means two names for one file, such as a link.
bool ConversionOutput::outputsAreNotTheInput(const std::string& inputPath) const {
    for (const std::string* output : {&signalPath_, &headerPath_}) {
        if (isSameFile(*output, inputPath)) return refuse(*output, "is the input file; writing it would destroy it");
    }
    return true;
}

bool ConversionOutput::createSignal() {
    errno = 0;
    return files_.createSignal() || refuseErrno(signalPath_, "cannot be created", errno);
}

bool ConversionOutput::createHeader() {
    errno = 0;
    return files_.createHeader() || refuseErrno(headerPath_, "cannot be created", errno);
}

// Unlike its neighbours this does not clear errno: the write has already failed, and its cause
// would be lost. Callers zero errno before they start writing instead.
bool ConversionOutput::signalWritten() {
    return files_.signal().good() || refuseErrno(signalPath_, "cannot be written", errno);
}

bool ConversionOutput::complete(const std::string& headerText) {
    errno = 0;
    if (files_.complete(headerText)) return true;
    // The header is closed first; a signal file that then fails is the one.
    return refuseErrno(files_.signal().good() ? headerPath_ : signalPath_, "cannot be written", errno);
}

}  // namespace tavo
