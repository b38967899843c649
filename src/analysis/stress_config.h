// The noise stress test's configuration: the clean record, the output
// record and the noise records with their ratios; what the exports do to
// it; and the opening of a run's records.
#ifndef TAVO_ANALYSIS_STRESS_CONFIG_H
#define TAVO_ANALYSIS_STRESS_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/open_record.h"
#include "tavo.h"

namespace tavo {

// One noise record of the test, as the host named it.
struct NoiseChoice {
    std::string path;  // as the host gave it; opened only by a run
    double snr = 0;    // signal-to-noise ratio, dB
};

// A whole test. The exports keep one between calls; a run reads it and
// changes nothing in it.
struct StressConfig {
    std::string clean;
    std::string output;
    std::vector<NoiseChoice> noises;  // mixed in list order
};

// True when a path is empty or there is no noise record: the exports then
// run nothing.
bool nothingToRun(const StressConfig& config);

// What the five exports do to a configuration, with their result bytes.
// The one-call test replaces the whole configuration with one noise record
// and runs it: 1 when the run failed, 0 when it succeeded or had nothing to
// run. Hosts rely on that polarity.
uint8_t runOneNoiseTest(StressConfig& config, const std::string& clean, const std::string& noise,
                        const std::string& output, int32_t snr);
// Sets the output and runs: 1 when the run succeeded or had nothing to
// run, 0 when it failed.
uint8_t runConfiguredTest(StressConfig& config, const std::string& output);

// The clean record with its signal file open, and its annotation file
// when it has one; null when the header or signal file cannot be opened,
// or the annotation file is there but cannot be opened or read.
OwnedHeader openCleanRecord(const std::string& path);
// A noise record with its signal file open (never its annotations), or null.
OwnedHeader openNoiseRecord(const std::string& path);

// The input files of a record opened from path: header, signal file and,
// for the clean record, the annotation file.
std::vector<std::string> recordFiles(const std::string& path, const RecordHeader& header,
                                     bool withAnnotations);

}  // namespace tavo

#endif
