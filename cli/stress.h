// One stress test run through the library, with the measurements that
// explain it; shared by the nst and demo subcommands.
#ifndef TAVO_CLI_STRESS_H
#define TAVO_CLI_STRESS_H

#include <string>
#include <vector>

#include "measure.h"

namespace tavo::cli {

struct NoiseInput {
    std::string rec;
    double snr;
};

struct NoiseReport {
    std::string rec;
    std::string name;
    double snr;
    Amplitudes amplitudes;
    double factor;                // k
    std::vector<double> scales;   // per clean signal
};

struct StressReport {
    std::string cleanName;
    std::vector<std::string> cleanDescriptions;
    Amplitudes clean;
    std::string cleanAnnotations;
    std::vector<NoiseReport> noises;
    std::string header;           // the output's header file, in its final place
    int frequency = 0;
    int frames = 0;
    std::vector<ScheduleSegment> schedule;
};

// Runs the stress test of clean with the noises into out (dir/name, the
// name at most 15 characters without a dot); the output files appear only
// when the run succeeded. Throws Error.
StressReport runStress(const std::string& clean, const std::vector<NoiseInput>& noises, const std::string& out);

}  // namespace tavo::cli

#endif
