// One run of the noise stress test.
//
// The run streams: it holds a block of frames of every record and three
// arrays of one value per clean signal, whatever the records' lengths.
#include "analysis/stress_run.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "analysis/amplitude.h"
#include "analysis/open_record.h"
#include "analysis/truncation.h"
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

namespace {

// The noise frames at hand, from the record's start again when it has
// ended; 0 when it cannot deliver a frame even then.
int32_t availableNoise(AdcFrameBlocks& frames) {
    int32_t count = frames.available();
    if (count == 0) {
        frames.restart();
        count = frames.available();
    }
    return count;
}

// The sum of every noise record's noise for clean signal i at its active
// scale, with the frames last mixed.
double noiseOf(const StressRun& run, int32_t i) {
    double noise = 0.0;
    for (const RunNoise& source : run.noises) {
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
        for (RunNoise& source : run.noises) source.activeScale[i] = source.scale[i] - source.activeScale[i];
        double noise = noiseOf(run, static_cast<int32_t>(i));
        continuityOffset[i] = truncateToInt32((noise + cleanFrame[i]) - outputFrame[i]);
    }
}

bool isUsableClean(const RecordHeader& clean) { return isReadableRecord(clean) && clean.frequency > 0; }

// Opens and checks every input into run; kRunDone when all can be used.
int32_t openInputs(const StressConfig& config, StressRun& run) {
    run.clean = openCleanRecord(config.clean);
    if (!run.clean || !isUsableClean(*run.clean)) return kRunCannotOpen;
    for (const NoiseSpec& noise : config.noises) {
        run.noises.push_back({openNoiseRecord(noise.path), {}, {}, {}});
        if (!run.noises.back().record || !isReadableRecord(*run.noises.back().record)) return kRunCannotOpen;
    }
    // A noise record that cannot deliver its first frame measures 0, and
    // is refused with the other noise amplitudes of 0.
    for (std::size_t e = 0; e < run.noises.size(); ++e) {
        if (!computeNoiseScales(*run.clean, run.noises[e], config.noises[e].snr)) return kRunCannotOpen;
    }
    return kRunDone;
}

// True when path is one of the run's input files, by file identity, so that
// links and other spellings of a path are caught too.
bool isInputFile(const std::string& path, const StressConfig& config, const StressRun& run) {
    std::vector<std::string> inputs = recordFiles(config.clean, *run.clean, true);
    for (std::size_t e = 0; e < run.noises.size(); ++e) {
        std::vector<std::string> files = recordFiles(config.noises[e].path, *run.noises[e].record, false);
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    return std::any_of(inputs.begin(), inputs.end(), [&](const std::string& input) { return isSameFile(path, input); });
}

}  // namespace

bool computeNoiseScales(RecordHeader& clean, RunNoise& noise, double snr) {
    RecordHeader& record = *noise.record;
    rewind(clean);
    rewind(record);
    const int32_t n = clean.signalCount;
    const int32_t m = record.signalCount;
    noise.scale.assign(n, 0.0);
    std::vector<double> cleanAmplitudes = measureSignalAmplitudes(&clean);
    std::vector<double> noiseAmplitudes = measureSignalAmplitudes(&record);
    double k = std::pow(10.0, snr / -20.0) * std::sqrt(2.0) * 0.25;
    bool reachable = true;
    for (int32_t i = 0; i < n; ++i) {
        double noiseAmplitude = noiseAmplitudes[i % m];
        if (noiseAmplitude == 0 || !std::isfinite(noiseAmplitude)) reachable = false;
        else noise.scale[i] = finiteScale((k * cleanAmplitudes[i]) / noiseAmplitude);
    }
    rewind(clean);
    rewind(record);
    return reachable;
}

namespace {

// One noise record as the frame loop sees it. Strides and indices are 64-bit
// so that the loop's stores of 32-bit output values cannot alias them.
struct NoiseSource {
    const double* activeScale;
    int64_t signals;
    std::vector<int64_t> index;     // per clean signal i: i mod signals
    const double* frames = nullptr;  // the span of frames being mixed
};

// The output value of one clean sample: its noise (0 plus each record's
// noise value times its active scale, in the run's order) and the clean
// value less its baseline, added, less the continuity offset; truncated
// and held to 12 bits.
inline int32_t mixed(double cleanValue, double baseline, double noise, int32_t offset) {
    return outputSample(((cleanValue - baseline) + noise) - offset);
}

// Mixes span frames of clean values with every source's noise into out,
// n values a frame.
void mixSpan(const double* cleanValues, int64_t span, int32_t n, const std::vector<NoiseSource>& sources,
             const double* baseline, const int32_t* offset, int32_t* out) {
    if (sources.size() == 1 && n == 2) {
        // The usual test, two signals and one noise record: every value
        // that the loop needs in a register.
        const NoiseSource& source = sources[0];
        const double* noise = source.frames;
        const int64_t stride = source.signals, first = source.index[0], second = source.index[1];
        const double scale0 = source.activeScale[0], scale1 = source.activeScale[1];
        const double baseline0 = baseline[0], baseline1 = baseline[1];
        const int32_t offset0 = offset[0], offset1 = offset[1];
        for (int64_t k = 0; k < span; ++k, cleanValues += 2, noise += stride, out += 2) {
            out[0] = mixed(cleanValues[0], baseline0, 0.0 + noise[first] * scale0, offset0);
            out[1] = mixed(cleanValues[1], baseline1, 0.0 + noise[second] * scale1, offset1);
        }
        return;
    }
    for (int64_t k = 0; k < span; ++k, cleanValues += n, out += n) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            double noise = 0.0;
            for (const NoiseSource& source : sources) {
                noise += source.frames[k * source.signals + source.index[i]] * source.activeScale[i];
            }
            out[i] = mixed(cleanValues[i], baseline[i], noise, offset[i]);
        }
    }
}

}  // namespace

