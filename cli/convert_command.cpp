// tavo convert aha|edf FILE DIR: foreign files into records, by the library.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands.h"
#include "convert.h"
#include "output.h"
#include "record.h"
#include "staging.h"

namespace tavo::cli {

namespace fs = std::filesystem;

namespace {

// Each converter runs the same path: a subcommand is bound to a Kind, and its callback hands the
// two arguments to convertFile, which the library entry points convertAha and convertEdf also
// call. There the arguments and the input's own contents are checked first, then the library
// converts into a staging folder. The header it wrote is read back for the summary, and only then
// are the files moved into the target directory. An Error or UsageError thrown at any stage before
// that move ends the conversion with nothing delivered.
struct ConvertOptions {
    std::string input;
    std::string directory;
};

// What differs between the formats, so that convertFile needs no branches. The convert function
// takes the input path and the output directory and returns zero on failure; expected completes
// the error message for that case.
struct Kind {
    const char* name;
    const char* extension;
    uint8_t (*convert)(const char*, const char*);
    const char* expected;
    // Checks the input before it is converted: throws Error where the
    // record would lack data that the file promises, warns where the
    // format drops some of it.
    void (*check)(const std::string& input);
};

// Gives back fewer bytes than asked for when the file ends early, and an empty string when it
// cannot be opened, so callers detect a short file by comparing the size of the result.
std::string bytesOf(const std::string& path, int64_t offset, std::size_t count) {
    std::ifstream in(fs::path(path), std::ios::binary);
    in.seekg(offset);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return bytes;
}

void checkAha(const std::string& input) {
    int64_t size = regularFileSize(input);
    // This has to come before the read of the last byte, whose offset of size - 1 would be
    // negative for an empty file.
    if (size == 0) throw Error(input + ": the file is empty, so there is no record to write");
    std::string last = bytesOf(input, size - 1, 1);
    if (last != "\n" && last != "\r") {
        warn(input + ": the last line has no line end; the AHA text format drops such a line, so it is not converted");
    }
}

// The counts an EDF header declares, read as the library reads them; false
// when the header is cut short (the library then refuses the file).
struct EdfCounts {
    int64_t declaredRecords = 0;
    int64_t recordBytes = 0;  // bytes of one data record
    int64_t dataBytes = 0;    // bytes after the header
};

// The fixed EDF header is 256 bytes, with the number of data records at 236 and of signals at 252.
// The fields of all signals follow, grouped by field, and 216 bytes per signal precede the samples
// per record. With two signals these counts start at 256 + 432 = 688; if both are 360, a data
// record takes 2 * 720 = 1440 bytes.
bool readEdfCounts(const std::string& input, EdfCounts& counts) {
    std::string fixed = bytesOf(input, 0, 256);
    if (fixed.size() < 256) return false;
    counts.declaredRecords = std::strtoll(fixed.substr(236, 8).c_str(), nullptr, 10);
    long signals = std::strtol(fixed.substr(252, 4).c_str(), nullptr, 10);
    // Text that is not a number parses as 0 and is turned away here too; the upper limit bounds
    // the size of the next read.
    if (signals < 1 || signals > 4096) return false;
    std::string perRecord = bytesOf(input, 256 + signals * 216, static_cast<std::size_t>(signals) * 8);
    if (perRecord.size() < static_cast<std::size_t>(signals) * 8) return false;
    for (long s = 0; s < signals; ++s) counts.recordBytes += 2 * std::max(0LL, std::strtoll(perRecord.substr(s * 8, 8).c_str(), nullptr, 10));
    // The header takes 256 bytes plus 256 for each signal, so 768 for two signals.
    counts.dataBytes = regularFileSize(input) - 256 * (signals + 1);
    // A true result promises recordBytes above zero, which checkEdf relies on when it divides by
    // it.
    return counts.recordBytes > 0 && counts.dataBytes >= 0;
}

void checkEdf(const std::string& input) {
    EdfCounts counts;
    // An unreadable header passes without a message here; the conversion in convertFile then
    // decides, and its failure gives the error.
    if (!readEdfCounts(input, counts)) return;
    // Example: 87000 data bytes in records of 1440 are 60 whole records with 600 bytes left over,
    // so a header that declares 60 gets the warning below and not an error.
    int64_t whole = counts.dataBytes / counts.recordBytes;
    bool part = counts.dataBytes % counts.recordBytes != 0;
    std::string held = format("%lld data record%s", static_cast<long long>(whole), whole == 1 ? "" : "s") +
                       (part ? " and part of one more" : "");
    // The negative count goes first: -1 is below any whole count and is not zero, so it would slip
    // past the next two tests and end in the mere warning.
    if (counts.declaredRecords < 0) {
        throw Error(input + format(": its header gives the number of data records as %lld (not known); the record "
                                   "would declare a negative length, so none is written (the file holds %s)",
                                   static_cast<long long>(counts.declaredRecords), held.c_str()));
    }
    if (whole < counts.declaredRecords) {
        throw Error(input + format(": holds %s, fewer than the %lld its header declares; no record is written",
                                   held.c_str(), static_cast<long long>(counts.declaredRecords)));
    }
    if (counts.declaredRecords == 0) throw Error(input + ": holds no data records, so there is no record to write");
    if (whole > counts.declaredRecords || part) {
        // The library converts every whole data record that the file holds.
        warn(input + format(": holds %s, more than the %lld its header declares; the record takes the %lld whole data record%s",
                            held.c_str(), static_cast<long long>(counts.declaredRecords), static_cast<long long>(whole),
                            whole == 1 ? "" : "s"));
    }
}

const Kind kAha = {"AHA text", ".txt", TAVOConvertAHA,
                   "every line two integers and a quoted label, such as 12,-7,\"N\", and no empty line", checkAha};
const Kind kEdf = {"EDF", ".edf", TAVOConvertEDF, "an EDF header (version 0) and its data records", checkEdf};

ConvertedRecord convertFile(const Kind& kind, const std::string& input, const std::string& directory) {
    requireFile(input, std::string(kind.name) + " file");
    // The comparison is exact, so NAME.TXT is refused for AHA text. It is a UsageError because the
    // argument is at fault, not the file's contents.
    if (fs::path(input).extension().string() != kind.extension) {
        throw UsageError(input + ": an " + kind.name + " file's name must end in " + kind.extension + " (case matters)");
    }
    requireDirectory(directory, "directory");
    // Runs before the staging folder is set up, so a refused input leaves nothing behind in the
    // directory.
    kind.check(input);
    Staging staging(directory);
    if (!kind.convert(input.c_str(), staging.path().c_str())) {
        throw Error(input + ": not a valid " + kind.name + " file (expected " + kind.expected + ")");
    }
    // The library names the record after the file; read it back before it is moved into place.
    ConvertedRecord converted;
    for (const auto& entry : fs::directory_iterator(staging.path())) {
        if (entry.path().extension() != ".hea") continue;
        Record record(entry.path().string(), kWritten);
        // The header path is the final one, not the staged one, so it names an existing file only
        // after the commit below.
        converted = {staging.destination(entry.path().filename().string()), record.signalCount(), record.frequency(),
                     record.sampleCount(), record.duration()};
        if (record.fileFrames() < record.sampleCount()) {
            warn(converted.header + format(": declares %d frames, but the converted signal file holds %lld", record.sampleCount(),
                                           static_cast<long long>(record.fileFrames())));
        }
    }
    if (converted.header.empty()) throw Error(input + ": the conversion wrote no header file");
    // Both of these refusals must stay ahead of the commit, as they judge files that are still
    // only staged.
    if (converted.frames == 0) throw Error(input + ": holds no sample that the format keeps, so there is no record to write");
    staging.commit({input});
    return converted;
}

void addKind(CLI::App& convert, const char* command, const Kind& kind) {
    // CLI11 fills the options while parsing, after this function has returned, so the callback
    // shares their ownership. It holds kind by reference, which works because kAha and kEdf live
    // at namespace scope.
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* cmd = convert.add_subcommand(command, std::string("Convert an ") + kind.name + " file (NAME" +
                                                        kind.extension + ") into the record NAME in DIR");
    cmd->add_option("FILE", options->input, std::string("The ") + kind.name + " file")->required();
    cmd->add_option("DIR", options->directory, "The directory to write the record into (must exist)")->required();
    cmd->callback([options, &kind] {
        ConvertedRecord converted = convertFile(kind, options->input, options->directory);
        std::printf("converted %s into %s: %d signal%s at %d Hz, %d frames (%s)\n", options->input.c_str(),
                    converted.header.c_str(), converted.signals, converted.signals == 1 ? "" : "s",
                    converted.frequency, converted.frames, clockTime(converted.seconds).c_str());
    });
}

}  // namespace

ConvertedRecord convertAha(const std::string& input, const std::string& directory) {
    return convertFile(kAha, input, directory);
}

ConvertedRecord convertEdf(const std::string& input, const std::string& directory) {
    return convertFile(kEdf, input, directory);
}

void addConvertCommand(CLI::App& app) {
    CLI::App* convert = app.add_subcommand("convert", "Convert an AHA text file or an EDF file into a record");
    // Exactly one of the two formats must be given; a bare tavo convert is a usage error.
    convert->require_subcommand(1);
    addKind(*convert, "aha", kAha);
    addKind(*convert, "edf", kEdf);
}

}  // namespace tavo::cli
