// One run of the noise stress test: scale factors, mixing on the fixed
// schedule, and the output record, with an account of what the run did.
#ifndef TAVO_ANALYSIS_STRESS_RUN_H
#define TAVO_ANALYSIS_STRESS_RUN_H

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/amplitude.h"
#include "analysis/stress_config.h"
#include "analysis/stress_output.h"
#include "record/writer.h"
#include "tavo.h"

namespace tavo {

// Results of a run.
constexpr int32_t kRunDone = 0;
constexpr int32_t kRunIncomplete = -1;   // a path is empty or there is no noise record; nothing opened
constexpr int32_t kRunCannotOpen = -4;   // an input cannot be opened or used; nothing written
constexpr int32_t kRunCannotWrite = -8;  // an output file cannot be created or written

// The noise is off for the first 300 seconds, then toggles every 120.
constexpr int64_t kQuietSeconds = 300;
constexpr int64_t kToggleSeconds = 120;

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

// One noise record of a run: what the host asked for, the record opened at
// the run's start and released at its end, and all that the run keeps of it.
struct NoiseInput {
    const NoiseChoice* choice = nullptr;  // the host's path and ratio
    OwnedHeader record;
    AmplitudeMeasure amplitudes;      // the noise record's
    std::vector<double> scale;        // per clean signal, while the noise is on
    std::vector<double> activeScale;  // per clean signal: 0 or scale
    std::vector<double> lastFrame;    // per noise signal: the frame last mixed, ADC units
    std::optional<AdcFrameBlocks> frames;
    int32_t restarts = 0;  // times the record started again from its first frame
};

// What a run did, for the report: filled as far as the run got.
struct StressOutcome {
    AmplitudeMeasure clean;  // the clean record's measurement
    int32_t frequency = 0;
    int64_t framesWritten = 0;
    int32_t outputFormat = 0;
    std::vector<int64_t> clipped;  // per clean signal: output samples at the format's limits
    std::vector<TAVOStressSegment> segments;  // the frames written with the noise off and on
};

// The records of one run: the clean record and the noise records in the
// configuration's order. They are released when the run object goes.
struct StressRun {
    OwnedHeader clean;
    std::vector<NoiseInput> noises;
};

// Runs the test that config describes. Every record it opens is released
// when it returns; run keeps what the report needs of the noise records.
// A failure sets the calling thread's reason, naming the file.
int32_t runStressTest(const StressConfig& config, StressRun& run, StressOutcome& outcome);
int32_t runStressTest(const StressConfig& config);

// Fills noise.scale, one factor per clean signal, from the amplitudes of
// both records and the ratio; both records are rewound before and after.
// The clean record's measurement goes to cleanMeasure. False, with the
// reason set, when a noise or clean amplitude is 0 or not finite: no
// factor can reach the ratio then.
bool computeNoiseScales(RecordHeader& clean, NoiseInput& noise, double snr, AmplitudeMeasure& cleanMeasure);

}  // namespace tavo

#endif
