// Opening records for analysis: header, signal file and annotations, owned
// by a handle that releases them on every path. Each refusal sets the
// calling thread's failure reason, naming the file.
#ifndef TAVO_ANALYSIS_OPEN_RECORD_H
#define TAVO_ANALYSIS_OPEN_RECORD_H

#include <string>

#include "record/header.h"
#include "tavo.h"

namespace tavo {

// Reads the header file and opens the signal file from directory; null
// when either fails.
OwnedHeader openRecordSignal(const std::string& headerPath, const std::string& directory);

// The header's record name, as a text.
std::string recordNameOf(const RecordHeader& header);

// The header's record name followed by ".atr", in directory.
std::string annotationPathOf(const std::string& directory, const RecordHeader& header);

// Opens the record's annotation file into the header when it has a usable
// one. A missing or empty file is no error: the record is measured
// without annotations. One that is there but cannot be opened or read is:
// false then, with no annotation file in the header. The file goes into
// the header only: the library's own records are walked through streams
// of their own, never the process-wide one.
bool openAnnotations(RecordHeader& header, const std::string& directory);

// A header that the format drivers can read: 1 to 36 signals, an open
// signal file and a driver for signal 0's format.
bool isReadableRecord(const RecordHeader& header);
// The same, setting the reason for the record named `name` when it is not.
bool checkReadableRecord(const RecordHeader& header, const std::string& name);

}  // namespace tavo

#endif
