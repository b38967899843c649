// The noise stress test's configuration: the clean record, the output
// record and the noise records with their ratios, kept between calls.
#ifndef TAVO_ANALYSIS_STRESS_CONFIG_H
#define TAVO_ANALYSIS_STRESS_CONFIG_H

#include <string>
#include <vector>

#include "tavo.h"

namespace tavo {

// One noise record of the test. Between runs noiseHeader is null; a run
// opens it, sizes and fills the arrays, and releases it before it returns.
struct NoiseEntry {
    std::string noisePath;           // as the host gave it
    double snr = 0;                  // signal-to-noise ratio, dB
    RecordHeader* noiseHeader = nullptr;
    std::vector<double> scale;       // per clean signal, while the noise is on
    std::vector<double> activeScale; // per clean signal: 0 or scale
    std::vector<double> noiseFrame;  // per noise signal: last frame, ADC units
};

extern std::string cleanRecordPath;
extern std::string outputRecordPath;
extern std::vector<NoiseEntry> noiseEntries;

void addNoiseEntry(const std::string& noisePath, double snr);
void clearNoiseEntries();

// The clean record with its signal file open, and its annotation file
// when it has one; null when the header or signal file cannot be opened.
RecordHeader* openCleanRecord(const std::string& path);
// A noise record with its signal file open (never its annotations), or null.
RecordHeader* openNoiseRecord(const std::string& path);

// The input files of a record opened from path: header, signal file and,
// for the clean record, the annotation file.
std::vector<std::string> recordFiles(const std::string& path, const RecordHeader& header,
                                     bool withAnnotations);

}  // namespace tavo

#endif
