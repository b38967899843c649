// The stress test as one call on values.
#include "analysis/stress_report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "analysis/stress_run.h"
#include "record/failure.h"

namespace tavo {
namespace {

// Turns a request into a configuration, runs the stress test and copies its outcome into a report
// on the C heap. A refused or failed run still gets a report, with its result code and error text.
// ReportRelease guards the report while it is filled, so an allocation that throws also frees the
// arrays already attached. The finished report passes to the caller, to be released with
// freeStressReport.
struct ReportRelease {
    void operator()(TAVOStressReport* report) const { freeStressReport(report); }
};

// count zero-filled elements from the C heap, which the release frees.
template <class T>
T* allocateZeroed(std::size_t count) {
    // calloc may return null for a count of zero, which would otherwise be taken for exhausted
    // memory.
    if (count == 0) return nullptr;
    void* memory = std::calloc(count, sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
}

// Only the upper end is held, as the values passed are counts: 3000000000 becomes 2147483647.
int32_t saturated(int64_t value) {
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

// The request as the run takes it: a null path reads as an empty one,
// which the run refuses.
bool configOf(const TAVOStressRequest& request, StressConfig& config) {
    config.clean = request.cleanPath == nullptr ? "" : request.cleanPath;
    config.output = request.outputPath == nullptr ? "" : request.outputPath;
    // A null list with a count of 0 passes here; the run then refuses it for having no noise
    // record.
    if (request.noiseCount < 0 || (request.noiseCount > 0 && request.noises == nullptr)) {
        setFailure("the request's noise list is " +
                   std::string(request.noiseCount < 0 ? "of a negative count" : "null"));
        return false;
    }
    for (int32_t e = 0; e < request.noiseCount; ++e) {
        const TAVONoiseInput& noise = request.noises[e];
        config.noises.push_back({noise.path == nullptr ? "" : noise.path, noise.snr});
    }
    return true;
}

void fillNoise(const NoiseInput& noise, TAVONoiseReport& out) {
    fillReport(noise.amplitudes, out.amplitudes);
    // There is one scale per clean signal, not per noise signal. If the run stopped before
    // computing them, the list is empty and the report keeps its zeros.
    const std::size_t scales = std::min<std::size_t>(noise.scale.size(), kMaxSignals);
    std::copy(noise.scale.begin(), noise.scale.begin() + static_cast<std::ptrdiff_t>(scales), out.scale);
    out.signalCount = noise.record->signalCount;
    out.frequency = noise.record->frequency;
    out.frames = noise.record->sampleCount;
    out.restarts = noise.restarts;
}

}  // namespace

TAVOStressReport* runStressRequest(const TAVOStressRequest& request) {
    // Declared before run, whose noise inputs point into config.noises.
    StressConfig config;
    StressRun run;
    StressOutcome outcome;
    const int32_t result = configOf(request, config) ? runStressTest(config, run, outcome) : kRunIncomplete;

    std::unique_ptr<TAVOStressReport, ReportRelease> report(allocateZeroed<TAVOStressReport>(1));
    report->result = result;
    fillReport(outcome.clean, report->clean);
    report->frequency = outcome.frequency;
    report->framesWritten = saturated(outcome.framesWritten);
    report->outputFormat = outcome.outputFormat;
    for (std::size_t i = 0; i < outcome.clipped.size() && i < kMaxSignals; ++i) {
        report->clipped[i] = saturated(outcome.clipped[i]);
    }
    // The noise records that were opened, in the request's order.
    std::size_t opened = 0;
    while (opened < run.noises.size() && run.noises[opened].record) ++opened;
    // If the third record fails to open, its entry has a null record and only the first two are
    // reported, as fillNoise reads through that pointer.
    report->noises = allocateZeroed<TAVONoiseReport>(opened);
    report->noiseCount = static_cast<int32_t>(opened);
    for (std::size_t e = 0; e < opened; ++e) fillNoise(run.noises[e], report->noises[e]);
    report->segments = allocateZeroed<TAVOStressSegment>(outcome.segments.size());
    report->segmentCount = static_cast<int32_t>(outcome.segments.size());
    std::copy(outcome.segments.begin(), outcome.segments.end(), report->segments);
    if (result == kRunDone) {
        clearFailure();
    } else {
        setFailureIfNone("the stress test failed");
        // The last byte stays zero from the allocation, so a text that is cut short is still
        // terminated.
        std::strncpy(report->error, failureText(), sizeof report->error - 1);
    }
    return report.release();
}

void freeStressReport(TAVOStressReport* report) noexcept {
    if (report == nullptr) return;
    // The arrays go first because their pointers live in the report; those not yet attached are
    // null, which free ignores.
    std::free(report->noises);
    std::free(report->segments);
    std::free(report);
}

}  // namespace tavo
