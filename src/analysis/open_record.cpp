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
    if (header && !loadSignal(directory, *header)) header.reset();
    return header;
}

std::string annotationPathOf(const std::string& directory, const RecordHeader& header) {
    const char* name = header.recordName;
    std::string text(name, std::find(name, name + sizeof header.recordName, '\0'));
    return pathInDirectory(directory, text, ".atr");
}

void openAnnotations(RecordHeader& header, const std::string& directory) {
    const std::string path = annotationPathOf(directory, header);
    const bool failedBefore = hasFailure();
    // A record without annotations is measured by RMS: its missing file is
    // no failure and leaves no reason behind.
    std::error_code error;
    if (!AnnotationStream().load(path.c_str(), header) && !failedBefore &&
        !std::filesystem::exists(fileSystemPath(path), error)) {
        clearFailure();
    }
}

bool isReadableRecord(const RecordHeader& header) {
    return header.signalCount > 0 && header.signalCount <= kMaxSignals && header.signalFile != 0 &&
           getFormatDriver(&header) != nullptr;
}

}  // namespace tavo
