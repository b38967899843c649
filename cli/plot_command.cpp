// tavo plot REC: a stretch of a record drawn as SVG.
#include <cmath>

#include "commands.h"
#include "output.h"
#include "plot.h"
#include "plot_record.h"
#include "record.h"
#include "staging.h"
#include "values.h"

namespace tavo::cli {

namespace {

// Filled in while the command line is parsed and read by the callback afterwards. An empty
// annotations string means the record's own annotations are used.
struct PlotOptions {
    std::string rec;
    double from = 0;
    double seconds = 10;
    std::string out;
    std::string annotations;
    bool stress = false;
};

}  // namespace

// Works in whole frames: the requested times are rounded to frames, the stretch is cut at the end
// of the data, and the times stored in the result are computed back from those frames. Layout
// comes before markers and signals because both need its column count. Throws Error when the start
// lies past the data or the signal file ends early.
PlotData plotRecord(Record& record, double from, double seconds, bool stress) {
    const int frequency = record.frequency();
    const int64_t end = record.dataFrames();
    auto first = static_cast<int64_t>(std::llround(from * frequency));
    // This also guarantees that at least one frame is left, so the span passed to plotLayout is
    // above 0.
    if (first >= end) {
        throw Error(record.paths().header + format(": --from %g s is at or past the end of the data at %s", from,
                                                   clockTime(record.dataSeconds()).c_str()));
    }
    // A length shorter than half a frame would round to 0; one value is drawn instead. With 3600
    // frames in the record, a start at 3000 and 3600 wanted, count becomes 600 and the warning is
    // given.
    int64_t wanted = std::max<int64_t>(1, std::llround(seconds * frequency));
    int64_t count = std::min(wanted, end - first);
    if (count < wanted) {
        warn(record.paths().header + format(": the stretch %s to %s runs past the end of the data at %s; drawn to the end",
                                            clockTime(from).c_str(), clockTime(from + seconds).c_str(),
                                            clockTime(record.dataSeconds()).c_str()));
    }

    PlotData data;
    // From the rounded frame, so that the first value sits exactly on the left edge of the plot.
    data.from = static_cast<double>(first) / frequency;
    data.seconds = static_cast<double>(count) / frequency;
    data.frequency = frequency;
    data.layout = plotLayout(data.seconds);
    data.title = format("record %s: %s to %s", record.name().c_str(), clockTime(data.from).c_str(),
                        clockTime(data.from + data.seconds).c_str());

    // Annotations first: reading them leaves the signal file where it was.
    data.markers = PlotMarkers(data.from, data.seconds, data.layout.columns);
    if (record.header()->annotationFile != 0) {
        AnnotationRecord a;
        TAVOAnnotationSeekBegin(record.header());
        while (TAVONextAnnotation(record.header(), &a)) {
            // Stopping here relies on the annotations being in time order; those before the
            // stretch are read and passed over.
            if (a.time >= first + count) break;
            if (a.time >= first) data.markers.add(static_cast<double>(a.time) / frequency, a.code);
        }
    }
    const int n = record.signalCount();
    for (int s = 0; s < n; ++s) {
        std::string name = record.description(s).empty() ? "signal " + std::to_string(s) : record.description(s);
        // count must be the number of values really to come, as PlotSignal spreads them over its
        // columns by it.
        data.signals.emplace_back(name, record.units(s), count, data.layout.columns);
    }
    record.seekFrame(first);
    std::vector<double> values;
    for (int64_t left = count; left > 0;) {
        // Reading at most 4096 frames at a time keeps the buffer small however long the stretch
        // is. A read may return fewer, so left goes down by what came; a read of 0 has to throw,
        // or the loop would not end.
        int32_t got = record.read(values, static_cast<int32_t>(std::min<int64_t>(left, 4096)));
        if (got == 0) throw Error(record.signalPath() + ": the signal file ends early");
        for (int32_t f = 0; f < got; ++f) {
            // The buffer holds frame after frame with one value per signal: with two signals,
            // frame 3 of signal 1 is at index 7.
            for (int s = 0; s < n; ++s) data.signals[s].add(values[static_cast<std::size_t>(f) * n + s]);
        }
        left -= got;
    }
    if (stress) {
        data.shaded = noiseOnSegments(data.from, data.from + data.seconds);
        data.notes.push_back("stress test: noise off for the first 300 s, then on (shaded) and off by turns every 120 s");
    }
    return data;
}

// The options live in a shared_ptr because the parser writes to them and the callback reads them
// after this function has returned; the callback's copy keeps them alive.
void addPlotCommand(CLI::App& app) {
    auto options = std::make_shared<PlotOptions>();
    CLI::App* cmd = app.add_subcommand(
        "plot", "Draw a stretch of a record as SVG on an ECG grid (25 mm/s, 10 mm/mV), annotations marked");
    cmd->add_option("REC", options->rec, "The record (dir/name or dir/name.hea)")->required();
    cmd->add_option("--from", options->from, "Start at this time, in seconds")->check(nonNegativeNumber());
    cmd->add_option("--seconds", options->seconds, "Length of the stretch, in seconds (default 10; cut at the end of the record)")
        ->check(positiveNumber());
    cmd->add_option("--out", options->out, "The SVG file to write, - for standard output")->required();
    cmd->add_option("--annotations", options->annotations,
                    "Mark the annotations of this file instead of the record's own (for a stress-test "
                    "output: the clean record's)");
    cmd->add_flag("--stress", options->stress,
                  "Shade the stress test's noise-on segments (off for 300 s, then 120 s on, 120 s off)");
    cmd->callback([options] {
        Record record(options->rec, OpenOptions{options->annotations.empty(), false});
        if (!options->annotations.empty()) {
            requireFile(options->annotations, "annotation file");
            // Loads into the same header that plotRecord reads annotations from, so it has to
            // happen before that call.
            if (!TAVOLoadAnnotation(options->annotations.c_str(), record.header())) {
                throw Error(options->annotations + ": not a readable annotation file (it is empty or unreadable)");
            }
        }
        // The whole drawing is built in memory first, so an Error while reading is thrown before
        // any output is written.
        std::string svg = renderSvg(plotRecord(record, options->from, options->seconds, options->stress));
        std::vector<std::string> inputs = record.files();
        if (!options->annotations.empty()) inputs.push_back(options->annotations);
        if (options->out == "-") useBinaryStandardOutput();
        writeOutputFile(options->out, svg, inputs);
        // With - the SVG itself goes to standard output, and this message would end up inside it.
        if (options->out != "-") std::printf("wrote %s\n", options->out.c_str());
    });
}

}  // namespace tavo::cli
