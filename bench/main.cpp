// The benchmark binary: every case registered, inputs made on first use.
#include <benchmark/benchmark.h>

#include <cstring>

#include "cases.h"
#include "process.h"

namespace tavo::bench {

// An unknown job name gives false, as a failed job does, and runChild turns both into exit status
// 1.
bool runChildJob(const std::string& job, const std::vector<std::string>& arguments) {
    if (job == "stress") return runStressJob(arguments);
    if (job == "read") return runReadJob(arguments);
    if (job == "edf") return runEdfJob(arguments);
    return false;
}

}  // namespace tavo::bench

int main(int argc, char** argv) {
    // Checked before anything is registered, so that a child runs its one job without the
    // benchmark library parsing its arguments.
    if (argc >= 2 && std::strcmp(argv[1], tavo::bench::kChildFlag) == 0) return tavo::bench::runChild(argc, argv);
    tavo::bench::registerSignalCases();
    tavo::bench::registerAnnotationCases();
    tavo::bench::registerAmplitudeCases();
    tavo::bench::registerStressCases();
    tavo::bench::registerConvertCases();
    tavo::bench::registerScaleCases();
    // Initialize takes the library's own flags out of argv; whatever remains is reported as
    // unrecognized and ends the run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
