// tavo convert aha|edf FILE DIR: foreign files into records, by the library.
#include <filesystem>

#include "commands.h"
#include "convert.h"
#include "output.h"
#include "record.h"
#include "staging.h"

namespace tavo::cli {

namespace fs = std::filesystem;

namespace {

struct ConvertOptions {
    std::string input;
    std::string directory;
};

struct Kind {
    const char* name;
    const char* extension;
    uint8_t (*convert)(const char*, const char*);
    const char* expected;
};

const Kind kAha = {"AHA text", ".txt", TAVOConvertAHA,
                   "every line two integers within -2048..2047 and a quoted label, such as 12,-7,\"N\""};
const Kind kEdf = {"EDF", ".edf", TAVOConvertEDF, "an EDF header (version 0) and its data records"};

ConvertedRecord convertFile(const Kind& kind, const std::string& input, const std::string& directory) {
    if (!isFile(input)) throw Error(input + ": no such file");
    if (fs::path(input).extension().string() != kind.extension) {
        throw Error(input + ": an " + kind.name + " file's name must end in " + kind.extension + " (case matters)");
    }
    Staging staging(directory);
    if (!kind.convert(input.c_str(), staging.path().c_str())) {
        throw Error(input + ": not a valid " + kind.name + " file (expected " + kind.expected + ")");
    }
    // The library names the record after the file; read it back before it is moved into place.
    ConvertedRecord converted;
    for (const auto& entry : fs::directory_iterator(staging.path())) {
        if (entry.path().extension() != ".hea") continue;
        Record record(entry.path().string(), false);
        converted = {joinPath(directory, entry.path().filename().string()), record.signalCount(), record.frequency(),
                     record.sampleCount(), record.duration()};
    }
    if (converted.header.empty()) throw Error(input + ": the conversion wrote no header file");
    staging.commit({input});
    return converted;
}

void addKind(CLI::App& convert, const char* command, const Kind& kind) {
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
    convert->require_subcommand(1);
    addKind(*convert, "aha", kAha);
    addKind(*convert, "edf", kEdf);
}

}  // namespace tavo::cli
