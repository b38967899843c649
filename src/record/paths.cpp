// Record names and file paths: the platform's path conventions and the
// record rules built on them.
#include "record/paths.h"

#include <algorithm>
#include <cstring>

namespace tavo {

const PathRules kWindowsPaths = {'\\', "\\/:", ".\\"};
const PathRules kPosixPaths = {'/', "/", "./"};

std::string findFileName(const std::string& path, const PathRules& rules) {
    std::size_t cut = path.find_last_of(rules.componentBreaks);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string findExtension(const std::string& path, const PathRules& rules) {
    std::string name = findFileName(path, rules);
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string appendPath(const std::string& directory, const std::string& name,
                       const PathRules& rules) {
    std::size_t end = directory.find_last_not_of(rules.separator);
    std::string joined = end == std::string::npos ? std::string() : directory.substr(0, end + 1);
    std::size_t start = name.find_first_not_of(rules.separator);
    joined += rules.separator;
    if (start != std::string::npos) joined.append(name, start, std::string::npos);
    return joined;
}

bool hasExtension(const std::string& path, const std::string& extension,
                  const PathRules& rules) {
    return findExtension(path, rules) == extension;
}

// The final component cut to 15 characters, then at its last dot. The cut
// comes first, so only a dot among the first 15 characters counts.
std::string recordNameFromPath(const std::string& path, const PathRules& rules) {
    std::string name = findFileName(path, rules).substr(0, kRecordNameMax);
    // A name is a C text in every record field; stop at an embedded NUL.
    name = name.substr(0, std::strlen(name.c_str()));
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

std::string directoryOfPath(const std::string& path, const PathRules& rules) {
    std::size_t cut = path.rfind(rules.separator);
    return cut == std::string::npos ? std::string(rules.defaultDirectory) : path.substr(0, cut);
}

std::string pathInDirectory(const std::string& directory, const std::string& name,
                            const std::string& extension, const PathRules& rules) {
    return appendPath(directory, name, rules) + extension;
}

// A path that mentions ".hea" anywhere is taken to be the header file itself.
std::string headerPathForRecord(const std::string& path) {
    return path.find(".hea") != std::string::npos ? path : path + ".hea";
}

bool isReadableName(const std::string& name) {
    return !name.empty() && name[0] != '#' && name.find_first_of(" \t\r\n") == std::string::npos;
}

std::string signalFilePath(const std::string& directory, const RecordHeader& header,
                           const PathRules& rules) {
    std::string path = directory;
    if (path.empty() || path.back() != rules.separator) path += rules.separator;
    const char* name = header.signals[0].fileName;
    path.append(name, std::find(name, name + sizeof header.signals[0].fileName, '\0'));
    return path;
}

}  // namespace tavo
