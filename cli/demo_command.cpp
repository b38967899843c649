// tavo demo [DIR]: the whole mission on built-in synthetic records.
//
// Generates a clean two-signal ECG record with its annotations and three
// noise records, reads them back through the library, and plots them. Every
// file is made in a staging folder and moved into DIR at the end, so a
// failed demo leaves DIR as it was.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "commands.h"
#include "demo.h"
#include "output.h"
#include "plot_record.h"
#include "record.h"
#include "staging.h"
#include "synth/synth.h"

namespace tavo::cli {

namespace {

namespace fs = std::filesystem;

// Synthetic sources are written as records, then compared value by value with a second,
// identically seeded run of the same source. buildDemo does the work in a directory it is given
// and collects the results in a DemoReport, which printDemoReport prints once the files are in
// place. run wraps this with the rules for the target directory: it must be new, empty or made by
// an earlier demo, as told by a manifest that lists the files written. readBack is the shared
// comparison, also used for the converted files.
constexpr int kFrequency = 360;
constexpr int kSeconds = 900;  // 15 minutes: the noise switches on at 300, 540 and 780 s
// 360 * 900 = 324000 frames. Writing, verifying and the beat annotations all use this one length,
// so the generators stay in step.
constexpr int64_t kFrames = int64_t{kFrequency} * kSeconds;

// Used for writing and again for verifying, so both sides work with the same gain, baseline and
// format; whatever is not set here keeps the defaults of RecordLayout.
synth::RecordLayout twoLeads(const std::string& name) {
    synth::RecordLayout layout;
    layout.name = name;
    layout.frequency = kFrequency;
    layout.signals = {{"ECG I"}, {"ECG II"}};
    return layout;
}

// The make function returns a fresh source on each call. A source is used up as its frames are
// taken, so writing needs one and verifying needs another that starts again at frame 0 with the
// same seed.
struct Generated {
    std::string name;
    std::string what;
    std::function<std::unique_ptr<synth::FrameSource>()> make;
};

// Reads a generated record back and counts the values that differ from
// what the generator stored.
int64_t verify(const std::string& directory, const Generated& g, const synth::RecordLayout& layout) {
    Record record(joinPath(directory, g.name), kWithoutAnnotations);
    if (record.sampleCount() != kFrames || record.signalCount() != 2 || record.frequency() != kFrequency) {
        throw Error(record.paths().header + ": the header read back differs from what was written");
    }
    ReadBack back = readBack(record, *g.make(), [&](int s, double value) {
        const synth::SignalLayout& signalSpec = layout.signals[s];
        // The expected value takes the same trip through ADC units as the stored one, so the loss
        // from rounding does not count as a difference. With gain 200 and baseline 0, an ADC value
        // of 25 comes back as 0.125.
        return (synth::toAdc(value, signalSpec, layout.format) - signalSpec.baseline) / signalSpec.gain;
    });
    // readBack stops quietly at the end of the data, so a truncated signal file would show no
    // differences; the frame count is what reveals it.
    if (back.frames != kFrames) throw Error(record.signalPath() + ": the signal file read back is short");
    return back.differences;
}

// The file that lists what the demo wrote into its directory: a later demo
// replaces those files and writes nowhere else.
const char* const kManifest = "tavo-demo-files.txt";

// Throws Error unless directory is empty or holds only files that a demo
// wrote (as its manifest lists them).
void requireDemoDirectory(const std::string& directory) {
    requireDirectory(directory, "directory");
    std::set<std::string> written;
    // Without a manifest the stream fails to open and the set stays empty, so every entry counts
    // as foreign and only an empty directory passes.
    std::ifstream manifest(fs::path(joinPath(directory, kManifest)));
    for (std::string line; std::getline(manifest, line);) {
        if (!line.empty() && line[0] != '#') written.insert(line);
    }
    std::vector<std::string> foreign;
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (name != kManifest && written.count(name) == 0) foreign.push_back(name);
    }
    if (foreign.empty()) return;
    // Directory iteration has no fixed order; sorting keeps the message stable. At most five names
    // are shown, so seven foreign files give five names and "and 2 more".
    std::sort(foreign.begin(), foreign.end());
    std::string names;
    for (std::size_t i = 0; i < foreign.size() && i < 5; ++i) names += (i > 0 ? ", " : "") + foreign[i];
    if (foreign.size() > 5) names += format(" and %zu more", foreign.size() - 5);
    throw Error(directory + ": holds files that tavo demo did not write (" + names +
                "); the demo writes only into a new or empty directory or one that it made (give another: tavo demo DIR)");
}

// Call this after the last file has been staged and before the commit: a file that is missing from
// the list would make the next demo refuse the directory.
void writeManifest(const Staging& staging) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(staging.path())) names.push_back(entry.path().filename().string());
    // The manifest does not exist yet when the folder is listed, so its name is added by hand.
    names.push_back(kManifest);
    std::sort(names.begin(), names.end());
    std::ofstream out(fs::path(staging.file(kManifest)), std::ios::binary);
    out << "# The files that tavo demo wrote here; a later tavo demo replaces these and no others.\n";
    for (const std::string& name : names) out << name << "\n";
    // The flush forces buffered text out, so that a full disk is noticed here and not lost in the
    // destructor.
    if (!out.flush()) throw Error(staging.destination(kManifest) + ": cannot write the file");
}

