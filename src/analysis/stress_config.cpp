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
    if (header) openAnnotations(*header, directory);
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

using namespace tavo;

namespace {

// The configuration that the exports keep between calls: the only state of
// the stress test that outlives a call.
StressConfig stressConfig;

// The exports require strings; a null one is taken as the empty text, so
// that it can only make a run skipped or failed, never crash it.
std::string textOf(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

extern "C" TAVO_API uint8_t TAVO_CALL TAVONoiseTest(const char* cleanPath, const char* noisePath,
                                                    const char* outputPath, int32_t snr) {
    try {
        return runOneNoiseTest(stressConfig, textOf(cleanPath), textOf(noisePath), textOf(outputPath), snr);
    } catch (...) {
        return 1;
    }
}

extern "C" TAVO_API void TAVO_CALL TAVONoiseTestExSetSignal(const char* cleanPath) {
    try {
        stressConfig.clean = textOf(cleanPath);
    } catch (...) {
    }
}

extern "C" TAVO_API void TAVO_CALL TAVONoiseTestExAddNoise(const char* noisePath, double snr) {
    try {
        stressConfig.noises.push_back({textOf(noisePath), snr});
    } catch (...) {
    }
}

extern "C" TAVO_API void TAVO_CALL TAVONoiseTestExResetNoise(void) {
    stressConfig.noises.clear();
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVONoiseTestExOutput(const char* outputPath) {
    try {
        return runConfiguredTest(stressConfig, textOf(outputPath));
    } catch (...) {
        return 0;
    }
}