bool mixSegment(StressRun& run, RunFrames& frames, std::vector<double>& cleanFrame,
                std::vector<int32_t>& outputFrame, const std::vector<int32_t>& continuityOffset, int64_t count,
                Format212Writer& data) {
    // What the noise records and the clean record give to the loop, looked
    // up once per segment: the scales change only between segments.
    const RecordHeader& clean = *run.clean;
    const int32_t n = clean.signalCount;
    std::vector<double> baselines(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) baselines[i] = clean.signals[i].baseline;
    std::vector<NoiseSource> sources;
    for (const RunNoise& noise : run.noises) {
        NoiseSource source{noise.activeScale.data(), noise.record->signalCount, {}};
        for (int32_t i = 0; i < n; ++i) source.index.push_back(i % source.signals);
        sources.push_back(std::move(source));
    }
    std::vector<const double*> lastNoise(sources.size(), nullptr);  // per noise record, the frame last mixed
    std::vector<int32_t>& out = frames.output;
    bool complete = true;
    // Spans of frames that every record has at hand, so that the frame loop
    // needs no reading; a record reads its next block between spans. Each
    // span goes to the output file's writer in one piece.
    for (int64_t done = 0; done < count && complete;) {
        int64_t span = std::min<int64_t>(count - done, frames.clean.available());
        if (span == 0) {
            complete = false;  // the clean record has ended
            break;
        }
        for (std::size_t e = 0; e < sources.size(); ++e) span = std::min<int64_t>(span, availableNoise(frames.noise[e]));
        if (span == 0) {
            complete = false;  // a noise record delivers nothing, even from its start
            break;
        }
        const double* cleanValues = frames.clean.take(static_cast<int32_t>(span));
        for (std::size_t e = 0; e < sources.size(); ++e) sources[e].frames = frames.noise[e].take(static_cast<int32_t>(span));
        mixSpan(cleanValues, span, n, sources, baselines.data(), continuityOffset.data(), out.data());
        // The last frame stays at hand for the next switch: its clean
        // values less their baselines, and its output.
        const std::size_t last = static_cast<std::size_t>(span - 1) * n;
        for (int32_t i = 0; i < n; ++i) cleanFrame[i] = cleanValues[last + i] - baselines[i];
        std::copy(out.begin() + last, out.begin() + last + n, outputFrame.begin());
        for (std::size_t e = 0; e < sources.size(); ++e) lastNoise[e] = sources[e].frames + (span - 1) * sources[e].signals;
        // A failed write ends the segment where it is; the frames it took count as mixed.
        complete = data.writeFrames(out.data(), static_cast<std::size_t>(span), static_cast<std::size_t>(n));
        done += span;
    }
    // The run keeps the noise frames last mixed, for the next switch.
    for (std::size_t e = 0; e < sources.size(); ++e) {
        if (lastNoise[e] != nullptr) {
            std::copy(lastNoise[e], lastNoise[e] + sources[e].signals, run.noises[e].lastFrame.begin());
        }
    }
    return complete;
}

int32_t runStressTest(const StressConfig& config) {
    StressRun run;
    int32_t opened = openInputs(config, run);
    if (opened != kRunDone) return opened;
    RecordHeader& clean = *run.clean;
    const int32_t n = clean.signalCount;
    for (RunNoise& noise : run.noises) {
        noise.activeScale.assign(n, 0.0);
        noise.lastFrame.assign(noise.record->signalCount, 0.0);
    }

    OutputNames names = outputNamesOf(config.output);
    std::vector<std::string> signalLines = outputSignalLines(names.dataFileName, clean);
    if (!isReadableOutput(names, signalLines) || isInputFile(names.dataPath, config, run) ||
        isInputFile(names.headerPath, config, run)) {
        return kRunCannotWrite;
    }

    std::vector<double> cleanFrame(n, 0.0);
    std::vector<int32_t> outputFrame(n, 0);
    std::vector<int32_t> continuityOffset(n, 0);
    // A header that cannot be made still leaves a complete data file, which
    // the host may want; the header is made last, once the frames are known.
    RecordOutput files(names.dataPath, names.headerPath, OnHeaderFailure::keepSignal);
    if (!files.createSignal()) return kRunCannotWrite;
    Format212Writer data(files.signal());
    RunFrames input{AdcFrameBlocks(clean), {}, std::vector<int32_t>(static_cast<std::size_t>(AdcFrameBlocks::kBlockFrames) * n)};
    for (RunNoise& noise : run.noises) input.noise.emplace_back(*noise.record);
    const int64_t f = clean.frequency;
    mixSegment(run, input, cleanFrame, outputFrame, continuityOffset, f * kQuietSeconds, data);
    do {
        toggleNoise(run, cleanFrame, outputFrame, continuityOffset);
    } while (mixSegment(run, input, cleanFrame, outputFrame, continuityOffset, f * kToggleSeconds, data));
    if (!data.finish()) return kRunCannotWrite;
    const std::string headerText = outputHeaderText(names, clean, data.frames(), signalLines);
    if (!files.createHeader() || !files.complete(headerText)) return kRunCannotWrite;
    return kRunDone;
}

}  // namespace tavo
