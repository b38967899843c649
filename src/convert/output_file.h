// The files of a conversion: the input stream, and output files that
// record whether every write reached the file and can be taken back.
#ifndef TAVO_CONVERT_OUTPUT_FILE_H
#define TAVO_CONVERT_OUTPUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace tavo {

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
// An input stream, closed when it goes.
using InputStream = std::unique_ptr<std::FILE, StreamCloser>;

// An output file, created (or emptied) on construction and removed again
// when the object goes, unless keep() was called: a conversion that fails
// or throws on the way leaves none of its half-written files behind.
class OutputFile {
public:
    // mode is "wb" for signal files, "w" for header files.
    OutputFile(std::string path, const char* mode);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return stream_ != nullptr; }
    // False once any write has failed.
    bool good() const { return !failed_; }
    void write(const void* data, std::size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Closes the file (once; later calls only report); true when every
    // write and the close itself succeeded.
    bool finish();
    // Leaves the file in place when the object goes.
    void keep() { kept_ = true; }

private:
    std::string path_;
    std::FILE* stream_;
    bool failed_ = false;
    bool finished_ = false;
    bool kept_ = false;
};

// True when output names the file input, by file identity (so that links
// and other spellings are caught): creating it would empty the input.
bool isSameFile(const std::string& output, const std::string& input);

// Writes the header text, closes both files of a record and keeps them,
// when every write went through; otherwise both go when the objects do.
bool completeRecord(OutputFile& signal, OutputFile& header, const std::string& headerText);

}  // namespace tavo

#endif
