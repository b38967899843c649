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
void registerScaleCases();

// The jobs that run alone in a child process (process.h), by name: false
// when the job fails or its arguments do not fit it.
bool runChildJob(const std::string& job, const std::vector<std::string>& arguments);
// A stress test: clean record, noise record, output record.
bool runStressJob(const std::vector<std::string>& arguments);
// Every frame of a record in blocks: header file, directory.
bool runReadJob(const std::vector<std::string>& arguments);
// An EDF conversion: input file, output directory.
bool runEdfJob(const std::vector<std::string>& arguments);

// TAVOSignalAmplitudeEx of a record, as a vector; empty on failure.
std::vector<double> libraryAmplitudes(const std::string& headerPath);

// Thrown at set-up when a library case and its baseline disagree: a
// baseline is only worth comparing with when it produces the same output.
inline void requireSame(bool same, const std::string& what) {
    if (!same) throw std::runtime_error("library and baseline disagree: " + what);
}

}  // namespace tavo::bench

#endif
