// The clean ECG generator: Gaussian P-QRS-T waves on a variable beat schedule.
#include <algorithm>
#include <cmath>

#include "synth/synth.h"

namespace tavo::synth {

namespace {

using Wave = EcgGenerator::Wave;
using Shape = EcgGenerator::Shape;

constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kBreathSeconds = 4.0;  // respiratory period
constexpr double kReachBefore = 0.40;   // a beat's waves start this long before R
constexpr double kReachAfter = 0.65;    // and end this long after it

// Templates at a heart rate of 72 (RR 0.833 s), per lead: P, Q, R, S, T.
constexpr Wave kNormal[2][5] = {
    {{0.12, -0.20, 0.025}, {-0.12, -0.030, 0.009}, {1.20, 0.0, 0.010},
     {-0.30, 0.030, 0.010}, {0.32, 0.26, 0.045}},
    {{0.06, -0.20, 0.025}, {-0.04, -0.030, 0.009}, {0.40, -0.004, 0.009},
     {-0.85, 0.022, 0.013}, {0.18, 0.26, 0.050}},
};
// A ventricular beat: no P wave, a wide QRS and a T wave opposed to it.
constexpr Wave kVentricular[2][5] = {
    {{0.0, -0.20, 0.025}, {-0.20, -0.050, 0.020}, {1.60, 0.0, 0.028},
     {-0.60, 0.070, 0.030}, {-0.55, 0.30, 0.070}},
    {{0.0, -0.20, 0.025}, {0.10, -0.050, 0.020}, {1.10, 0.010, 0.030},
     {-0.20, 0.080, 0.030}, {-0.40, 0.30, 0.070}},
};

Shape makeShape(BeatKind kind, double rr, double breath, Random& random) {
    const auto& base = kind == BeatKind::Normal ? kNormal : kVentricular;
    double beatScale = random.normal(1.0, 0.04) * (1.0 + 0.05 * breath);
    // The T wave moves with the interval (QT shortens as the rate rises).
    double qtStretch = std::sqrt(std::clamp(rr, 0.35, 2.0) / 0.833);
    Shape shape{};
    for (int lead = 0; lead < 2; ++lead) {
        for (int w = 0; w < 5; ++w) {
            Wave wave = base[lead][w];
            wave.amplitude *= beatScale * random.normal(1.0, 0.03);
            if (w == 4) wave.center *= qtStretch;
            wave.width *= random.normal(1.0, 0.02);
            shape.waves[lead][w] = wave;
        }
    }
    return shape;
}

}  // namespace

EcgGenerator::EcgGenerator(const EcgOptions& options, int64_t frames)
    : frequency_(options.frequency) {
    Random random(options.seed);
    double meanRr = 60.0 / options.heartRate;
    double duration = static_cast<double>(frames) / frequency_;
    double breathPhase = random.uniform(0, kTwoPi);
    auto breathAt = [&](double t) { return std::sin(kTwoPi * t / kBreathSeconds + breathPhase); };
    auto nextRr = [&](double t) {
        double rr = meanRr * (1.0 + 0.04 * breathAt(t)) * random.normal(1.0, options.rateVariability);
        return std::clamp(rr, 0.5 * meanRr, 1.6 * meanRr);
    };

    // The first beat lies far enough in for its P wave to be in the record.
    double t = 0.45;
    bool lastWasVentricular = false;
    while (t < duration) {
        double rr = nextRr(t);
        BeatKind kind = BeatKind::Normal;
        if (!lastWasVentricular && !beats_.empty() && random.uniform() < options.ventricularFraction) {
            kind = BeatKind::Ventricular;
        }
        double at = t;
        if (kind == BeatKind::Ventricular) {
            // Early by a coupling interval after the last beat, then a full
            // compensatory pause: the next normal beat keeps the sinus rhythm.
            double previous = static_cast<double>(beats_.back().frame) / frequency_;
            double sinusRr = t - previous;
            at = previous + sinusRr * random.uniform(0.55, 0.65);
            t = previous + 2.0 * sinusRr;
        } else {
            t += rr;
        }
        int64_t frame = std::llround(at * frequency_);
        if (frame >= frames) break;
        beats_.push_back({frame, kind});
        shapes_.push_back(makeShape(kind, rr, breathAt(at), random));
        lastWasVentricular = kind == BeatKind::Ventricular;
    }
}

void EcgGenerator::nextFrame(double* values) {
    double t = static_cast<double>(frame_++) / frequency_;
    values[0] = 0.0;
    values[1] = 0.0;
    auto peakTime = [&](std::size_t i) { return static_cast<double>(beats_[i].frame) / frequency_; };
    while (firstActive_ < beats_.size() && peakTime(firstActive_) + kReachAfter < t) ++firstActive_;
    for (std::size_t i = firstActive_; i < beats_.size() && peakTime(i) - kReachBefore <= t; ++i) {
        double dt = t - peakTime(i);
        for (int lead = 0; lead < 2; ++lead) {
            for (const Wave& wave : shapes_[i].waves[lead]) {
                double z = (dt - wave.center) / wave.width;
                values[lead] += wave.amplitude * std::exp(-0.5 * z * z);
            }
        }
    }
}

}  // namespace tavo::synth
