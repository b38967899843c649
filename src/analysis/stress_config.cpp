// The stress test's configuration, the opening of its records and the
// five exports that set it and start a run.
#include "analysis/stress_config.h"

#include "analysis/open_record.h"
#include "analysis/stress_run.h"
#include "record/paths.h"

namespace tavo {

// Destroyed in reverse order at unload: the list, then the two paths.
std::string cleanRecordPath;
std::string outputRecordPath;
std::vector<NoiseEntry> noiseEntries;

void addNoiseEntry(const std::string& noisePath, double snr) {
    NoiseEntry entry;
    entry.noisePath = noisePath;
    entry.snr = snr;
    noiseEntries.push_back(std::move(entry));
}

void clearNoiseEntries() { noiseEntries.clear(); }

// A path that mentions ".hea" is the header file; the other files are taken
// from the directory of the path as given.
RecordHeader* openCleanRecord(const std::string& path) {
    std::string directory = directoryOfPath(path);
    OwnedHeader header = openRecordSignal(headerPathForRecord(path), directory);
    if (header) openAnnotations(*header, directory);
    return header.release();
}

RecordHeader* openNoiseRecord(const std::string& path) {
    return openRecordSignal(headerPathForRecord(path), directoryOfPath(path)).release();
}

std::vector<std::string> recordFiles(const std::string& path, const RecordHeader& header,
                                     bool withAnnotations) {
    std::string directory = directoryOfPath(path);
    std::vector<std::string> files = {headerPathForRecord(path), signalFilePath(directory, header)};
    if (withAnnotations) files.push_back(annotationPathOf(directory, header));
    return files;
}

namespace {

// The exports require strings; a null one is taken as the empty text, so
// that it can only make a run skipped or failed, never crash it.
std::string textOf(const char* text) { return text == nullptr ? std::string() : std::string(text); }

bool nothingToRun() {
    return cleanRecordPath.empty() || outputRecordPath.empty() || noiseEntries.empty();
}

}  // namespace
}  // namespace tavo

using namespace tavo;

// Reports with the opposite polarity to the other byte results: 1 when the
// run failed, 0 when it succeeded or had nothing to run. Hosts rely on it.
extern "C" TAVO_API uint8_t TAVO_CALL TAVONoiseTest(const char* cleanPath, const char* noisePath,
                                                    const char* outputPath, int32_t snr) {
    try {
        cleanRecordPath = textOf(cleanPath);
        clearNoiseEntries();
        addNoiseEntry(textOf(noisePath), static_cast<double>(snr));
        outputRecordPath = textOf(outputPath);
        if (nothingToRun()) return 0;
        return runStressTest() == kRunDone ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

extern "C" TAVO_API void TAVO_CALL TAVONoiseTestExSetSignal(const char* cleanPath) {
    try {
        cleanRecordPath = textOf(cleanPath);
    } catch (...) {
    }
}

extern "C" TAVO_API void TAVO_CALL TAVONoiseTestExAddNoise(const char* noisePath, double snr) {
    try {
        addNoiseEntry(textOf(noisePath), snr);
    } catch (...) {
    }
}

extern "C" TAVO_API void TAVO_CALL TAVONoiseTestExResetNoise(void) {
    clearNoiseEntries();
}

// 1 when the run succeeded or there was nothing to run, 0 when it failed.
extern "C" TAVO_API uint8_t TAVO_CALL TAVONoiseTestExOutput(const char* outputPath) {
    try {
        outputRecordPath = textOf(outputPath);
        if (nothingToRun()) return 1;
        return runStressTest() == kRunDone ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
