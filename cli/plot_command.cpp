// tavo plot REC: a stretch of a record drawn as SVG.
#include <cmath>

#include "commands.h"
#include "output.h"
#include "plot.h"
#include "plot_record.h"
#include "record.h"
#include "values.h"
#include "staging.h"

namespace tavo::cli {

namespace {

struct PlotOptions {
    std::string rec;
    double from = 0;
    double seconds = 10;
    std::string out;
    std::string annotations;
    bool stress = false;
};

}  // namespace

PlotData plotRecord(Record& record, double from, double seconds, bool stress) {
    if (!(seconds > 0)) throw Error("--seconds must be more than 0");
    if (from >= record.duration()) {
        throw Error(record.paths().header + format(": %g s is past the end of the record (%g s)", from, record.duration()));
    }
    auto first = static_cast<int64_t>(std::llround(from * record.frequency()));
    auto wanted = static_cast<int64_t>(std::llround(seconds * record.frequency()));
    int32_t count = static_cast<int32_t>(std::min<int64_t>(wanted, record.sampleCount() - first));

    PlotData data;
    data.title = format("record %s: %s to %s", record.name().c_str(), clockTime(from).c_str(),
                        clockTime(from + seconds).c_str());
    data.from = static_cast<double>(first) / record.frequency();
    data.seconds = seconds;
    data.frequency = record.frequency();

    // Annotations first: reading them leaves the signal file where it was.
    if (record.header()->annotationFile != 0) {
        AnnotationRecord a;
        while (TAVONextAnnotation(record.header(), &a)) {
            if (a.time >= first + wanted) break;
            if (a.time >= first) data.markers.push_back({static_cast<double>(a.time) / record.frequency(), a.code});
        }
    }
    record.seekFrame(first);
    std::vector<double> values;
    int32_t got = record.read(values, count);
    int n = record.signalCount();
    for (int s = 0; s < n; ++s) {
        PlotSignal signal{record.label(s), {}};
        for (int32_t f = 0; f < got; ++f) signal.values.push_back(values[static_cast<std::size_t>(f) * n + s]);
        data.signals.push_back(std::move(signal));
    }
    if (stress) {
        data.shaded = noiseOnSegments(data.from, data.from + seconds);
        data.note = "stress test: noise off for the first 300 s, then on (shaded) and off by turns every 120 s";
    }
    return data;
}

void addPlotCommand(CLI::App& app) {
    auto options = std::make_shared<PlotOptions>();
    CLI::App* cmd = app.add_subcommand("plot", "Draw a stretch of a record as SVG, in physical units, annotations marked");
    cmd->add_option("REC", options->rec, "The record (dir/name or dir/name.hea)")->required();
    cmd->add_option("--from", options->from, "Start at this time, in seconds")->check(nonNegativeNumber());
    cmd->add_option("--seconds", options->seconds, "Length of the stretch, in seconds (default 10)")
        ->check(positiveNumber());
    cmd->add_option("--out", options->out, "The SVG file to write")->required();
    cmd->add_option("--annotations", options->annotations,
                    "Mark the annotations of this file instead of the record's own (for a stress-test "
                    "output: the clean record's)");
    cmd->add_flag("--stress", options->stress,
                  "Shade the stress test's noise-on segments (off for 300 s, then 120 s on, 120 s off)");
    cmd->callback([options] {
        Record record(options->rec, OpenOptions{options->annotations.empty(), false});
        if (!options->annotations.empty()) {
            if (!isFile(options->annotations)) throw Error(options->annotations + ": no such annotation file");
            if (!TAVOLoadAnnotation(options->annotations.c_str(), record.header())) {
                throw Error(options->annotations + ": not a readable annotation file (it is empty)");
            }
        }
        std::string svg = renderSvg(plotRecord(record, options->from, options->seconds, options->stress));
        std::vector<std::string> inputs = record.files();
        if (!options->annotations.empty()) inputs.push_back(options->annotations);
        writeOutputFile(options->out, svg, inputs);
        std::printf("wrote %s\n", options->out.c_str());
    });
}

}  // namespace tavo::cli
