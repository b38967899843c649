// One run of the noise stress test.
//
// The run streams: it holds a block of frames of every record and three
// arrays of one value per clean signal, whatever the records' lengths.
#include "analysis/stress_run.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "analysis/amplitude.h"
#include "analysis/open_record.h"
#include "analysis/truncation.h"
#include "record/format_driver.h"
#include "record/header.h"

namespace tavo {
namespace {

void rewind(RecordHeader& header) { getFormatDriver(&header)->seekSeconds(&header, 0); }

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
    have_ = getFormatDriver(header_)->readAdc(header_, values_.data(), kBlockFrames);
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

// The sum of every entry's noise for clean signal i at its active scale.
double noiseOf(int32_t i) {
    double noise = 0.0;
    for (const NoiseEntry& entry : noiseEntries) {
        const int32_t m = entry.noiseHeader->signalCount;
        noise += entry.noiseFrame[i % m] * entry.activeScale[i];
    }
    return noise;
}

// Switches every entry's noise on where it was off and off where it was on,
// with offsets that continue the output from its last frame.
void toggleNoise(const std::vector<double>& cleanFrame, const std::vector<int32_t>& outputFrame,
                 std::vector<int32_t>& continuityOffset) {
    for (std::size_t i = 0; i < cleanFrame.size(); ++i) {
        for (NoiseEntry& entry : noiseEntries) entry.activeScale[i] = entry.scale[i] - entry.activeScale[i];
        double noise = noiseOf(static_cast<int32_t>(i));
        continuityOffset[i] = truncateToInt32((noise + cleanFrame[i]) - outputFrame[i]);
    }
}

// The records of a run, released on every path out of it.
class RunRecords {
public:
    RunRecords() = default;
    RunRecords(const RunRecords&) = delete;
    RunRecords& operator=(const RunRecords&) = delete;
    ~RunRecords() {
        for (NoiseEntry& entry : noiseEntries) {
            releaseHeader(entry.noiseHeader);
            entry.noiseHeader = nullptr;
        }
    }
    OwnedHeader clean;
};

bool isUsableClean(const RecordHeader& clean) { return isReadableRecord(clean) && clean.frequency > 0; }


// Opens and checks every input; kRunDone when all can be used.
int32_t openInputs(RunRecords& records) {
    records.clean.reset(openCleanRecord(cleanRecordPath));
    if (!records.clean || !isUsableClean(*records.clean)) return kRunCannotOpen;
    for (NoiseEntry& entry : noiseEntries) {
        entry.noiseHeader = openNoiseRecord(entry.noisePath);
        if (entry.noiseHeader == nullptr || !isReadableRecord(*entry.noiseHeader)) return kRunCannotOpen;
    }
    // A noise record that cannot deliver its first frame measures 0, and
    // is refused with the other noise amplitudes of 0.
    for (NoiseEntry& entry : noiseEntries) {
        if (!computeNoiseScales(*records.clean, entry)) return kRunCannotOpen;
    }
    return kRunDone;
}

// True when path is one of the run's input files, by file identity, so that
// links and other spellings of a path are caught too.
bool isInputFile(const std::string& path, const RecordHeader& clean) {
    std::vector<std::string> inputs = recordFiles(cleanRecordPath, clean, true);
    for (const NoiseEntry& entry : noiseEntries) {
        std::vector<std::string> files = recordFiles(entry.noisePath, *entry.noiseHeader, false);
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    for (const std::string& input : inputs) {
        std::error_code error;
        if (std::filesystem::equivalent(path, input, error) && !error) return true;
    }
    return false;
}

}  // namespace

bool computeNoiseScales(RecordHeader& clean, NoiseEntry& entry) {
    RecordHeader& noise = *entry.noiseHeader;
    rewind(clean);
    rewind(noise);
    const int32_t n = clean.signalCount;
    const int32_t m = noise.signalCount;
    entry.scale.assign(n, 0.0);
    std::vector<double> cleanAmplitudes = measureSignalAmplitudes(&clean);
    std::vector<double> noiseAmplitudes = measureSignalAmplitudes(&noise);
    double k = std::pow(10.0, entry.snr / -20.0) * std::sqrt(2.0) * 0.25;
    bool reachable = true;
    for (int32_t i = 0; i < n; ++i) {
        double noiseAmplitude = noiseAmplitudes[i % m];
        if (noiseAmplitude == 0 || !std::isfinite(noiseAmplitude)) reachable = false;
        else entry.scale[i] = finiteScale((k * cleanAmplitudes[i]) / noiseAmplitude);
    }
    rewind(clean);
    rewind(noise);
    return reachable;
}

namespace {

// One noise entry as the frame loop sees it. Strides and indices are 64-bit
// so that the loop's stores of 32-bit output values cannot alias them.
struct NoiseSource {
    const double* activeScale;
    int64_t signals;
    std::vector<int64_t> index;     // per clean signal i: i mod signals
    const double* frames = nullptr;  // the run of frames being mixed
};

// Mixes run frames of clean values with every source's noise and writes
// them; false when a write fails. Leaves the last frame in cleanFrame and
// outputFrame.
bool mixRun(const double* cleanValues, int64_t run, std::vector<NoiseSource>& sources,
            const std::vector<double>& baselines, std::vector<double>& cleanFrame, std::vector<int32_t>& outputFrame,
            const std::vector<int32_t>& continuityOffset, Format212Writer& data) {
    const std::size_t n = cleanFrame.size();
    double* clean = cleanFrame.data();
    int32_t* output = outputFrame.data();
    const int32_t* offset = continuityOffset.data();
    const double* baseline = baselines.data();
    if (sources.size() == 1) {
        // The usual test, one noise record: its values in locals.
        const double* noiseValues = sources[0].frames;
        const int64_t stride = sources[0].signals;
        const int64_t* index = sources[0].index.data();
        const double* scale = sources[0].activeScale;
        for (int64_t k = 0; k < run; ++k, cleanValues += n, noiseValues += stride) {
            for (std::size_t i = 0; i < n; ++i) {
                double noise = 0.0 + noiseValues[index[i]] * scale[i];
                clean[i] = cleanValues[i] - baseline[i];
                output[i] = outputSample((clean[i] + noise) - offset[i]);
            }
            if (!data.writeFrame(outputFrame)) return false;
        }
        return true;
    }
    for (int64_t k = 0; k < run; ++k, cleanValues += n) {
        for (std::size_t i = 0; i < n; ++i) {
            double noise = 0.0;
            for (const NoiseSource& source : sources) {
                noise += source.frames[k * source.signals + source.index[i]] * source.activeScale[i];
            }
            clean[i] = cleanValues[i] - baseline[i];
            output[i] = outputSample((clean[i] + noise) - offset[i]);
        }
        if (!data.writeFrame(outputFrame)) return false;
    }
    return true;
}

}  // namespace

bool mixSegment(RunFrames& frames, const RecordHeader& clean, std::vector<double>& cleanFrame,
                std::vector<int32_t>& outputFrame, const std::vector<int32_t>& continuityOffset, int64_t count,
                Format212Writer& data) {
    // What the entries and the clean record give to the loop, looked up
    // once per segment: the scales change only between segments.
    const int32_t n = clean.signalCount;
    std::vector<double> baselines(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) baselines[i] = clean.signals[i].baseline;
    std::vector<NoiseSource> sources;
    for (const NoiseEntry& entry : noiseEntries) {
        NoiseSource source{entry.activeScale.data(), entry.noiseHeader->signalCount, {}};
        for (int32_t i = 0; i < n; ++i) source.index.push_back(i % source.signals);
        sources.push_back(std::move(source));
    }
    std::vector<const double*> lastNoise(sources.size(), nullptr);  // per entry, the frame last mixed
    bool complete = true;
    // Runs of frames that every record has at hand, so that the frame loop
    // needs no reading; a record reads its next block between runs.
    for (int64_t done = 0; done < count && complete;) {
        int64_t run = std::min<int64_t>(count - done, frames.clean.available());
        if (run == 0) {
            complete = false;  // the clean record has ended
            break;
        }
        for (std::size_t e = 0; e < sources.size(); ++e) run = std::min<int64_t>(run, availableNoise(frames.noise[e]));
        if (run == 0) {
            complete = false;  // a noise record delivers nothing, even from its start
            break;
        }
        const double* cleanValues = frames.clean.take(static_cast<int32_t>(run));
        for (std::size_t e = 0; e < sources.size(); ++e) sources[e].frames = frames.noise[e].take(static_cast<int32_t>(run));
        complete = mixRun(cleanValues, run, sources, baselines, cleanFrame, outputFrame, continuityOffset, data);
        // A failed write ends the run where it is; the frames it took count as mixed.
        for (std::size_t e = 0; e < sources.size(); ++e) lastNoise[e] = sources[e].frames + (run - 1) * sources[e].signals;
        done += run;
    }
    // The entries keep the noise frames last read, for the next switch.
    for (std::size_t e = 0; e < sources.size(); ++e) {
        if (lastNoise[e] != nullptr) {
            std::copy(lastNoise[e], lastNoise[e] + sources[e].signals, noiseEntries[e].noiseFrame.begin());
        }
    }
    return complete;
}

int32_t runStressTest() {
    RunRecords records;
    int32_t opened = openInputs(records);
    if (opened != kRunDone) return opened;
    RecordHeader& clean = *records.clean;
    const int32_t n = clean.signalCount;
    for (NoiseEntry& entry : noiseEntries) {
        entry.activeScale.assign(n, 0.0);
        entry.noiseFrame.assign(entry.noiseHeader->signalCount, 0.0);
    }

    OutputNames names = outputNamesOf(outputRecordPath);
    std::vector<std::string> signalLines = outputSignalLines(names.dataFileName, clean);
    if (!isReadableOutput(names, signalLines) || isInputFile(names.dataPath, clean) ||
        isInputFile(names.headerPath, clean)) {
        return kRunCannotWrite;
    }

    std::vector<double> cleanFrame(n, 0.0);
    std::vector<int32_t> outputFrame(n, 0);
    std::vector<int32_t> continuityOffset(n, 0);
    Format212Writer data;
    if (!data.create(names.dataPath)) return kRunCannotWrite;
    RunFrames input{AdcFrameBlocks(clean), {}};
    for (NoiseEntry& entry : noiseEntries) input.noise.emplace_back(*entry.noiseHeader);
    const int64_t f = clean.frequency;
    mixSegment(input, clean, cleanFrame, outputFrame, continuityOffset, f * kQuietSeconds, data);
    do {
        toggleNoise(cleanFrame, outputFrame, continuityOffset);
    } while (mixSegment(input, clean, cleanFrame, outputFrame, continuityOffset, f * kToggleSeconds, data));
    const int64_t frames = data.frames();
    if (!data.finish()) return kRunCannotWrite;
    if (!writeOutputHeader(names, clean, frames, signalLines)) return kRunCannotWrite;
    return kRunDone;
}

}  // namespace tavo
