// Benchmark inputs: records and annotation files written into a private
// temporary directory when a case first needs them.
#ifndef TAVO_BENCH_INPUTS_H
#define TAVO_BENCH_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/records.h"
#include "synth/synth.h"

namespace tavo::bench {

// The shape of a generated record; every signal has one sample per frame.
struct RecordShape {
    int32_t format = 16;
    int32_t signals = 2;
    int32_t frequency = 360;
    int64_t frames = 0;
};

// A record on disk: its header file, its directory and its signal file.
struct RecordFiles {
    RecordShape shape;
    std::string headerPath;
    std::string directory;
    std::string signalPath;
    std::vector<int32_t> baselines;
    std::vector<double> gains;
};

// The directory that holds every generated input and output, removed at
// exit: a fresh one inside TAVO_BENCH_DIR when that is set (make bench
// points it at a memory file system where there is one), else in the
// system's temporary directory.
const test::TempDir& inputDirectory();

// Writes name.hea and name.dat: ECG-like waves with noise, a distinct gain
// and baseline per signal. seed varies the waves between records.
RecordFiles writeRecord(const std::string& name, const RecordShape& shape, uint32_t seed = 1);

// Writes name.atr with count annotations, about one a second at 360 Hz,
// carrying number, subtype, channel, text and time-skip modifiers.
std::string writeAnnotations(const std::string& name, int32_t count);

// The inputs of the amplitude and stress-test cases: a clean 24-hour,
// two-signal, format-212 record with an annotation file, the same record
// cut to its first minute (with the same annotations), and a 30-minute
// noise record without annotations.
struct StressInputs {
    RecordFiles clean;
    RecordFiles shortClean;
    RecordFiles noise;
    std::string annotationPath;  // of the clean record
    std::size_t annotationBytes = 0;
};
const StressInputs& stressInputs();

constexpr double kPi = 3.14159265358979323846;

// Cheap waves for EDF files, so that making a long file takes a moment
// only: up to three signals, in physical units.
class EdfWaves : public synth::FrameSource {
public:
    explicit EdfWaves(int signals) : signals_(signals) {}
    int signalCount() const override { return signals_; }
    void nextFrame(double* values) override;

private:
    int signals_;
    int64_t frame_ = 0;
};

// The size of a file that is read whole into memory; throws when it is
// missing or does not fit.
std::size_t fileBytes(const std::string& path);

// The whole file, read with one call.
void readWhole(const std::string& path, std::vector<unsigned char>& bytes);

}  // namespace tavo::bench

#endif
