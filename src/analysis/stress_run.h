// One run of the noise stress test: scale factors, mixing on the fixed
// schedule, and the output record.
#ifndef TAVO_ANALYSIS_STRESS_RUN_H
#define TAVO_ANALYSIS_STRESS_RUN_H

#include <cstdint>
#include <vector>

#include "analysis/stress_config.h"
#include "analysis/stress_output.h"
#include "record/writer.h"
#include "tavo.h"

namespace tavo {

// Results of a run.
constexpr int32_t kRunDone = 0;
constexpr int32_t kRunCannotOpen = -4;   // an input cannot be opened or used; nothing written
constexpr int32_t kRunCannotWrite = -8;  // an output file cannot be created or written

// The noise is off for the first 300 seconds, then toggles every 120.
constexpr int64_t kQuietSeconds = 300;
constexpr int64_t kToggleSeconds = 120;

// One noise record of a run, opened at the run's start and released at
// its end, with what the run keeps of it.
struct RunNoise {
    OwnedHeader record;
    std::vector<double> scale;        // per clean signal, while the noise is on
    std::vector<double> activeScale;  // per clean signal: 0 or scale
    std::vector<double> lastFrame;    // per noise signal: the frame last mixed, ADC units
};

// The records of one run: the clean record and the noise records in the
// configuration's order. They are released when the run object goes.
struct StressRun {
    OwnedHeader clean;
    std::vector<RunNoise> noises;
};

// Runs the test that config describes (both paths non-empty, at least one
// noise record). Every record it opens is released when it returns.
int32_t runStressTest(const StressConfig& config);

// Fills noise.scale, one factor per clean signal, from the amplitudes of
// both records and the ratio; both records are rewound before and after.
// False when a noise amplitude is 0 or not finite: no factor can reach the
// ratio then.
bool computeNoiseScales(RecordHeader& clean, RunNoise& noise, double snr);

// A record's frames in ADC units, read a block of frames at a time: one
// stream call per block instead of one per frame. Each frame holds the
// values that readAdcFrame gives, in the same order.
class AdcFrameBlocks {
public:
    static constexpr int32_t kBlockFrames = 4096;
    explicit AdcFrameBlocks(RecordHeader& header);
    // The frames at hand, reading the next block when the last one is used
    // up; 0 when the record has ended.
    int32_t available();
    // The next count frames, of those at hand.
    const double* take(int32_t count);
    // Goes back to the record's first frame.
    void restart();

private:
    bool refill();
    RecordHeader* header_;
    std::vector<double> values_;
    int32_t have_ = 0;  // frames in the block
    int32_t next_ = 0;
};

// The frames of a run's records: the clean record's, and each noise
// record's in the run's order; and room for a block of output frames.
struct RunFrames {
    AdcFrameBlocks clean;
    std::vector<AdcFrameBlocks> noise;
    std::vector<int32_t> output;
};

// Mixes and writes count frames of the run's records. False when the clean
// record ends, a noise record cannot deliver a frame even from its start,
// or a write fails.
bool mixSegment(StressRun& run, RunFrames& frames, std::vector<double>& cleanFrame,
                std::vector<int32_t>& outputFrame, const std::vector<int32_t>& continuityOffset, int64_t count,
                Format212Writer& data);

}  // namespace tavo

#endif
