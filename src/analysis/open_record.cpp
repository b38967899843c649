// Opening records for analysis.
#include "analysis/open_record.h"

#include <algorithm>

#include "record/annotation.h"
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
    // The search is bounded by the array's size, so a name that fills recordName with no
    // terminating zero is taken whole.
    std::string text(name, std::find(name, name + sizeof header.recordName, '\0'));
    return pathInDirectory(directory, text, ".atr");
}

void openAnnotations(RecordHeader& header, const std::string& directory) {
    // Must precede measuring: measureSignalAmplitudes picks peak-to-peak or RMS by whether
    // header.annotationFile is set.
    AnnotationStream().load(annotationPathOf(directory, header).c_str(), header);
}

bool isReadableRecord(const RecordHeader& header) {
    // The measuring methods dereference the driver without a null test, so they rely on this check
    // having passed.
    return header.signalCount > 0 && header.signalCount <= kMaxSignals && header.signalFile != 0 &&
           getFormatDriver(&header) != nullptr;
}

}  // namespace tavo
