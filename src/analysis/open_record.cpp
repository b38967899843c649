// Opening records for analysis.
#include "analysis/open_record.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "record/annotation.h"
#include "record/failure.h"
#include "record/files.h"
#include "record/format_driver.h"
#include "record/paths.h"

namespace tavo {

OwnedHeader openRecordSignal(const std::string& headerPath, const std::string& directory) {
    OwnedHeader header = readHeader(headerPath.c_str());
    if (!header) {
        setFailureIfNone(headerPath + ": header file cannot be opened or read");
        return header;
    }
    if (!loadSignal(directory, *header)) {
        setFailureIfNone(signalFilePath(directory, *header) + ": signal file cannot be opened");
        // The path in the message above is built from the header, so the release comes after it.
        // The caller then gets null, as when the header itself fails.
        header.reset();
    }
    return header;
}

std::string recordNameOf(const RecordHeader& header) {
    const char* name = header.recordName;
    // The name may fill its whole array with no terminator. The search stops at the array's end,
    // so such a name is taken in full.
    return std::string(name, std::find(name, name + sizeof header.recordName, '\0'));
}

std::string annotationPathOf(const std::string& directory, const RecordHeader& header) {
    return pathInDirectory(directory, recordNameOf(header), ".atr");
}

bool openAnnotations(RecordHeader& header, const std::string& directory) {
    const std::string path = annotationPathOf(directory, header);
    // Noted before the load, which may set a reason of its own: a reason is cleared below only if
    // none stood before this call.
    const bool failedBefore = hasFailure();
    if (AnnotationStream().load(path.c_str(), header)) return true;
    // A record without annotations is measured by RMS: a missing file, or
    // one too short to hold a word, is no failure and leaves no reason
    // behind. Any other file there that cannot be opened or read is one.
    std::error_code error;
    const std::filesystem::path file = fileSystemPath(path);
    const auto status = std::filesystem::status(file, error);
    // The size is asked of regular files only, so a directory of that name counts as a failure. A
    // file of 0 or 1 bytes passes as no annotations; one of 2 bytes that failed to load does not.
    if (status.type() == std::filesystem::file_type::not_found ||
        (std::filesystem::is_regular_file(status) && std::filesystem::file_size(file, error) < 2 && !error)) {
        if (!failedBefore) clearFailure();
        return true;
    }
    setFailureIfNone(path + ": annotation file cannot be opened or read");
    return false;
}

bool isReadableRecord(const RecordHeader& header) {
    return header.signalCount > 0 && header.signalCount <= kMaxSignals && header.signalFile != 0 &&
           getFormatDriver(&header) != nullptr;
}

bool checkReadableRecord(const RecordHeader& header, const std::string& name) {
    if (isReadableRecord(header)) return true;
    // A count of 0 with no signal file is reported as the count. The last branch is left with a
    // missing driver, and signal 0 exists there.
    if (header.signalCount <= 0 || header.signalCount > kMaxSignals) {
        setFailure(name, "a record of " + std::to_string(header.signalCount) + " signals cannot be measured");
    } else if (header.signalFile == 0) {
        setFailure(name, "no signal file is open");
    } else {
        setFailure(name, "signal format " + std::to_string(header.signals[0].format) + " cannot be read");
    }
    return false;
}

}  // namespace tavo
