// Amplitude measurement on fuzzed records, with and without annotations:
// once on a record that the host opened (TAVOSignalAmplitude) and once by
// path (TAVOSignalAmplitudeEx), which must agree.
//
// Input: a 16-bit length and the header text; a 16-bit length and the
// annotation file (none when the length is 0); the rest is the signal file,
// stored under the name that signal 0 gives.
#include <cmath>
#include <cstdint>
#include <string>

#include "support.h"
#include "tavo.h"

namespace {

using tavo::fuzz::Reader;
using tavo::fuzz::Scratch;

void checkResult(const double* result, int32_t count, int32_t signals) {
    FUZZ_CHECK(count == signals);
    for (int32_t i = 0; i < count; ++i) FUZZ_CHECK(std::isfinite(result[i]) && result[i] >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Scratch& scratch = Scratch::instance();
    Reader input(data, size);
    std::string headerText = input.sized();
    std::string annotations = input.sized();
    if (!scratch.write("rec.hea", headerText)) return 0;
    scratch.remove("rec.atr");
    if (!annotations.empty() && !scratch.write("rec.atr", annotations)) return 0;

    RecordHeader* header = TAVOReadHeader(scratch.file("rec.hea").c_str());
    if (header == nullptr) return 0;
    std::string name = header->signals[0].fileName;
    bool stored = tavo::fuzz::plainName(name) && scratch.write(name, input.rest(), input.restSize());
    int32_t count = -1;
    double* amplitudes = TAVOSignalAmplitude(header, &count);
    if (!stored || TAVOLoadSignal(scratch.str().c_str(), header) == 0) {
        // No signal file: refused, with a count of 0.
        FUZZ_CHECK(amplitudes == nullptr && count == 0);
        TAVOFreeHeader(header);
        if (stored) scratch.remove(name);
        return 0;
    }
    TAVOMemFree(amplitudes);
    // The record's own name decides where the annotation file is looked for.
    bool annotated = !annotations.empty() && std::string(header->recordName) == "rec" &&
                     TAVOLoadAnnotation(scratch.file("rec.atr").c_str(), header) == 1;
    amplitudes = TAVOSignalAmplitude(header, &count);
    int32_t signals = header->signalCount;
    if (amplitudes != nullptr) {
        checkResult(amplitudes, count, signals);
        if (!annotated) {
            // By path: the same record, opened and measured from its start.
            int32_t countByPath = -1;
            double* byPath = TAVOSignalAmplitudeEx(scratch.file("rec").c_str(), &countByPath);
            FUZZ_CHECK(byPath != nullptr);
            checkResult(byPath, countByPath, signals);
            for (int32_t i = 0; i < signals; ++i) {
                FUZZ_CHECK(byPath[i] == amplitudes[i]);
            }
            TAVOMemFree(byPath);
        }
    } else {
        FUZZ_CHECK(count == 0);
    }
    TAVOMemFree(amplitudes);
    TAVOFreeHeader(header);
    scratch.remove(name);
    return 0;
}
