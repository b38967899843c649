#include "stress.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "output.h"
#include "staging.h"

namespace tavo::cli {

namespace {

// A value truncated toward zero to 32 bits, saturating, as the stress test
// computes its continuity offsets.
int32_t truncated(double value) {
    if (std::isnan(value)) return 0;
    if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// A record's frames in ADC units (the samples behind the physical values) as the
// stress test reads them: to the end of the signal file, whatever the
// header declares.
class AdcFrames {
public:
    explicit AdcFrames(Record& record) : record_(&record), n_(record.signalCount()) { rewind(); }
    int signals() const { return n_; }
    // The next frame, or null at the end of the signal file.
    const double* next() {
        if (index_ == count_) refill();
        return index_ < count_ ? &block_[static_cast<std::size_t>(index_++) * n_] : nullptr;
    }
    void rewind() {
        TAVOSeek(record_->header(), 0);
        count_ = index_ = 0;
    }

private:
    void refill() {
        constexpr int32_t kBlock = 4096;
        block_.resize(static_cast<std::size_t>(kBlock) * n_);
        count_ = TAVONextSample(record_->header(), block_.data(), kBlock);
        index_ = 0;
        // Each value is the mean of the signal's samples in the frame: the
        // sum of those integers, over their count.
        const SignalSpec* signalSpecs = record_->header()->signals;
        for (int32_t f = 0; f < count_; ++f) {
            for (int s = 0; s < n_; ++s) {
                double& v = block_[static_cast<std::size_t>(f) * n_ + s];
                double count = signalSpecs[s].samplesPerFrame;
                v = static_cast<double>(std::llround((signalSpecs[s].gain * v + signalSpecs[s].baseline) * count)) / count;
            }
        }
    }
    Record* record_;
    int n_;
    std::vector<double> block_;
    int32_t count_ = 0, index_ = 0;
};

// The stress test's output values computed again, as the library mixes
// them, to count those that it clips at the limit of 12 bits.
int64_t countClipped(Record& clean, std::vector<Record>& noises, const std::vector<NoiseReport>& reports) {
    const int n = clean.signalCount();
    AdcFrames cleanFrames(clean);
    std::vector<AdcFrames> noiseFrames;
    for (Record& noise : noises) noiseFrames.emplace_back(noise);
    const std::size_t entries = noises.size();
    std::vector<std::vector<double>> active(entries, std::vector<double>(n, 0.0)), noiseFrame(entries);
    for (std::size_t e = 0; e < entries; ++e) noiseFrame[e].assign(noiseFrames[e].signals(), 0.0);
    std::vector<double> cleanFrame(n, 0.0);
    std::vector<int32_t> output(n, 0), offset(n, 0);
    auto noiseOf = [&](int i) {
        double noise = 0.0;
        for (std::size_t e = 0; e < entries; ++e) noise += noiseFrame[e][i % noiseFrames[e].signals()] * active[e][i];
        return noise;
    };
    int64_t clipped = 0;
    auto segment = [&](int64_t frames) {
        for (int64_t k = 0; k < frames; ++k) {
            const double* c = cleanFrames.next();
            if (c == nullptr) return false;
            for (std::size_t e = 0; e < entries; ++e) {
                const double* v = noiseFrames[e].next();
                if (v == nullptr) {
                    noiseFrames[e].rewind();
                    v = noiseFrames[e].next();
                    if (v == nullptr) return false;
                }
                noiseFrame[e].assign(v, v + noiseFrames[e].signals());
            }
            for (int i = 0; i < n; ++i) {
                double noise = noiseOf(i);
                cleanFrame[i] = c[i] - clean.header()->signals[i].baseline;
                int32_t value = truncated((cleanFrame[i] + noise) - offset[i]);
                output[i] = std::clamp(value, -kStressOutputLimit, kStressOutputLimit);
                clipped += output[i] != value;
            }
        }
        return true;
    };
    const int64_t f = clean.frequency();
    segment(f * 300);
    do {
        for (int i = 0; i < n; ++i) {
            for (std::size_t e = 0; e < entries; ++e) active[e][i] = reports[e].scales[i] - active[e][i];
            offset[i] = truncated((noiseOf(i) + cleanFrame[i]) - output[i]);
        }
    } while (segment(f * 120));
    clean.seekFrame(0);
    for (Record& noise : noises) noise.seekFrame(0);
    return clipped;
}

}  // namespace

StressReport runStress(const std::string& cleanRec, const std::vector<NoiseInput>& noiseInputs, const std::string& out,
                       bool withWarnings) {
    if (noiseInputs.empty()) throw UsageError("the stress test needs at least one noise record (--noise)");
    std::string name = fileNameOf(out);
    checkOutputRecordName(name, out);
    std::string directory = directoryOf(out);
    requireDirectory(directory, "directory", out);

    StressReport report;
    std::vector<std::string> inputs;
    Record clean(cleanRec);
    report.cleanName = clean.name();
    report.cleanAnnotations = clean.annotationPath();
    for (int s = 0; s < clean.signalCount(); ++s) report.cleanDescriptions.push_back(clean.description(s));
    report.clean = measureAmplitudes(clean, "the clean record", ", and the noise scales with them");
    inputs = clean.files();

    std::vector<Record> noises;
    for (const NoiseInput& input : noiseInputs) {
        noises.emplace_back(input.rec, kWithoutAnnotations);
        Record& noise = noises.back();
        std::string role = "noise record " + noise.name();
        NoiseReport n{input.rec, noise.name(), input.snr,
                      measureAmplitudes(noise, role, ", and the noise scale that many times larger"), noiseFactor(input.snr), {}};
        refuseZeroAmplitude(noise.paths().header, n.amplitudes.values, report.clean.values.size());
        n.scales = noiseScales(report.clean, n.amplitudes, input.snr);
        if (noise.fileFrames() < clean.fileFrames()) {
            warn(noise.signalPath() + format(": %s holds %lld frames, fewer than the clean record's %lld; the stress test "
                                             "starts it again from its first frame as often as needed",
                                             role.c_str(), static_cast<long long>(noise.fileFrames()),
                                             static_cast<long long>(clean.fileFrames())));
        }
        if (noise.frequency() != clean.frequency()) {
            warn(noise.paths().header + format(": %s is at %d Hz, the clean record at %d Hz; the stress test mixes it "
                                               "frame by frame, at the clean record's pace",
                                               role.c_str(), noise.frequency(), clean.frequency()));
        }
        std::vector<std::string> files = noise.files();
        inputs.insert(inputs.end(), files.begin(), files.end());
        report.noises.push_back(std::move(n));
    }

    Staging staging(directory);
    for (const char* extension : {".hea", ".dat"}) refuseInput(staging.destination(name + extension), inputs);
    TAVONoiseTestExSetSignal(clean.paths().header.c_str());
    TAVONoiseTestExResetNoise();
    for (std::size_t i = 0; i < noises.size(); ++i) {
        TAVONoiseTestExAddNoise(noises[i].paths().header.c_str(), noiseInputs[i].snr);
    }
    std::string staged = staging.file(name);
    uint8_t done = TAVONoiseTestExOutput(staged.c_str());
    TAVONoiseTestExResetNoise();
    if (!done) throw Error(out + ": the stress test failed (a record could not be read or the output not written)");
    {
        Record output(staged, kWritten);
        report.frequency = output.frequency();
        report.frames = output.sampleCount();
        report.schedule = stressSchedule(output.duration());
    }
    report.clipped = countClipped(clean, noises, report.noises);
    if (report.clipped > 0 && withWarnings) {
        warn(out + format(": %lld output samples were clipped at the 12-bit limit (-2047 to 2047 ADC units) of the "
                          "stress test's output; a higher --snr adds less noise",
                          static_cast<long long>(report.clipped)));
    }
    staging.commit(inputs);
    report.header = staging.destination(name + ".hea");
    return report;
}

}  // namespace tavo::cli
