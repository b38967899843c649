// The generators' own random numbers, identical on every platform.
#include <cmath>

#include "synth/synth.h"

namespace tavo::synth {

namespace {

// Each call moves x on by a fixed step through the reference and returns a scrambled copy, so
// calls in a row give different words from one seed.
uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

constexpr double kTwoPi = 6.283185307179586476925;

}  // namespace

// seed is the constructor's own copy and moves on at each call. The four words come out distinct,
// so the state cannot be all zero, which next() could never leave.
Random::Random(uint64_t seed) {
    for (uint64_t& s : state_) s = splitmix(seed);
}

uint64_t Random::next() {
    uint64_t result = rotl(state_[1] * 5, 7) * 9;
    uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
}

// The top 53 bits as a fraction: every value is exactly representable.
double Random::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double Random::uniform(double low, double high) { return low + (high - low) * uniform(); }

// Box-Muller turns two uniforms into two normals: the cosine one is returned, the sine one kept
// for the next call, which then draws nothing from the state.
double Random::normal() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    double u = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
    double v = uniform();
    double radius = std::sqrt(-2.0 * std::log(u));
    spare_ = radius * std::sin(kTwoPi * v);
    hasSpare_ = true;
    return radius * std::cos(kTwoPi * v);
}

double Random::normal(double mean, double deviation) { return mean + deviation * normal(); }

}  // namespace tavo::synth
