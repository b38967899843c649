/*
 * Takes one stress test from option values to finished output. runStress checks the output name
 * and directory, opens the clean and noise records, lends the library pointers into them and has
 * it write to a staging path. The library's report is then copied into the host's own types,
 * noiseReportOf handling one noise at a time, with warnings raised along the way. The commit comes
 * last, so a throw at an earlier step never reaches it. stressSchedule stands apart and works from
 * a duration alone.
 */
#include "stress.h"

#include <algorithm>
#include <memory>

#include "output.h"
#include "staging.h"

namespace tavo::cli {

namespace {

// Lets a unique_ptr give the report back to the library on every way out of runStress, the throws
// included.
struct ReportDeleter {
    void operator()(TAVOStressReport* report) const { TAVOFreeStressReport(report); }
};

// The output record's name is the last path component; the host takes only
// names that it can use as they are.
void checkOutputRecordName(const std::string& name, const std::string& out) {
    if (name.empty() || name.size() > 15 || name.find('.') != std::string::npos) {
        throw UsageError("--out: " + quote(out) + ": the output record's name must have 1 to 15 characters and no dot");
    }
}

NoiseReport noiseReportOf(const NoiseInput& input, const std::string& name, const TAVONoiseReport& library,
                          const Amplitudes& clean) {
    NoiseReport n{input.rec, name, input.snr, amplitudesOf(library.amplitudes), 0, {}, library.restarts};
    for (std::size_t i = 0; i < clean.values.size(); ++i) n.scales.push_back(library.scale[i]);
    // The factor the library applied, from the first signal it can be told from.
    std::size_t m = n.amplitudes.values.size();
    // The test m > 0 keeps i % m defined. With no noise amplitudes, or no clean amplitude other
    // than 0, the factor stays 0.
    for (std::size_t i = 0; i < clean.values.size() && m > 0; ++i) {
        if (clean.values[i] != 0) {
            // Noise signals serve the clean signals by turns: with two of them, clean signal 2
            // uses noise signal 0. A scale of 0.5, a noise amplitude of 2 and a clean amplitude of
            // 4 give 0.5 x 2 / 4 = 0.25.
            n.factor = n.scales[i] * n.amplitudes.values[i % m] / clean.values[i];
            break;
        }
    }
    return n;
}

}  // namespace

std::vector<ScheduleSegment> stressSchedule(double seconds) {
    std::vector<ScheduleSegment> segments;
    segments.push_back({0, std::min(300.0, seconds), false});
    // For 600 seconds this adds 300-420 on, 420-540 off and 540-600 on; for 300 or less it adds
    // nothing.
    for (double start = 300; start < seconds; start += 120) {
        segments.push_back({start, std::min(start + 120, seconds), !segments.back().on});
    }
    return segments;
}

StressReport runStress(const std::string& cleanRec, const std::vector<NoiseInput>& noiseInputs, const std::string& out,
                       bool withWarnings) {
    if (noiseInputs.empty()) throw UsageError("the stress test needs at least one noise record (--noise)");
    std::string name = fileNameOf(out);
    checkOutputRecordName(name, out);
    std::string directory = directoryOf(out);
    requireDirectory(directory, "directory", out);

    StressReport report;
    Record clean(cleanRec);
    report.cleanName = clean.name();
    report.cleanAnnotations = clean.annotationPath();
    for (int s = 0; s < clean.signalCount(); ++s) report.cleanDescriptions.push_back(clean.description(s));
    std::vector<std::string> inputs = clean.files();
    std::vector<Record> noises;
    std::vector<TAVONoiseInput> requested;
    for (const NoiseInput& input : noiseInputs) {
        noises.emplace_back(input.rec, kWithoutAnnotations);
        std::vector<std::string> files = noises.back().files();
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    // This needs a loop of its own, after noises has stopped growing: emplace_back can move the
    // records, and the header pointers taken here must stay valid until the library call.
    for (std::size_t i = 0; i < noises.size(); ++i) requested.push_back({noises[i].paths().header.c_str(), noiseInputs[i].snr});

    Staging staging(directory);
    for (const char* extension : {".hea", ".dat"}) refuseInput(staging.destination(name + extension), inputs);
    std::string staged = staging.file(name);
    TAVOStressRequest request{clean.paths().header.c_str(), staged.c_str(), requested.data(),
                              static_cast<int32_t>(requested.size())};
    std::unique_ptr<TAVOStressReport, ReportDeleter> run(TAVORunStressTest(&request));
    // A run can fail in two ways: without a report, when the library's last error tells why, or
    // with one whose result is not 0. The report's own text is copied into the Error before the
    // report is freed.
    if (!run) throw Error(out + ": the stress test failed: " + TAVOLastError());
    if (run->result != 0) throw Error(std::string(run->error));

    report.clean = amplitudesOf(run->clean);
    warnIfFewMeasurements(clean.paths().header, report.clean, "the clean record", ", and the noise scales with them");
    for (std::size_t i = 0; i < noises.size(); ++i) {
        Record& noise = noises[i];
        std::string role = "noise record " + noise.name();
        NoiseReport n = noiseReportOf(noiseInputs[i], noise.name(), run->noises[i], report.clean);
        warnIfFewMeasurements(noise.paths().header, n.amplitudes, role, ", and the noise scale that many times larger");
        if (n.restarts > 0) {
            warn(noise.signalPath() + format(": %s holds %lld frames, fewer than the clean record's %lld; the stress test "
                                             "starts it again from its first frame as often as needed (%d time%s here)",
                                             role.c_str(), static_cast<long long>(noise.fileFrames()),
                                             static_cast<long long>(clean.fileFrames()), n.restarts,
                                             n.restarts == 1 ? "" : "s"));
        }
        // Frames are paired one to one, without resampling: noise at 250 Hz under a clean record
        // at 360 Hz runs 1.44 times as fast as it was recorded.
        if (noise.frequency() != clean.frequency()) {
            warn(noise.paths().header + format(": %s is at %d Hz, the clean record at %d Hz; the stress test mixes it "
                                               "frame by frame, at the clean record's pace",
                                               role.c_str(), noise.frequency(), clean.frequency()));
        }
        report.noises.push_back(std::move(n));
    }
    report.frequency = run->frequency;
    report.frames = run->framesWritten;
    report.outputFormat = run->outputFormat;
    for (int32_t k = 0; k < run->segmentCount; ++k) {
        const TAVOStressSegment& segment = run->segments[k];
        // Segments come in frames; the cast keeps fractions of a second. Frame 108000 at 360 Hz is
        // 300 s.
        report.schedule.push_back({static_cast<double>(segment.start) / run->frequency,
                                   static_cast<double>(segment.end) / run->frequency, segment.noiseOn != 0});
    }
    for (int s = 0; s < clean.signalCount(); ++s) report.clipped += run->clipped[s];
    if (report.clipped > 0 && withWarnings) {
        // The limits are symmetric, 2^11 - 1 = 2047 for format 212 and 2^15 - 1 = 32767 for any
        // other.
        bool twelveBits = run->outputFormat == 212;
        warn(out + format(": %lld output samples were clipped at the %d-bit limit (-%d to %d ADC units) of the stress "
                          "test's output; a higher --snr adds less noise",
                          static_cast<long long>(report.clipped), twelveBits ? 12 : 16, twelveBits ? 2047 : 32767,
                          twelveBits ? 2047 : 32767));
    }
    staging.commit(inputs);
    report.header = staging.destination(name + ".hea");
    return report;
}

}  // namespace tavo::cli
