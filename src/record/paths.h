// Record names and file paths.
//
// Our own stand-ins for the shell's extension, file-name and append
// functions, and the record rules built on them. Nothing here touches a
// file. Paths are never cut (they grow as needed); record names are cut to
// 15 characters.
#ifndef TAVO_RECORD_PATHS_H
#define TAVO_RECORD_PATHS_H

#include <string>

#include "tavo.h"

namespace tavo {

// The separator conventions of one platform. Windows builds use the
// backslash and end a path's final component at '\', '/' or ':'; POSIX
// builds use '/' in every role and treat '\' as an ordinary character.
struct PathRules {
    char separator;
    const char* componentBreaks;   // characters after which a file name starts
    const char* defaultDirectory;  // the current directory, with separator
};

extern const PathRules kWindowsPaths;
extern const PathRules kPosixPaths;
#ifdef _WIN32
inline const PathRules& nativePaths() { return kWindowsPaths; }
#else
inline const PathRules& nativePaths() { return kPosixPaths; }
#endif

// Record names are at most this many characters.
constexpr std::size_t kRecordNameMax = 15;

// The final component of path: what follows its last component break.
std::string findFileName(const std::string& path, const PathRules& rules = nativePaths());
// The extension of the final component, from its last dot on; empty if none.
std::string findExtension(const std::string& path, const PathRules& rules = nativePaths());
// directory and name with exactly one separator between them, whatever
// separators either brings at the joint.
std::string appendPath(const std::string& directory, const std::string& name,
                       const PathRules& rules = nativePaths());

// True when the final component's last extension is exactly extension,
// case included: rec.TXT and rec.txt.bak do not have ".txt".
bool hasExtension(const std::string& path, const std::string& extension,
                  const PathRules& rules = nativePaths());
// The final component cut to 15 characters first and then at its last dot,
// so only a dot among the first 15 counts: abcdefghijkl.txt gives
// abcdefghijkl, verylongrecordname.txt gives verylongrecordn.
std::string recordNameFromPath(const std::string& path, const PathRules& rules = nativePaths());
// Everything before the last separator (the separator itself dropped), or
// the default directory when there is none; under the Windows rules only
// '\' separates, so C:/data/100 has no directory.
std::string directoryOfPath(const std::string& path, const PathRules& rules = nativePaths());
// directory joined with name, then extension appended.
std::string pathInDirectory(const std::string& directory, const std::string& name,
                            const std::string& extension, const PathRules& rules = nativePaths());
// path itself when it holds ".hea" anywhere (a directory named x.hea
// included: a substring test, not a test of the ending), else path + ".hea".
std::string headerPathForRecord(const std::string& path);
// True when name, the first token of a header line, reads back as itself:
// it is not empty, holds none of the white space that separates tokens,
// and does not begin with '#', which makes a signal line a comment.
bool isReadableName(const std::string& name);
// The file named by signal 0 in directory: every signal of a record is read
// from that one file, whatever the other signal lines name.
std::string signalFilePath(const std::string& directory, const RecordHeader& header,
                           const PathRules& rules = nativePaths());

}  // namespace tavo

#endif
