// One run of the noise stress test.
//
// The run streams: it holds a block of frames of every record and three
// arrays of one value per clean signal, whatever the records' lengths.
#include "analysis/stress_run.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "analysis/open_record.h"
#include "analysis/truncation.h"
#include "record/failure.h"
#include "record/format_driver.h"
#include "record/header.h"
#include "record/writer.h"

namespace tavo {
namespace {

void rewind(RecordHeader& header) { seekSeconds(*getFormatDriver(&header), &header, 0); }

// An absurd ratio can overflow a factor: an infinite one is held at the
// largest finite factor, one that is not a number (an infinite factor of a
// zero amplitude) gives no noise.
double finiteScale(double scale) {
    if (std::isnan(scale)) return 0;
    return std::max(-DBL_MAX, std::min(DBL_MAX, scale));
}

// An amplitude that no ratio can be reached from: a factor from it would
// be infinite (a noise amplitude) or give no noise at all (a clean one).
bool isUnusableAmplitude(double amplitude) { return amplitude == 0 || !std::isfinite(amplitude); }

}  // namespace

AdcFrameBlocks::AdcFrameBlocks(RecordHeader& header)
    : header_(&header), values_(static_cast<std::size_t>(kBlockFrames) * header.signalCount) {}

int32_t AdcFrameBlocks::available() {
    if (next_ == have_ && !refill()) return 0;
    return have_ - next_;
}

const double* AdcFrameBlocks::take(int32_t count) {
    const double* frames = values_.data() + static_cast<std::size_t>(next_) * header_->signalCount;
    next_ += count;
    return frames;
}

void AdcFrameBlocks::restart() {
    rewind(*header_);
    have_ = next_ = 0;
}

bool AdcFrameBlocks::refill() {
    next_ = 0;
    have_ = getFormatDriver(header_)->readExactMeans(header_, values_.data(), kBlockFrames);
    if (have_ <= 0) {
        have_ = 0;
        return false;
    }
    return true;
}

bool computeNoiseScales(RecordHeader& clean, NoiseInput& noise, double snr, AmplitudeMeasure& cleanMeasure) {
    RecordHeader& record = *noise.record;
    rewind(clean);
    rewind(record);
    const int32_t n = clean.signalCount;
    const int32_t m = record.signalCount;
    noise.scale.assign(n, 0.0);
    cleanMeasure = measureAmplitudes(&clean);
    noise.amplitudes = measureAmplitudes(&record);
    const std::vector<double>& cleanAmplitudes = cleanMeasure.amplitudes;
    const std::vector<double>& noiseAmplitudes = noise.amplitudes.amplitudes;
    double k = std::pow(10.0, snr / -20.0) * std::sqrt(2.0) * 0.25;
    bool reachable = true;
    for (int32_t i = 0; i < n && reachable; ++i) {
        const double noiseAmplitude = noiseAmplitudes[i % m];
        if (isUnusableAmplitude(noiseAmplitude)) {
            setFailure(noise.choice->path, "noise signal " + std::to_string(i % m) +
                                             " measures an amplitude of 0; no ratio can be reached");
            reachable = false;
        } else if (isUnusableAmplitude(cleanAmplitudes[i])) {
            setFailure(recordNameOf(clean), "clean signal " + std::to_string(i) +
                                                " measures an amplitude of 0 (no measured beat, or a flat or "
                                                "short record); no ratio can be reached");
            reachable = false;
        } else {
            noise.scale[i] = finiteScale((k * cleanAmplitudes[i]) / noiseAmplitude);
        }
    }
    rewind(clean);
    rewind(record);
    return reachable;
}

namespace {

// The noise frames at hand, from the record's start again when it has
// ended; 0 when it cannot deliver a frame even then.
int32_t availableNoise(NoiseInput& noise) {
    int32_t count = noise.frames->available();
    if (count == 0) {
        noise.frames->restart();
        count = noise.frames->available();
        if (count > 0) ++noise.restarts;
    }
    return count;
}

// The sum of every noise record's noise for clean signal i at its active
// scale, with the frames last mixed.
double noiseOf(const StressRun& run, int32_t i) {
    double noise = 0.0;
    for (const NoiseInput& source : run.noises) {
        const int32_t m = source.record->signalCount;
        noise += source.lastFrame[i % m] * source.activeScale[i];
    }
    return noise;
}

// Switches every noise record on where it was off and off where it was on,
// with offsets that continue the output from its last frame.
void toggleNoise(StressRun& run, const std::vector<double>& cleanFrame, const std::vector<int32_t>& outputFrame,
                 std::vector<int32_t>& continuityOffset) {
    for (std::size_t i = 0; i < cleanFrame.size(); ++i) {
        for (NoiseInput& source : run.noises) source.activeScale[i] = source.scale[i] - source.activeScale[i];
        double noise = noiseOf(run, static_cast<int32_t>(i));
        continuityOffset[i] = truncateToInt32((noise + cleanFrame[i]) - outputFrame[i]);
    }
}

// A record that the run can read, with the reason set when it is not.
bool checkInput(const OwnedHeader& header, const std::string& path) {
    return header && checkReadableRecord(*header, path);
}

// Opens and checks every input into run; kRunDone when all can be used.
int32_t openInputs(const StressConfig& config, StressRun& run, StressOutcome& outcome) {
    if (config.clean.empty() || config.output.empty() || config.noises.empty()) {
        setFailure(config.clean.empty()    ? "the clean record's path is empty"
                   : config.output.empty() ? "the output record's path is empty"
                                           : "there is no noise record");
        return kRunIncomplete;
    }
    for (const NoiseChoice& noise : config.noises) {
        if (noise.path.empty()) {
            setFailure("a noise record's path is empty");
            return kRunIncomplete;
        }
    }
    run.clean = openCleanRecord(config.clean);
    if (!checkInput(run.clean, config.clean)) return kRunCannotOpen;
    if (run.clean->frequency <= 0) {
        setFailure(config.clean, "a frequency of " + std::to_string(run.clean->frequency) + " cannot be mixed");
        return kRunCannotOpen;
    }
    for (const NoiseChoice& choice : config.noises) {
        run.noises.emplace_back();
        NoiseInput& noise = run.noises.back();
        noise.choice = &choice;
        noise.record = openNoiseRecord(choice.path);
        if (!checkInput(noise.record, choice.path)) return kRunCannotOpen;
    }
    // A noise record that cannot deliver its first frame measures 0, and
    // is refused with the other noise amplitudes of 0.
    for (NoiseInput& noise : run.noises) {
        if (!computeNoiseScales(*run.clean, noise, noise.choice->snr, outcome.clean)) return kRunCannotOpen;
    }
    return kRunDone;
}

// True when path is one of the run's input files, by file identity, so that
// links and other spellings of a path are caught too.
bool isInputFile(const std::string& path, const StressConfig& config, const StressRun& run) {
    std::vector<std::string> inputs = recordFiles(config.clean, *run.clean, true);
    for (const NoiseInput& noise : run.noises) {
        std::vector<std::string> files = recordFiles(noise.choice->path, *noise.record, false);
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    return std::any_of(inputs.begin(), inputs.end(), [&](const std::string& input) { return isSameFile(path, input); });
}

// One noise record as the frame loop sees it. Strides and indices are 64-bit
// so that the loop's stores of 32-bit output values cannot alias them.
struct NoiseSource {
    const double* activeScale;
    int64_t signals;
    std::vector<int64_t> index;     // per clean signal i: i mod signals
    const double* frames = nullptr;  // the span of frames being mixed
    const double* last = nullptr;    // the frame last mixed
};

// The output value of one clean sample: its noise (0 plus each record's
// noise value times its active scale, in the run's order) and the clean
// value less its level, added, less the continuity offset; truncated and
// held to the output format's limits.
inline int32_t mixed(double cleanValue, double level, double noise, int32_t offset, double limit) {
    return outputSample(((cleanValue - level) + noise) - offset, limit);
}

// Mixes span frames of clean values with every source's noise into out,
// n values a frame.
void mixSpan(const double* cleanValues, int64_t span, int32_t n, const std::vector<NoiseSource>& sources,
             const double* level, const int32_t* offset, double limit, int32_t* out) {
    if (sources.size() == 1 && n == 2) {
        // The usual test, two signals and one noise record: every value
        // that the loop needs in a register.
        const NoiseSource& source = sources[0];
        const double* noise = source.frames;
        const int64_t stride = source.signals, first = source.index[0], second = source.index[1];
        const double scale0 = source.activeScale[0], scale1 = source.activeScale[1];
        const double level0 = level[0], level1 = level[1];
        const int32_t offset0 = offset[0], offset1 = offset[1];
        for (int64_t k = 0; k < span; ++k, cleanValues += 2, noise += stride, out += 2) {
            out[0] = mixed(cleanValues[0], level0, 0.0 + noise[first] * scale0, offset0, limit);
            out[1] = mixed(cleanValues[1], level1, 0.0 + noise[second] * scale1, offset1, limit);
        }
        return;
    }
    for (int64_t k = 0; k < span; ++k, cleanValues += n, out += n) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            double noise = 0.0;
            for (const NoiseSource& source : sources) {
                noise += source.frames[k * source.signals + source.index[i]] * source.activeScale[i];
            }
            out[i] = mixed(cleanValues[i], level[i], noise, offset[i], limit);
        }
    }
}

// Adds the samples of count frames of out that lie at +-limit to clipped,
// per signal.
void countClipped(const int32_t* out, int64_t count, int32_t n, int32_t limit, std::vector<int64_t>& clipped) {
    for (int32_t i = 0; i < n; ++i) {
        int64_t held = 0;
        for (int64_t k = 0; k < count; ++k) {
            const int32_t value = out[k * n + i];
            held += (value == limit) | (value == -limit);
        }
        clipped[i] += held;
    }
}

// The mixing of a run: the clean record's frames, the values of its last
// frame and the offsets at hand for the next switch, and the output.
class Mixer {
public:
    Mixer(StressRun& run, OutputSignal& data, int32_t format, StressOutcome& outcome)
        : run_(run), data_(data), outcome_(outcome), clean_(*run.clean), n_(run.clean->signalCount),
          limit_(outputLimitOf(format)), levels_(n_, 0.0), cleanFrame_(n_, 0.0), outputFrame_(n_, 0),
          offset_(n_, 0), block_(static_cast<std::size_t>(AdcFrameBlocks::kBlockFrames) * n_) {
        // Format 212 holds the clean values less their baselines, format 16
        // the values themselves with the baselines in the header.
        if (format == 212) {
            for (int32_t i = 0; i < n_; ++i) levels_[i] = run.clean->signals[i].baseline;
        }
        outcome.clipped.assign(n_, 0);
        for (NoiseInput& noise : run.noises) {
            noise.activeScale.assign(n_, 0.0);
            noise.lastFrame.assign(noise.record->signalCount, 0.0);
            noise.frames.emplace(*noise.record);
        }
    }

