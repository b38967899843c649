#include "stress.h"

#include <cmath>
#include <filesystem>

#include "output.h"
#include "staging.h"

namespace tavo::cli {

namespace fs = std::filesystem;

namespace {

// The files of an input record, which the output must not overwrite.
void addInputs(const Record& record, std::vector<std::string>& files) {
    files.push_back(record.paths().header);
    files.push_back(record.signalPath());
    if (!record.annotationPath().empty()) files.push_back(record.annotationPath());
}

void refuseOverwrite(const std::string& output, const std::vector<std::string>& inputs) {
    std::error_code error;
    if (!fs::exists(output, error)) return;
    for (const std::string& input : inputs) {
        if (fs::equivalent(output, input, error)) throw Error(output + ": is an input of the stress test; choose another --out");
    }
}

}  // namespace

StressReport runStress(const std::string& clean, const std::vector<NoiseInput>& noises, const std::string& out) {
    if (noises.empty()) throw Error("the stress test needs at least one noise record");
    fs::path outPath(out);
    std::string name = outPath.filename().string();
    if (name.empty() || name.size() > 15 || name.find('.') != std::string::npos) {
        throw Error(out + ": the output record's name must have 1 to 15 characters and no dot");
    }
    std::string directory = outPath.has_parent_path() ? outPath.parent_path().string() : std::string(".");

    StressReport report;
    std::vector<std::string> inputs;
    std::string cleanHeader;
    {
        Record record(clean);
        report.cleanName = record.name();
        report.cleanAnnotations = record.annotationPath();
        for (int s = 0; s < record.signalCount(); ++s) report.cleanDescriptions.push_back(record.description(s));
        report.clean = measureAmplitudes(record);
        cleanHeader = record.paths().header;
        addInputs(record, inputs);
    }
    std::vector<std::string> noiseHeaders;
    for (const NoiseInput& noise : noises) {
        Record record(noise.rec, false);
        NoiseReport n{noise.rec, record.name(), noise.snr, measureAmplitudes(record), noiseFactor(noise.snr), {}};
        for (std::size_t i = 0; i < report.clean.values.size(); ++i) {
            double a = n.amplitudes.values[i % n.amplitudes.values.size()];
            if (!(a > 0) || !std::isfinite(a)) {
                throw Error(record.paths().header + format(": signal %zu has amplitude %g; noise of no amplitude "
                                                           "cannot be scaled to a ratio",
                                                           i % n.amplitudes.values.size(), a));
            }
        }
        n.scales = noiseScales(report.clean, n.amplitudes, noise.snr);
        report.noises.push_back(std::move(n));
        noiseHeaders.push_back(record.paths().header);
        addInputs(record, inputs);
    }
    for (const char* extension : {".hea", ".dat"}) refuseOverwrite(joinPath(directory, name + extension), inputs);

    Staging staging(directory);
    TAVONoiseTestExSetSignal(cleanHeader.c_str());
    TAVONoiseTestExResetNoise();
    for (std::size_t i = 0; i < noises.size(); ++i) TAVONoiseTestExAddNoise(noiseHeaders[i].c_str(), noises[i].snr);
    std::string staged = staging.file(name);
    uint8_t done = TAVONoiseTestExOutput(staged.c_str());
    TAVONoiseTestExResetNoise();
    if (!done) throw Error(out + ": the stress test failed (a record could not be read or the output not written)");
    {
        Record output(staged, false);
        report.frequency = output.frequency();
        report.frames = output.sampleCount();
        report.schedule = stressSchedule(output.duration());
    }
    staging.commit(inputs);
    report.header = joinPath(directory, name + ".hea");
    return report;
}

}  // namespace tavo::cli
