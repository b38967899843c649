// The records that the viewer serves: those under one directory, each named
// by its path relative to that directory without ".hea" ("clean",
// "night/r7"). Only a record that this catalogue finds is ever read, and
// only when every file of it lies inside the directory.
#ifndef TAVO_CLI_VIEW_CATALOG_H
#define TAVO_CLI_VIEW_CATALOG_H

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavo::cli::view {

// A file as the system knows it, whatever its name: what a name pointed to
// when it was checked, compared later with what was opened under it.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};

struct RecordFiles {
    std::string id;
    std::string header;       // the header file, as the record is opened
    std::string signal;       // the signal file that the library will open for it
    std::string annotations;  // the annotation file, or empty when there is none
    // The files that were found inside the directory under those names.
    FileId headerId, signalId, annotationsId;
    // Why the record is not served, when one of its files lies outside the
    // directory or cannot be opened (the list shows such records).
    std::string refused;
};

class Catalog {
public:
    // Throws Error when directory is not a directory.
    explicit Catalog(const std::string& directory);

    const std::string& directory() const { return directory_; }

    // The record with this id, or nothing. Nothing when a segment of the id
    // is empty or begins with a dot (".." included), when it holds a
    // backslash or a control character, when its header file is missing,
    // unreadable or not a header file, and when its header file, its signal
    // file or its annotation file resolves (links followed) to a place
    // outside the directory. Each file is opened to be checked, and the
    // file opened is the one checked (a link swapped meanwhile changes
    // nothing); its identity is kept so that what the library opens later
    // under the same name can be compared with it. Calls the library: hold
    // the library lock.
    // refused, when given, tells why a record whose header file exists was
    // refused for where its files lie.
    std::optional<RecordFiles> find(const std::string& id, std::string* refused = nullptr) const;

    // Every record under the directory, sub-directories included to a depth
    // of kMaxDepth (links to directories are not followed), sorted by id,
    // those refused for a file outside the directory with the reason:
    // at most kMaxRecords of them, of at most kMaxEntries entries looked
    // at; truncated tells when a limit cut the list.
    std::vector<RecordFiles> list(bool& truncated) const;

    static constexpr int kMaxDepth = 8;
    static constexpr std::size_t kMaxRecords = 10000;
    static constexpr std::size_t kMaxEntries = 200000;

private:
    // Empty when path opens as a regular file inside the directory, else
    // what is wrong with it.
    std::string inside(const std::string& path, FileId& id) const;

    std::string directory_;  // as given
    std::string root_;       // its canonical form
};

}  // namespace tavo::cli::view

#endif
