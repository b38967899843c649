// The benchmark binary: every case registered, inputs made on first use.
#include <benchmark/benchmark.h>

#include "cases.h"

#include <cstring>

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], tavo::bench::kStressChild) == 0) {
        return tavo::bench::runStressChild(argv[2], argv[3], argv[4]);
    }
    tavo::bench::registerSignalCases();
    tavo::bench::registerAnnotationCases();
    tavo::bench::registerAmplitudeCases();
    tavo::bench::registerStressCases();
    tavo::bench::registerConvertCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
