// The benchmark binary: every case registered, inputs made on first use.
#include <benchmark/benchmark.h>

#include "cases.h"

int main(int argc, char** argv) {
    tavo::bench::registerSignalCases();
    tavo::bench::registerAnnotationCases();
    tavo::bench::registerConvertCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
