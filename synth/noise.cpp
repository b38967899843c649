// Noise generators: baseline wander, muscle artefact and electrode motion.
//
// Each is built from Gaussian white noise shaped by one-pole filters, so a
// generator holds a few numbers of state and streams any length.
#include <algorithm>
#include <cmath>
#include <vector>

#include "synth/synth.h"

namespace tavo::synth {

namespace {

constexpr double kTwoPi = 6.283185307179586476925;

// White noise through two one-pole low-pass filters in a row, scaled so
// that its output has the given deviation in the steady state, and started
// near that state. Two poles keep sample-to-sample steps small.
class SmoothNoise {
public:
    SmoothNoise(double cutoff, int frequency, double deviation, Random& random)
        : alpha_(1.0 - std::exp(-kTwoPi * cutoff / frequency)) {
        // Steady-state variance of the cascade for unit white input:
        // alpha^4 (1 + r) / (1 - r)^3 with r = (1 - alpha)^2.
        double r = (1.0 - alpha_) * (1.0 - alpha_);
        double gain = std::sqrt(alpha_ * alpha_ * alpha_ * alpha_ * (1.0 + r) / ((1.0 - r) * (1.0 - r) * (1.0 - r)));
        input_ = deviation / gain;
        first_ = second_ = random.normal(0, deviation);
    }
    double next(Random& random) {
        first_ += alpha_ * (random.normal(0, input_) - first_);
        second_ += alpha_ * (first_ - second_);
        return second_;
    }

private:
    double alpha_;
    double input_ = 0;
    double first_ = 0;
    double second_ = 0;
};

// One-pole high-pass filter.
class HighPass {
public:
    HighPass(double cutoff, int frequency) : a_(std::exp(-kTwoPi * cutoff / frequency)) {}
    double next(double x) {
        out_ = a_ * (out_ + x - last_);
        last_ = x;
        return out_;
    }

private:
    double a_;
    double out_ = 0;
    double last_ = 0;
};

// Sums of slow sinusoids and a drifting offset, per lead; the two leads
// share a respiratory component.
class BaselineWander : public FrameSource {
public:
    BaselineWander(uint64_t seed, int frequency)
        : random_(seed), frequency_(frequency),
          drift_{SmoothNoise(0.04, frequency, 0.10, random_), SmoothNoise(0.04, frequency, 0.08, random_)} {
        breath_ = {random_.uniform(0.2, 0.3), random_.uniform(0, kTwoPi), random_.uniform(0.08, 0.14)};
        for (auto& lead : tones_) {
            for (Tone& tone : lead) {
                tone = {random_.uniform(0.05, 0.35), random_.uniform(0, kTwoPi), random_.uniform(0.04, 0.12)};
            }
        }
    }
    int signalCount() const override { return 2; }
    void nextFrame(double* values) override {
        double t = static_cast<double>(frame_++) / frequency_;
        double breath = breath_.at(t);
        for (int lead = 0; lead < 2; ++lead) {
            double v = (lead == 0 ? 1.0 : 0.7) * breath + drift_[lead].next(random_);
            for (const Tone& tone : tones_[lead]) v += tone.at(t);
            values[lead] = v;
        }
    }

private:
    struct Tone {
        double frequency, phase, amplitude;
        double at(double t) const { return amplitude * std::sin(kTwoPi * frequency * t + phase); }
    };
    Random random_;
    int frequency_;
    int64_t frame_ = 0;
    SmoothNoise drift_[2];
    Tone breath_{};
    Tone tones_[2][3]{};
};

// Broadband noise above 5 Hz (cut off well below the Nyquist frequency),
// its level following a slowly varying envelope of bursts.
class MuscleArtefact : public FrameSource {
public:
    MuscleArtefact(uint64_t seed, int frequency)
        : random_(seed),
          envelope_(0.25, frequency, 1.0, random_),
          highPass_{HighPass(5.0, frequency), HighPass(5.0, frequency)},
          lowPassAlpha_(1.0 - std::exp(-kTwoPi * std::min(100.0, 0.4 * frequency) / frequency)) {
        // The band-pass filters change the white noise's deviation; measure
        // it once (deterministically) to scale the output to its level.
        double sum = 0;
        const int warmup = 20 * frequency;
        for (int i = 0; i < warmup; ++i) {
            double v = band(0);
            sum += v * v;
        }
        norm_ = 1.0 / std::sqrt(sum / warmup);
    }
    int signalCount() const override { return 2; }
    void nextFrame(double* values) override {
        double e = envelope_.next(random_);
        double level = 0.06 * (0.3 + 0.7 * std::fabs(e));
        for (int lead = 0; lead < 2; ++lead) values[lead] = level * norm_ * band(lead);
    }

private:
    double band(int lead) {
        double h = highPass_[lead].next(random_.normal());
        lowPassed_[lead] += lowPassAlpha_ * (h - lowPassed_[lead]);
        return lowPassed_[lead];
    }
    Random random_;
    SmoothNoise envelope_;
    HighPass highPass_[2];
    double lowPassAlpha_;
    double lowPassed_[2] = {0, 0};
    double norm_ = 1;
};

// A drift of electrode contact plus sudden steps that decay back, at
// random times, seen in both leads with different weights.
class ElectrodeMotion : public FrameSource {
public:
    ElectrodeMotion(uint64_t seed, int frequency)
        : random_(seed), frequency_(frequency),
          drift_{SmoothNoise(0.6, frequency, 0.08, random_), SmoothNoise(0.6, frequency, 0.06, random_)} {}
    int signalCount() const override { return 2; }
    void nextFrame(double* values) override {
        // Steps arrive as a Poisson process, 0.4 a second on average.
        if (random_.uniform() < 0.4 / frequency_) {
            double amplitude = random_.normal(0, 0.45);
            double tau = random_.uniform(0.15, 0.6);
            double weight = random_.uniform(0.4, 0.9);
            steps_.push_back({amplitude, weight * amplitude, std::exp(-1.0 / (tau * frequency_))});
        }
        values[0] = drift_[0].next(random_);
        values[1] = drift_[1].next(random_);
        for (Step& step : steps_) {
            values[0] += step.lead0;
            values[1] += step.lead1;
            step.lead0 *= step.decay;
            step.lead1 *= step.decay;
        }
        // Drop the steps that have decayed to nothing.
        std::size_t kept = 0;
        for (const Step& step : steps_) {
            if (std::fabs(step.lead0) > 1e-4 || std::fabs(step.lead1) > 1e-4) steps_[kept++] = step;
        }
        steps_.resize(kept);
    }

private:
    struct Step {
        double lead0, lead1, decay;
    };
    Random random_;
    int frequency_;
    SmoothNoise drift_[2];
    std::vector<Step> steps_;
};

}  // namespace

std::unique_ptr<FrameSource> makeNoise(NoiseKind kind, uint64_t seed, int frequency) {
    switch (kind) {
        case NoiseKind::BaselineWander: return std::make_unique<BaselineWander>(seed, frequency);
        case NoiseKind::MuscleArtefact: return std::make_unique<MuscleArtefact>(seed, frequency);
        case NoiseKind::ElectrodeMotion: return std::make_unique<ElectrodeMotion>(seed, frequency);
    }
    return nullptr;
}

const char* noiseKindName(NoiseKind kind) {
    switch (kind) {
        case NoiseKind::BaselineWander: return "baseline wander";
        case NoiseKind::MuscleArtefact: return "muscle artefact";
        case NoiseKind::ElectrodeMotion: return "electrode motion";
    }
    return "";
}

}  // namespace tavo::synth
