// Writing records: header lines, output files and format-212 data.
#include "record/files.h"
#include "record/writer.h"

#include <cstdarg>
#include <filesystem>
#include <system_error>
#include <utility>

#include "record/numbers.h"

namespace tavo {
namespace {

// Appends at most 95 characters, as vsnprintf returns the full length even when it had to cut the
// text. Use it for numbers only: names, units and descriptions are appended directly by the
// callers, so their length is not limited.
__attribute__((format(printf, 2, 3))) void appendFormatted(std::string& out, const char* format, ...) {
    char piece[96];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(piece, sizeof piece, format, arguments);
    va_end(arguments);
    if (length > 0) {
        out.append(piece, static_cast<std::size_t>(length) < sizeof piece ? static_cast<std::size_t>(length)
                                                                           : sizeof piece - 1);
    }
}

}  // namespace

std::string recordLine(const std::string& name, int32_t signals, int32_t frequency, int64_t frames) {
    std::string line = name;
    // The cast matches %lld on platforms where int64_t is long. Name "rec1" with 2 signals, 360
    // and 1000 frames gives "rec1 2 360 1000".
    appendFormatted(line, " %d %d %lld\n", signals, frequency, static_cast<long long>(frames));
    return line;
}

// Optional parts are written without a space before them, as they extend the field they follow:
// format 212, 2 samples per frame, gain 200, baseline 5 and units mV give "212x2 200(5)/mV".
std::string signalLine(const SignalLine& line) {
    std::string text = line.fileName;
    appendFormatted(text, " %d", line.format);
    if (line.samplesPerFrame > 1) appendFormatted(text, "x%d", line.samplesPerFrame);
    text += " " + formatReal(line.gain);
    if (line.writeBaseline) appendFormatted(text, "(%d)", line.baseline);
    if (line.writeUnits) text += "/" + line.units;
    appendFormatted(text, " %d %d %d %d %d ", line.adcResolution, line.adcZero, line.initialValue,
                    line.checksum, line.blockSize);
    text += line.description;
    text += '\n';
    return text;
}

OutputFile::OutputFile(std::string path, const char* mode)
    : path_(std::move(path)), stream_(openFile(path_, mode)) {}

// The file is removed unless keep was called, so an early return leaves no partial output. When
// opening failed, nothing is removed; finished_ covers a file that finish has already closed.
// Closing comes first because Windows does not normally remove an open file.
OutputFile::~OutputFile() {
    bool created = stream_ != nullptr || finished_;
    if (stream_ != nullptr) std::fclose(stream_);
    if (created && !kept_) removeFile(path_);
}

// The first short write makes failed_ stick: later writes are dropped and finish returns false.
void OutputFile::write(const void* data, std::size_t size) {
    if (stream_ == nullptr || failed_ || size == 0) return;
    if (std::fwrite(data, 1, size, stream_) != size) failed_ = true;
}

bool OutputFile::finish() {
    if (stream_ == nullptr) return finished_ && !failed_;
    // Buffered data reaches the file only here; a full disk shows at the close.
    if (std::fclose(stream_) != 0) failed_ = true;
    stream_ = nullptr;
    finished_ = true;
    return !failed_;
}

// Compares the files themselves, so two spellings of one path match. Ask before opening the
// output, because modes "w" and "wb" empty an existing file at once.
bool isSameFile(const std::string& output, const std::string& input) {
    std::error_code error;  // an output that does not exist yet is no input
    return std::filesystem::equivalent(fileSystemPath(output), fileSystemPath(input), error) && !error;
}

RecordOutput::RecordOutput(std::string signalPath, std::string headerPath, OnHeaderFailure rule)
    : signalPath_(std::move(signalPath)), headerPath_(std::move(headerPath)), rule_(rule) {}

bool RecordOutput::createSignal() {
    signal_.emplace(signalPath_, "wb");
    return signal_->isOpen();
}

// createSignal must have run first, since signal_ is used here when the header cannot be opened.
bool RecordOutput::createHeader() {
    header_.emplace(headerPath_, "w");
    if (header_->isOpen()) return true;
    signal_->keep();  // both rules keep the signal file of a header that cannot be created
    return false;
}

// Needs both outputs created. Neither file is kept until both have closed without error, so a
// failed signal file takes the finished header with it. When the header fails, only keepSignal
// saves the signal file, and only if that closes well.
bool RecordOutput::complete(const std::string& headerText) {
    header_->write(headerText);
    if (!header_->finish()) {
        if (rule_ == OnHeaderFailure::keepSignal && signal_->finish()) signal_->keep();
        return false;
    }
    if (!signal_->finish()) return false;
    signal_->keep();
    header_->keep();
    return true;
}

// Packs two samples into three bytes, so 6 samples give 9 bytes. count_ must be even: an odd last
// sample would be dropped when it is reset.
bool Format212Writer::flushPairs() {
    unsigned char bytes[kBlockSamples / 2 * 3];
    for (std::size_t p = 0; p < count_ / 2; ++p) encode212Pair(samples_[2 * p], samples_[2 * p + 1], bytes + 3 * p);
    file_->write(bytes, count_ / 2 * 3);
    count_ = 0;
    return file_->good();
}

bool Format212Writer::finish() {
    if (count_ % 2 != 0) samples_[count_++] = 0;  // a last odd sample pairs with 0
    // The result can be ignored, as the file remembers a failed write and its finish reports it.
    flushPairs();
    return file_->finish();
}

}  // namespace tavo