    // Mixes and writes count frames: the segment of the schedule with the
    // noise on or off. False when the clean record ends, a noise record
    // cannot deliver a frame even from its start, or a write fails.
    bool segment(int64_t count, bool noiseOn) {
        const int64_t start = data_.frames();
        const bool complete = mix(count);
        const int64_t end = data_.frames();
        if (end > start) outcome_.segments.push_back({clampToInt32(start), clampToInt32(end), noiseOn ? 1 : 0});
        return complete;
    }

    void toggle() { toggleNoise(run_, cleanFrame_, outputFrame_, offset_); }

private:
    static int32_t clampToInt32(int64_t value) {
        return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
    }

    bool mix(int64_t count) {
        // What the noise records give to the loop, looked up once per
        // segment: the scales change only between segments.
        std::vector<NoiseSource> sources;
        for (const NoiseInput& noise : run_.noises) {
            NoiseSource source{noise.activeScale.data(), noise.record->signalCount, {}};
            for (int32_t i = 0; i < n_; ++i) source.index.push_back(i % source.signals);
            sources.push_back(std::move(source));
        }
        bool complete = true;
        // Spans of frames that every record has at hand, so that the frame
        // loop needs no reading; a record reads its next block between
        // spans. Each span goes to the output file's writer in one piece.
        for (int64_t done = 0; done < count && complete;) {
            int64_t span = std::min<int64_t>(count - done, clean_.available());
            if (span == 0) {
                complete = false;  // the clean record has ended
                break;
            }
            for (NoiseInput& noise : run_.noises) span = std::min<int64_t>(span, availableNoise(noise));
            if (span == 0) {
                complete = false;  // a noise record delivers nothing, even from its start
                break;
            }
            const double* cleanValues = clean_.take(static_cast<int32_t>(span));
            for (std::size_t e = 0; e < sources.size(); ++e) {
                sources[e].frames = run_.noises[e].frames->take(static_cast<int32_t>(span));
            }
            mixSpan(cleanValues, span, n_, sources, levels_.data(), offset_.data(), limit_, block_.data());
            countClipped(block_.data(), span, n_, static_cast<int32_t>(limit_), outcome_.clipped);
            // The last frame stays at hand for the next switch: its clean
            // values less their levels, and its output.
            const std::size_t last = static_cast<std::size_t>(span - 1) * n_;
            for (int32_t i = 0; i < n_; ++i) cleanFrame_[i] = cleanValues[last + i] - levels_[i];
            std::copy(block_.begin() + last, block_.begin() + last + n_, outputFrame_.begin());
            for (NoiseSource& source : sources) source.last = source.frames + (span - 1) * source.signals;
            // A failed write ends the segment where it is; the frames it took count as mixed.
            complete = data_.writeFrames(block_.data(), static_cast<std::size_t>(span), static_cast<std::size_t>(n_));
            done += span;
        }
        // The run keeps the noise frames last mixed, for the next switch.
        for (std::size_t e = 0; e < sources.size(); ++e) {
            if (const double* last = sources[e].last) {
                std::copy(last, last + sources[e].signals, run_.noises[e].lastFrame.begin());
            }
        }
        return complete;
    }

