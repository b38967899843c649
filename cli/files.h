// Files and directories as the command-line host checks them before it
// hands a path to the library, so that its messages tell a missing file,
// a missing directory and a directory apart.
#ifndef TAVO_CLI_FILES_H
#define TAVO_CLI_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::cli {

// directory joined with name, in the platform's own form.
std::string joinPath(const std::string& directory, const std::string& name);
// The directory part of a path, "." when it has none.
std::string directoryOf(const std::string& path);
std::string fileNameOf(const std::string& path);

bool isDirectory(const std::string& path);
// Exists and is not a directory (a regular file, a device, a pipe).
bool isFile(const std::string& path);
// The size of a regular file, -1 for anything else.
int64_t regularFileSize(const std::string& path);

// Throws Error unless path names an existing file that is not a directory;
// `what` is the kind of file ("header file"). The message says whether
// the file or its directory is missing, or the path is a directory.
void requireFile(const std::string& path, const std::string& what);
// Throws Error unless path names an existing directory; `what` is the kind
// of directory. With forFile, the message is about that file, which is to
// be written into the directory.
void requireDirectory(const std::string& path, const std::string& what, const std::string& forFile = "");

// True when a and b are the same file, by its identity on its file system
// (device and inode), so that other spellings and links count too.
bool sameFile(const std::string& a, const std::string& b);
// Throws Error when output is the same file as one of the inputs.
void refuseInput(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace tavo::cli

#endif
