// The demo's steps and its report, in pieces that the stress-test and
// conversion parts fill in.
#ifndef TAVO_CLI_DEMO_H
#define TAVO_CLI_DEMO_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "record.h"
#include "synth/synth.h"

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

// A record read back to its end through the library against the generator
// that made it: `stored` gives, for a signal and a generated value, the
// physical value that the file should hold.
struct ReadBack {
    int64_t frames = 0;
    int64_t differences = 0;  // values read that differ from the stored ones
    double worst = 0;         // the largest distance from a generated value
};
ReadBack readBack(Record& record, synth::FrameSource& source, const std::function<double(int, double)>& stored);

// Every step, writing into dir; throws Error.
DemoReport buildDemo(const std::string& dir);
void printDemoReport(const DemoReport& report, const std::string& directory);

void addConversions(const std::string& dir, DemoReport& report);
void printConversionReport(const DemoReport& report);
void addStressTests(const std::string& dir, DemoReport& report);
void printStressReport(const DemoReport& report);

}  // namespace tavo::cli

#endif
