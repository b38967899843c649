// The stress test's configuration and the opening of its records.
#include "analysis/stress_config.h"

#include "analysis/stress_run.h"
#include "record/paths.h"

namespace tavo {

bool nothingToRun(const StressConfig& config) {
    return config.clean.empty() || config.output.empty() || config.noises.empty();
}

uint8_t runOneNoiseTest(StressConfig& config, const std::string& clean, const std::string& noise,
                        const std::string& output, int32_t snr) {
    config.clean = clean;
    config.noises.clear();
    config.noises.push_back({noise, static_cast<double>(snr)});
    config.output = output;
    if (nothingToRun(config)) return 0;
    return runStressTest(config) == kRunDone ? 0 : 1;
}

uint8_t runConfiguredTest(StressConfig& config, const std::string& output) {
    config.output = output;
    if (nothingToRun(config)) return 1;
    return runStressTest(config) == kRunDone ? 1 : 0;
}

// A path that mentions ".hea" is the header file; the other files are taken
// from the directory of the path as given.
OwnedHeader openCleanRecord(const std::string& path) {
    std::string directory = directoryOfPath(path);
    OwnedHeader header = openRecordSignal(headerPathForRecord(path), directory);
    if (header && !openAnnotations(*header, directory)) header.reset();
    return header;
}

OwnedHeader openNoiseRecord(const std::string& path) {
    return openRecordSignal(headerPathForRecord(path), directoryOfPath(path));
}

std::vector<std::string> recordFiles(const std::string& path, const RecordHeader& header,
                                     bool withAnnotations) {
    std::string directory = directoryOfPath(path);
    std::vector<std::string> files = {headerPathForRecord(path), signalFilePath(directory, header)};
    if (withAnnotations) files.push_back(annotationPathOf(directory, header));
    return files;
}

}  // namespace tavo
