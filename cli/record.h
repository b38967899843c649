// Records as the command-line host opens them: through the library's
// boundary, with errors that name the file and what is wrong, and warnings
// where the files hold less than the header says.
#ifndef TAVO_CLI_RECORD_H
#define TAVO_CLI_RECORD_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "header_text.h"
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

struct OpenOptions {
    // Open directory/recordName.atr when it exists.
    bool annotations = true;
    // Go on, with a warning, when the signal file cannot be opened.
    bool signalOptional = false;
    // No warnings: for records that the host has just written itself.
    bool quiet = false;
};

constexpr OpenOptions kWithoutAnnotations{false, false, false};
constexpr OpenOptions kWritten{false, false, true};

// An open record: its header, its signal file, and its annotation file
// when it has one.
class Record {
public:
    // Reads the header and opens the signal file (and the annotation file).
    // Throws Error; warns when the header declares more signals than it
    // has lines and when the signal file holds fewer frames than declared.
    explicit Record(const std::string& rec, OpenOptions options = {});

    RecordHeader* header() const { return header_.get(); }
    const RecordPaths& paths() const { return paths_; }
    int signalCount() const { return header_->signalCount; }
    int frequency() const { return header_->frequency; }
    int sampleCount() const { return header_->sampleCount; }
    double duration() const;  // seconds, as the header declares
    std::string name() const { return header_->recordName; }
    // directory/recordName.atr, where the record's annotations belong.
    std::string annotationFile() const;
    // The annotation file that was opened, or empty.
    const std::string& annotationPath() const { return annotationPath_; }
    std::string signalPath() const;
    bool hasSignalFile() const { return header_->signalFile != 0; }
    // Whole frames that the signal file holds (0 without one).
    int64_t fileFrames() const { return fileFrames_; }
    // The frames that can be read: those declared, when the file holds them.
    int64_t dataFrames() const;
    double dataSeconds() const;
    // The record's files that were read: header, signal file, annotations.
    std::vector<std::string> files() const;
    // As the header file's own signal line says them.
    std::string description(int signal) const;
    std::string units(int signal) const;
    // "ECG I (mV)", or "signal 0 (mV)" without a description.
    std::string label(int signal) const;

    // Positions at a frame, at most dataFrames(). Throws Error.
    void seekFrame(int64_t frame);
    int64_t position() const { return position_; }
    // Reads up to frames frames of physical values, never past dataFrames();
    // returns frames read.
    int32_t read(std::vector<double>& values, int32_t frames);
    // The same in ADC units as the file holds them, every sample of each
    // frame (a signal of k samples a frame gives k values). Throws Error.
    int32_t readSamples(std::vector<int32_t>& values, int32_t frames);

private:
    RecordPaths paths_;
    std::unique_ptr<RecordHeader, HeaderDeleter> header_;
    HeaderText text_;
    bool textMatches_ = false;
    std::string annotationPath_;
    int64_t fileFrames_ = 0;
    int64_t position_ = 0;
};

// A header without units is taken to be in mV, the unit of the default
// gain of 200 ADC units per mV.
constexpr const char* kDefaultUnits = "mV";

// A time in seconds as m:ss.mmm (or h:mm:ss.mmm).
std::string clockTime(double seconds);

}  // namespace tavo::cli

#endif