void writePlot(const std::string& path, Record& record, double from, double seconds, bool stress) {
    writeOutputFile(path, renderSvg(plotRecord(record, from, seconds, stress)), {});
}

void run(const std::string& requested) {
    bool defaulted = requested.empty();
    std::string directory = defaulted ? std::string("tavo-demo") : requested;
    std::printf("tavo demo: writing into %s%s\n\n", directory.c_str(),
                defaulted ? " (the default, in the current directory; give a directory to write elsewhere: "
                            "tavo demo DIR)"
                          : "");
    std::error_code error;
    // A directory made here goes again when the demo fails or is interrupted.
    StagedPath created;
    if (fs::exists(directory, error)) {
        requireDemoDirectory(directory);
    } else {
        // The path is registered before the directory is made, so there is no moment in which an
        // interruption would leave it behind. When the creation fails, keep() withdraws the claim,
        // since nothing here belongs to this run.
        created.reset(directory);
        if (!fs::create_directory(directory, error)) {
            created.keep();
            throw Error(directory + ": cannot create the directory (" + error.message() + ")");
        }
    }
    // Declared after created and therefore destroyed before it, so on a failure the staging folder
    // is dealt with before the directory around it.
    Staging staging(directory);
    DemoReport report = buildDemo(staging.path());
    writeManifest(staging);
    staging.commit({});
    // Only after the commit has succeeded does the new directory stay; an exception from any step
    // above still removes it.
    created.keep();
    printDemoReport(report, directory);
}

}  // namespace

// The source must be at its first frame and have at least as many signals as the record. Frames
// that the record lacks are not counted as differences, so callers must compare the returned frame
// count with the length they expect.
ReadBack readBack(Record& record, synth::FrameSource& source, const std::function<double(int, double)>& stored) {
    ReadBack back;
    const int n = record.signalCount();
    std::vector<double> values, expected(static_cast<std::size_t>(source.signalCount()));
    for (int32_t got; (got = record.read(values, 4096)) > 0;) {
        for (int32_t f = 0; f < got; ++f, ++back.frames) {
            // Advances the source by one frame for each frame read, which keeps the two aligned
            // across block boundaries.
            source.nextFrame(expected.data());
            for (int s = 0; s < n; ++s) {
                // The values are interleaved by frame: with two signals, signal 1 of frame 2 is at
                // index 5.
                double value = values[static_cast<std::size_t>(f) * n + s];
                // The comparison is exact, so stored has to repeat the library's own arithmetic;
                // worst, by contrast, measures against the unrounded value and includes the
                // rounding error.
                back.differences += value != stored(s, expected[s]);
                back.worst = std::max(back.worst, std::fabs(value - expected[s]));
            }
        }
    }
    return back;
}

