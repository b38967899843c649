// Records as the command-line host opens them: through the library's
// boundary only, with errors that name the file and what is wrong.
#ifndef TAVO_CLI_RECORD_H
#define TAVO_CLI_RECORD_H

#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "report.h"
#include "tavo.h"

namespace tavo::cli {

// Where a record's files are: REC may name the record (dir/name) or any of
// its files (dir/name.hea, .dat, .atr).
struct RecordPaths {
    std::string directory;  // "." when REC has no directory part
    std::string name;       // the file stem
    std::string header;     // directory/name.hea
};
RecordPaths resolveRecord(const std::string& rec);

struct HeaderDeleter {
    void operator()(RecordHeader* header) const { TAVOFreeHeader(header); }
};

// An open record: its header, its signal file, and its annotation file
// when it has one.
class Record {
public:
    // Reads the header and opens the signal file; withAnnotations also
    // opens directory/recordName.atr when it exists. Throws Error.
    explicit Record(const std::string& rec, bool withAnnotations = true);

    RecordHeader* header() const { return header_.get(); }
    const RecordPaths& paths() const { return paths_; }
    int signalCount() const { return header_->signalCount; }
    int frequency() const { return header_->frequency; }
    int sampleCount() const { return header_->sampleCount; }
    double duration() const;  // seconds
    std::string name() const { return header_->recordName; }
    // directory/recordName.atr, where the record's annotations belong.
    std::string annotationFile() const;
    // The annotation file that was opened, or empty.
    const std::string& annotationPath() const { return annotationPath_; }
    std::string signalPath() const;
    // The record's files that were read: header, signal file, annotations.
    std::vector<std::string> files() const;
    std::string description(int signal) const;
    std::string units(int signal) const;
    // "ECG I (mV)", or "signal 0 (mV)" without a description.
    std::string label(int signal) const;

    // Positions at a time in seconds (frames past the whole second are read
    // and dropped). Throws Error when the time is outside the record.
    void seek(double seconds);
    // Reads up to frames frames of physical values; returns frames read.
    int32_t read(std::vector<double>& values, int32_t frames);

private:
    RecordPaths paths_;
    std::unique_ptr<RecordHeader, HeaderDeleter> header_;
    std::string annotationPath_;
};

// The name of a header's one-character units: 'm' is mV, 'u' uV; a
// header without units is taken to be in mV, the unit of the default
// gain of 200 ADC units per mV.
std::string unitsName(char units);

// A time in seconds as m:ss.mmm (or h:mm:ss.mmm).
std::string clockTime(double seconds);

}  // namespace tavo::cli

#endif
