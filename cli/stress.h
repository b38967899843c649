// One stress test run through the library, with the library's report of
// what it measured, scaled, mixed and clipped; shared by the nst and demo
// subcommands.
#ifndef TAVO_CLI_STRESS_H
#define TAVO_CLI_STRESS_H

#include <cstdint>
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
    double factor;                // k: scale x noise amplitude / clean amplitude
    std::vector<double> scales;   // per clean signal
    int restarts = 0;             // times the noise started again from its first frame
};

struct ScheduleSegment {
    double start, end;  // seconds
    bool on;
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
    int outputFormat = 212;
    std::vector<ScheduleSegment> schedule;
    // Output samples held at the limits of the output's format.
    int64_t clipped = 0;
};

// The stress test's schedule of an output of `seconds` as a plot draws it
// where no report of the run is at hand: noise off for the first 300 s,
// then on and off by turns every 120 s.
std::vector<ScheduleSegment> stressSchedule(double seconds);

// Runs the stress test of clean with the noises into out (dir/name, the
// name at most 15 characters without a dot); the output files appear only
// when the run succeeded. Throws Error; warns where the inputs fall short.
// The demo, whose inputs are whole, reports clipping in its own table:
// withWarnings false keeps the warning about it off standard error.
StressReport runStress(const std::string& clean, const std::vector<NoiseInput>& noises, const std::string& out,
                       bool withWarnings = true);

}  // namespace tavo::cli

#endif
