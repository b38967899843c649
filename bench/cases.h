// Registration of the benchmark cases, one function per family. Every
// library case is named ".../library" and sits beside the baseline that
// does the same job with the plainest code, named ".../baseline".
#ifndef TAVO_BENCH_CASES_H
#define TAVO_BENCH_CASES_H

#include <stdexcept>
#include <string>
#include <vector>

namespace tavo::bench {

void registerSignalCases();
void registerAnnotationCases();
void registerConvertCases();
void registerAmplitudeCases();
void registerStressCases();

// The binary run as "tavo_bench --stress-child CLEAN NOISE OUTPUT" runs one
// stress test and exits with its result: its peak memory is that of the run.
constexpr const char* kStressChild = "--stress-child";
int runStressChild(const char* clean, const char* noise, const char* output);

// TAVOSignalAmplitudeEx of a record, as a vector; empty on failure.
std::vector<double> libraryAmplitudes(const std::string& headerPath);

// Thrown at set-up when a library case and its baseline disagree: a
// baseline is only worth comparing with when it produces the same output.
inline void requireSame(bool same, const std::string& what) {
    if (!same) throw std::runtime_error("library and baseline disagree: " + what);
}

}  // namespace tavo::bench

#endif
