// The demo's steps and its report, in pieces that the stress-test and
// conversion parts fill in.
#ifndef TAVO_CLI_DEMO_H
#define TAVO_CLI_DEMO_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::cli {

struct DemoRecord {
    std::string name;
    std::string what;
    int64_t differences;  // values read back that differ from those written
};

struct StressRun {
    std::string name;
    std::string noises;               // "motion @ 6 dB", ...
    std::vector<double> scales;       // per clean signal, of the first noise
    std::vector<double> measuredSnr;  // per clean signal, in the noise-on segments
    double requestedSnr = 0;
    int64_t clipped = 0;
};

struct Conversion {
    std::string input;
    std::string record;
    std::string summary;
};

struct DemoReport {
    std::vector<DemoRecord> records;
    int normalBeats = 0;
    int ventricularBeats = 0;
    int64_t annotationsRead = 0;
    int64_t annotationDifferences = 0;
    std::vector<double> cleanAmplitudes;
    std::vector<StressRun> stress;
    std::vector<Conversion> conversions;
    std::vector<std::string> plots;
};

// Every step, writing into dir; throws Error.
DemoReport buildDemo(const std::string& dir);
void printDemoReport(const DemoReport& report, const std::string& directory);

void addConversions(const std::string& dir, DemoReport& report);
void printConversionReport(const DemoReport& report);
void addStressTests(const std::string& dir, DemoReport& report);
void printStressReport(const DemoReport& report);

}  // namespace tavo::cli

#endif
