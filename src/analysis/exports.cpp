// The exports of signal analysis, each a shell over its C++ operation, and
// the subsystem's one piece of process-wide state: the stress test's
// configuration.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "analysis/amplitude.h"
#include "analysis/stress_config.h"
#include "analysis/stress_report.h"
#include "record/export_guard.h"
#include "record/exports.h"
#include "tavo.h"

namespace tavo {
namespace {

// The configuration that the stress-test exports keep between calls.
StressConfig stressConfig;

// The stress-test exports require strings; a null one is taken as the
// empty text, so that it can only make a run skipped or failed, never
// crash it.
std::string textOf(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// Runs a measurement under the guard and hands its amplitudes to the host
// in an array that TAVOMemFree releases; null, with a count of 0, when
// there are none or anything failed on the way.
template <class Measure>
double* handOut(int32_t* count, Measure&& measure) noexcept {
    double* array = guard<double*>(nullptr, "amplitudes cannot be measured", [&]() -> double* {
        std::optional<AmplitudeMeasure> measured = measure();
        if (!measured) return nullptr;
        const std::vector<double>* amplitudes = &measured->amplitudes;
        auto* out = static_cast<double*>(std::malloc(amplitudes->size() * sizeof(double)));
        if (out == nullptr) {
            setFailure("out of memory");
            return nullptr;
        }
        std::copy(amplitudes->begin(), amplitudes->end(), out);
        if (count != nullptr) *count = static_cast<int32_t>(amplitudes->size());
        return out;
    });
    if (array == nullptr && count != nullptr) *count = 0;
    return array;
}

// Runs a measurement under the guard into the host's report: 1 when it
// was made, 0 with the report zeroed when not.
template <class Measure>
uint8_t report(TAVOAmplitudeReport* out, Measure&& measure) noexcept {
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    return guard<uint8_t>(0, "amplitudes cannot be measured", [&]() -> uint8_t {
        if (out == nullptr) {
            setFailure("the report is null");
            return 0;
        }
        std::optional<AmplitudeMeasure> measured = measure();
        if (!measured) return 0;
        fillReport(*measured, *out);
        return 1;
    });
}

}  // namespace
}  // namespace tavo

using namespace tavo;

extern "C" TAVO_API double* TAVO_CALL TAVOSignalAmplitude(RecordHeader* header, int32_t* count) noexcept {
    return handOut(count, [&]() -> std::optional<AmplitudeMeasure> {
        if (header == nullptr) {
            setFailure("the header is null");
            return std::nullopt;
        }
        return measureOpenRecord(*header, processAnnotationStream());
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOMeasureAmplitudes(RecordHeader* header,
                                                            TAVOAmplitudeReport* out) noexcept {
    return report(out, [&]() -> std::optional<AmplitudeMeasure> {
        if (header == nullptr) {
            setFailure("the header is null");
            return std::nullopt;
        }
        AnnotationStream own;
        return measureOpenRecord(*header, own);
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOMeasureAmplitudesEx(const char* path, TAVOAmplitudeReport* out) noexcept {
    return report(out, [&]() -> std::optional<AmplitudeMeasure> {
        if (path == nullptr) {
            setFailure("the path is null");
            return std::nullopt;
        }
        return measureRecordAt(path);
    });
}

extern "C" TAVO_API double* TAVO_CALL TAVOSignalAmplitudeEx(const char* path, int32_t* count) noexcept {
    return handOut(count, [&]() -> std::optional<AmplitudeMeasure> {
        if (path == nullptr) {
            setFailure("the path is null");
            return std::nullopt;
        }
        return measureRecordAt(path);
    });
}

extern "C" TAVO_API void TAVO_CALL TAVOMemFree(void* memory) noexcept {
    guard([&] { std::free(memory); });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVONoiseTest(const char* cleanPath, const char* noisePath,
                                                    const char* outputPath, int32_t snr) noexcept {
    return guard<uint8_t>(1, "the stress test failed", [&] {
        return runOneNoiseTest(stressConfig, textOf(cleanPath), textOf(noisePath), textOf(outputPath), snr);
    });
}

extern "C" TAVO_API void TAVO_CALL TAVONoiseTestExSetSignal(const char* cleanPath) noexcept {
    guard([&] { stressConfig.clean = textOf(cleanPath); });
}

extern "C" TAVO_API void TAVO_CALL TAVONoiseTestExAddNoise(const char* noisePath, double snr) noexcept {
    guard([&] { stressConfig.noises.push_back({textOf(noisePath), snr}); });
}

extern "C" TAVO_API void TAVO_CALL TAVONoiseTestExResetNoise(void) noexcept {
    guard([&] { stressConfig.noises.clear(); });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVONoiseTestExOutput(const char* outputPath) noexcept {
    return guard<uint8_t>(0, "the stress test failed", [&] { return runConfiguredTest(stressConfig, textOf(outputPath)); });
}

extern "C" TAVO_API TAVOStressReport* TAVO_CALL TAVORunStressTest(const TAVOStressRequest* request) noexcept {
    // The report tells a failed run; the reason stays set for it too.
    return guard<TAVOStressReport*>(nullptr, [&]() -> TAVOStressReport* {
        if (request == nullptr) {
            setFailure("the request is null");
            return nullptr;
        }
        return runStressRequest(*request);
    });
}

extern "C" TAVO_API void TAVO_CALL TAVOFreeStressReport(TAVOStressReport* report) noexcept {
    guard([&] { freeStressReport(report); });
}
