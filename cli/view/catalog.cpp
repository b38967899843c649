/*
 * Turns record ids into files that have been checked to lie under one directory. find first judges
 * the id as text, then passes the header, the signal file it names and any annotation file through
 * inside, which opens each one and compares its real location with root_. list walks the tree and
 * sends every header file it meets through find, so both apply the same rules. The constructor
 * sets directory_, used to build names, and root_, used to compare locations; the other methods
 * only read them.
 */
#include "catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "../record.h"

namespace tavo::cli::view {

namespace fs = std::filesystem;

namespace {

bool validSegment(const std::string& segment) {
    if (segment.empty() || segment[0] == '.') return false;
    // The cast matters where char is signed: bytes of UTF-8 names above 0x7F would be negative
    // there and count as control characters.
    return std::none_of(segment.begin(), segment.end(), [](char c) {
        return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

bool validId(const std::string& id) {
    if (id.empty() || id.size() > 1024) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = id.find('/', start);
        // "night/r7" is checked as "night" and "r7". A leading, doubled or trailing slash yields
        // an empty segment, which is refused.
        if (!validSegment(id.substr(start, slash == std::string::npos ? std::string::npos : slash - start))) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

}  // namespace

Catalog::Catalog(const std::string& directory) : directory_(directory) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) throw Error(directory + ": not a directory");
    root_ = fs::canonical(directory, error).string();
    if (error) throw Error(directory + ": cannot resolve the directory");
}

std::string Catalog::inside(const std::string& path, FileId& id) const {
    // Where the file that was opened lies, as the system tells it for the
    // open descriptor, not as the name resolves a moment before or after.
    // O_NONBLOCK: a FIFO planted in the directory must not stall the check.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return "cannot be opened";
    struct stat status;
    char target[4096];
    ssize_t length = -1;
    // Directories open with O_RDONLY too, so the type is checked on the descriptor itself.
    bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (regular) length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    ::close(fd);
    if (!regular) return "is not a regular file";
    // readlink cuts a long path without an error, so a result that fills the space given to it
    // (4095 bytes) is treated as possibly cut.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target - 1) return "cannot be located";
    // The id is set before the location is tested, so it means something only when the returned
    // text is empty.
    id = {status.st_dev, status.st_ino};
    fs::path resolved(std::string(target, static_cast<std::size_t>(length)));
    fs::path root(root_);
    // Compares whole path components: with the root /data/rec, /data/records/a.hea differs at the
    // second name, though a plain string prefix would match. The root itself does not count as
    // inside.
    auto [r, p] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (!resolved.is_absolute() || r != root.end() || p == resolved.end()) return "lies outside " + directory_ + " (links followed)";
    return {};
}

std::optional<RecordFiles> Catalog::find(const std::string& id, std::string* refused) const {
    if (!validId(id)) return std::nullopt;
    RecordFiles files;
    files.id = id;
    files.header = joinPath(directory_, id + ".hea");
    auto refuse = [refused](const std::string& what, const std::string& problem) -> std::optional<RecordFiles> {
        if (refused != nullptr) *refused = what + " " + problem;
        return std::nullopt;
    };
    std::error_code error;
    // symlink_status does not follow the link, so a dangling one counts as present and is refused
    // with a reason by inside.
    if (!fs::exists(fs::symlink_status(files.header, error))) return std::nullopt;
    if (std::string problem = inside(files.header, files.headerId); !problem.empty()) return refuse("its header file", problem);
    std::unique_ptr<RecordHeader, HeaderDeleter> header(TAVOReadHeader(files.header.c_str()));
    // At least one signal is required because signals[0] is read below.
    if (!header || header->signalCount < 1) return std::nullopt;
    // The signal file as the library names it: the header's directory, one
    // separator, then signal 0's file name as written (even when absolute).
    RecordPaths paths = resolveRecord(files.header);
    files.signal = paths.directory;
    if (files.signal.empty() || files.signal.back() != '/') files.signal += '/';
    files.signal += header->signals[0].fileName;
    if (std::string problem = inside(files.signal, files.signalId); !problem.empty()) {
        return refuse(std::string("its signal file ") + header->signals[0].fileName, problem);
    }
    // The annotation file is named after the record name in the header, not after the id. Once an
    // entry of that name exists, failing the check refuses the whole record instead of serving it
    // without annotations.
    std::string annotations = joinPath(paths.directory, std::string(header->recordName) + ".atr");
    if (fs::exists(fs::symlink_status(annotations, error))) {
        if (std::string problem = inside(annotations, files.annotationsId); !problem.empty()) {
            return refuse("its annotation file " + fs::path(annotations).filename().string(), problem);
        }
        files.annotations = annotations;
    }
    return files;
}

std::vector<RecordFiles> Catalog::list(bool& truncated) const {
    truncated = false;
    std::vector<RecordFiles> records;
    std::error_code error;
    fs::recursive_directory_iterator it(directory_, fs::directory_options::skip_permission_denied, error);
    std::size_t entries = 0;
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Hidden entries and directories count towards kMaxEntries too. The record limit is tested
        // when another entry follows, so a walk that ends on record 10000 is not marked as cut.
        if (++entries > kMaxEntries || records.size() >= kMaxRecords) {
            truncated = true;
            break;
        }
        const fs::path& path = it->path();
        std::string name = path.filename().string();
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory(error)) {
            // Entries directly in the directory have depth 0, so a folder at depth 7 is listed but
            // not entered, and ids have at most 8 segments.
            if (it.depth() + 1 >= kMaxDepth) it.disable_recursion_pending();
            continue;
        }
        if (path.extension() != ".hea") continue;
        // The walk's paths begin with directory_ as given, so it is the base here, not root_:
        // "recs/night/r7.hea" under "recs" becomes "night/r7".
        fs::path relative = path.lexically_relative(directory_);
        relative.replace_extension();
        std::string refused;
        if (auto files = find(relative.generic_string(), &refused)) {
            records.push_back(*files);
        } else if (!refused.empty()) {
            // A refused record carries only its id and the reason; its file names stay empty.
            records.push_back({});
            records.back().id = relative.generic_string();
            records.back().refused = refused;
        }
    }
    std::sort(records.begin(), records.end(), [](const RecordFiles& a, const RecordFiles& b) { return a.id < b.id; });
    return records;
}

}  // namespace tavo::cli::view