// The order matters: the stress tests read the clean and noise records from dir, and the plots
// need the stress records and clean.atr. All paths are in dir, which run sets to the staging
// folder.
DemoReport buildDemo(const std::string& dir) {
    DemoReport report;
    synth::EcgOptions ecgOptions;
    ecgOptions.seed = 1;
    // This generator never writes a record; it supplies the beats for the annotations. It has the
    // same options and length as the one that makes the signal, so the beats match it.
    auto clean = std::make_shared<synth::EcgGenerator>(ecgOptions, kFrames);
    std::vector<Generated> generated = {
        {"clean", "clean ECG, Gaussian P-QRS-T waves", [=] { return std::make_unique<synth::EcgGenerator>(ecgOptions, kFrames); }},
        {"wander", "noise: baseline wander", [] { return synth::makeNoise(synth::NoiseKind::BaselineWander, 11, kFrequency); }},
        {"muscle", "noise: muscle artefact", [] { return synth::makeNoise(synth::NoiseKind::MuscleArtefact, 12, kFrequency); }},
        {"motion", "noise: electrode motion", [] { return synth::makeNoise(synth::NoiseKind::ElectrodeMotion, 13, kFrequency); }},
    };
    for (const Generated& g : generated) {
        std::printf("  generating %-7s %s\n", g.name.c_str(), g.what.c_str());
        synth::RecordLayout layout = twoLeads(g.name);
        synth::writeRecord(dir, layout, *g.make(), kFrames);
        report.records.push_back({g.name, g.what, verify(dir, g, layout)});
    }

    // The clean record's annotations: a note, then every beat with its code.
    std::vector<synth::Annotation> annotations;
    synth::Annotation note;
    note.code = synth::kNoteCode;
    note.aux = "synthetic ECG, seed 1";
    annotations.push_back(note);
    for (const synth::Annotation& beat : synth::beatAnnotations(clean->beats())) annotations.push_back(beat);
    synth::writeAnnotations(joinPath(dir, "clean.atr"), annotations);
    // The conditional picks the counter to increment; whatever is not Normal goes to the
    // ventricular one.
    for (const synth::Beat& beat : clean->beats()) ++(beat.kind == synth::BeatKind::Normal ? report.normalBeats : report.ventricularBeats);
    {
        Record record(joinPath(dir, "clean"));
        AnnotationRecord a;
        std::size_t index = 0;
        while (TAVONextAnnotation(record.header(), &a)) {
            const synth::Annotation& want = annotations.at(index++);
            // An annotation that is wrong in several fields still counts as one difference.
            if (a.time != want.frame || a.code != want.code || want.aux != a.aux) ++report.annotationDifferences;
        }
        report.annotationsRead = static_cast<int64_t>(index);
        // Annotations that were written but never came back count as well: 1000 written and 998
        // read add 2.
        report.annotationDifferences += static_cast<int64_t>(annotations.size() - index);
    }

    addStressTests(dir, report);
    addConversions(dir, report);

    // Plots around the first switch of the noise, at 300 s.
    {
        Record record(joinPath(dir, "clean"));
        // Shows 295 to 305 s, five seconds on each side of the switch.
        writePlot(joinPath(dir, "clean.svg"), record, 295, 10, false);
        report.plots.push_back("clean.svg");
    }
    for (const StressRun& run : report.stress) {
        Record record(joinPath(dir, run.name), kWithoutAnnotations);
        // The beats under the noise are those of the clean record, so its annotations are loaded
        // for the plot.
        TAVOLoadAnnotation(joinPath(dir, "clean.atr").c_str(), record.header());
        writePlot(joinPath(dir, run.name + ".svg"), record, 295, 10, true);
        report.plots.push_back(run.name + ".svg");
    }
    return report;
}

void printDemoReport(const DemoReport& report, const std::string& directory) {
    // The format and gain in this heading are plain text, not taken from the layout, so a change
    // to twoLeads must be repeated here.
    std::printf("\nRecords (2 signals at %d Hz, %s long, format 212, gain 200 ADC units per mV):\n", kFrequency,
                clockTime(kSeconds).c_str());
    Table records({"record", "what", "read back"});
    for (const DemoRecord& r : report.records) {
        records.row({r.name, r.what, r.differences == 0 ? "every value as written" : format("%lld values differ", static_cast<long long>(r.differences))});
    }
    records.print(stdout, "  ");
    std::printf("  clean.atr: %lld annotations read back (%s): a note, %d normal beats (code 1), "
                "%d ventricular premature beats (code 5)\n",
                static_cast<long long>(report.annotationsRead),
                report.annotationDifferences == 0 ? "all as written" : "some differ", report.normalBeats,
                report.ventricularBeats);
    printStressReport(report);
    printConversionReport(report);
    std::printf("\nPlots around the first switch of the noise at 300 s:");
    // The report holds bare file names because the staged paths are gone by now; they are joined
    // to the final directory here.
    for (const std::string& plot : report.plots) std::printf(" %s", joinPath(directory, plot).c_str());
    std::printf("\n\nTry: tavo header %s   tavo annotations %s   tavo samples %s --from 300 --frames 5\n",
                joinPath(directory, "clean").c_str(), joinPath(directory, "clean").c_str(),
                joinPath(directory, "clean").c_str());
}

void addDemoCommand(CLI::App& app) {
    // An empty string after parsing means that DIR was left out, and run then picks the default.
    auto directory = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "demo", "Write synthetic records, run stress tests and conversions on them, read everything back, plot");
    cmd->add_option("DIR", *directory, "Where to write (default: tavo-demo in the current directory)");
    cmd->callback([directory] { run(*directory); });
}

}  // namespace tavo::cli
