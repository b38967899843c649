/*
 * Answers questions about paths with std::filesystem and turns the bad answers into an Error. The
 * queries use the error_code forms, so a path that cannot be examined gives false or -1 instead of
 * a file system exception. The require functions and refuseInput build on those queries and throw
 * with a message that starts with the path concerned.
 */
#include "files.h"

#include <filesystem>

#include "report.h"

namespace tavo::cli {

namespace fs = std::filesystem;

std::string joinPath(const std::string& directory, const std::string& name) {
    return (fs::path(directory) / name).string();
}

std::string directoryOf(const std::string& path) {
    // "data/100.hea" gives "data"; a bare "100.hea" has no parent and gives ".", which isDirectory
    // can still check.
    fs::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

bool isDirectory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool isFile(const std::string& path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_directory(status);
}

int64_t regularFileSize(const std::string& path) {
    std::error_code error;
    // The type is tested first, so directories, devices and pipes give -1 and are not asked for a
    // size.
    if (!fs::is_regular_file(path, error)) return -1;
    auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

void requireFile(const std::string& path, const std::string& what) {
    if (isFile(path)) return;
    if (isDirectory(path)) throw Error(path + ": is a directory, not a " + what);
    // By now path is neither a file nor a directory, so its parent decides the message: for
    // "a/b/c.hea" with a file at "a/b", the error says that "a/b" is not a directory.
    std::string directory = directoryOf(path);
    if (isFile(directory)) throw Error(path + ": no such " + what + " (" + directory + " is not a directory)");
    if (!isDirectory(directory)) {
        throw Error(path + ": no such " + what + " (the directory " + directory + " does not exist)");
    }
    throw Error(path + ": no such " + what);
}

void requireDirectory(const std::string& path, const std::string& what, const std::string& forFile) {
    if (isDirectory(path)) return;
    if (!forFile.empty()) {
        if (isFile(path)) throw Error(forFile + ": " + path + " is a file, not a directory");
        throw Error(forFile + ": the directory " + path + " does not exist");
    }
    if (isFile(path)) throw Error(path + ": is a file, not a " + what);
    throw Error(path + ": no such " + what);
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    bool same = fs::equivalent(a, b, error);
    // An output that does not exist yet gives false here, so refuseInput lets a new name through.
    return same && !error;
}

void refuseInput(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        if (sameFile(output, input)) {
            throw Error(output + ": is the input " + input + "; an output never replaces an input (choose another name)");
        }
    }
}

}  // namespace tavo::cli
