// Registration of the benchmark cases, one function per family. Every
// library case is named ".../library" and sits beside the baseline that
// does the same job with the plainest code, named ".../baseline".
#ifndef TAVO_BENCH_CASES_H
#define TAVO_BENCH_CASES_H

#include <stdexcept>
#include <string>

namespace tavo::bench {

void registerSignalCases();
void registerAnnotationCases();
void registerConvertCases();

// Thrown at set-up when a library case and its baseline disagree: a
// baseline is only worth comparing with when it produces the same output.
inline void requireSame(bool same, const std::string& what) {
    if (!same) throw std::runtime_error("library and baseline disagree: " + what);
}

}  // namespace tavo::bench

#endif