    StressRun& run_;
    OutputSignal& data_;
    StressOutcome& outcome_;
    AdcFrameBlocks clean_;
    const int32_t n_;
    const double limit_;
    std::vector<double> levels_;
    std::vector<double> cleanFrame_;
    std::vector<int32_t> outputFrame_;
    std::vector<int32_t> offset_;
    std::vector<int32_t> block_;
};

}  // namespace

int32_t runStressTest(const StressConfig& config, StressRun& run, StressOutcome& outcome) {
    int32_t opened = openInputs(config, run, outcome);
    if (opened != kRunDone) return opened;
    RecordHeader& clean = *run.clean;
    outcome.frequency = clean.frequency;
    const int32_t format = outputFormatOf(clean);
    outcome.outputFormat = format;

    OutputNames names = outputNamesOf(config.output);
    std::vector<std::string> signalLines = outputSignalLines(names.dataFileName, clean, format);
    if (!isReadableOutput(names, signalLines)) {
        setFailure(config.output, "the output record's name cannot be read back from its header");
        return kRunCannotWrite;
    }
    for (const std::string* path : {&names.dataPath, &names.headerPath}) {
        if (isInputFile(*path, config, run)) {
            setFailure(*path, "the output file is one of the run's input files");
            return kRunCannotWrite;
        }
    }

    // A header that cannot be made still leaves a complete data file, which
    // the host may want; the header is made last, once the frames are known.
    RecordOutput files(names.dataPath, names.headerPath, OnHeaderFailure::keepSignal);
    if (!files.createSignal()) {
        setFailureIfNone(names.dataPath + ": the output signal file cannot be created");
        return kRunCannotWrite;
    }
    OutputSignal data(files.signal(), format);
    Mixer mixer(run, data, format, outcome);
    const int64_t f = clean.frequency;
    bool noiseOn = false;
    mixer.segment(f * kQuietSeconds, noiseOn);
    do {
        mixer.toggle();
        noiseOn = !noiseOn;
    } while (mixer.segment(f * kToggleSeconds, noiseOn));
    outcome.framesWritten = data.frames();
    if (!data.finish()) {
        setFailureIfNone(names.dataPath + ": the output signal file cannot be written");
        return kRunCannotWrite;
    }
    const std::string headerText = outputHeaderText(names, clean, data.frames(), signalLines);
    if (!files.createHeader()) {
        setFailureIfNone(names.headerPath + ": the output header file cannot be created");
        return kRunCannotWrite;
    }
    if (!files.complete(headerText)) {
        setFailureIfNone(names.headerPath + ": the output header file cannot be written");
        return kRunCannotWrite;
    }
    return kRunDone;
}

int32_t runStressTest(const StressConfig& config) {
    StressRun run;
    StressOutcome outcome;
    return runStressTest(config, run, outcome);
}

}  // namespace tavo
