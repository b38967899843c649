// tavo nst: the noise stress test, with the amplitudes, scale factors and
// schedule that explain its output.
#include <cmath>
#include <cstdlib>

#include "commands.h"
#include "output.h"
#include "record.h"
#include "stress.h"
#include "values.h"

namespace tavo::cli {

namespace {

// Filled by the parser, except hasSnr, which the callback sets before parseNoise reads it.
struct NstOptions {
    std::string clean;
    std::vector<std::string> noises;
    double snr = 0;
    bool hasSnr = false;
    std::string out;
    bool json = false;
};

// REC@SNR: the ratio after the last '@', when what follows it is a number.
NoiseInput parseNoise(const std::string& text, const NstOptions& options) {
    // The last '@' counts, so a record name may itself contain one: "a@b@6" is record "a@b" at 6
    // dB.
    std::size_t at = text.rfind('@');
    if (at != std::string::npos) {
        const char* start = text.c_str() + at + 1;
        char* end = nullptr;
        double snr = std::strtod(start, &end);
        // The number must reach the end of the text. "rec@" and "rec@x" fail here and are taken
        // whole as record names, which then need --snr.
        if (end != start && *end == '\0') {
            // strtod also accepts "inf" and "nan", and turns an overflowing number into infinity.
            if (!std::isfinite(snr)) throw UsageError("--noise: " + quote(text) + ": the ratio " + quote(start) + " is not a finite number");
            return {text.substr(0, at), snr};
        }
    }
    // Reached when the text carries no ratio of its own; a ratio after '@' takes precedence over
    // --snr.
    if (!options.hasSnr) throw UsageError("--noise: " + quote(text) + ": give the ratio as REC@SNR or with --snr DB");
    return {text, options.snr};
}

// Prints the clean amplitudes first, then for each noise the factor and the scales that follow
// from them, so that a reader can recompute every scale from the figures above it.
void printText(const StressReport& r) {
    std::printf("clean record %s: %s%s\n", r.cleanName.c_str(), r.clean.method().c_str(),
                r.cleanAnnotations.empty() ? "" : (" (" + r.cleanAnnotations + ")").c_str());
    Table clean({"signal", "amplitude (adu)"});
    for (std::size_t s = 0; s < r.clean.values.size(); ++s) {
        clean.row({r.cleanDescriptions[s], format("%.5f", r.clean.values[s])});
    }
    clean.print(stdout, "  ");
    for (const NoiseReport& n : r.noises) {
        std::printf("\nnoise record %s at %g dB: %s\n", n.name.c_str(), n.snr, n.amplitudes.method().c_str());
        // At 0 dB k is sqrt(2) / 4 = 0.353553; at 20 dB it is a tenth of that, 0.0353553.
        std::printf("  k = 10^(%g / -20) x sqrt(2) / 4 = %.6g; scale = k x clean amplitude / noise amplitude\n",
                    n.snr, n.factor);
        Table table({"clean signal", "noise signal", "noise amplitude (adu)", "scale"});
        std::size_t m = n.amplitudes.values.size();
        // One row for each scale, hence for each clean signal. The noise signals are used in turn:
        // with three clean and two noise signals the rows show noise signals 0, 1, 0.
        for (std::size_t s = 0; s < n.scales.size(); ++s) {
            table.row({r.cleanDescriptions[s], std::to_string(s % m), format("%.5f", n.amplitudes.values[s % m]),
                       format("%.6g", n.scales[s])});
        }
        table.print(stdout, "  ");
    }
    // The cast keeps the fraction of a second that an integer division would drop.
    std::printf("\noutput %s: %d frames at %d Hz (%s)\nschedule of the noise:\n", r.header.c_str(), r.frames,
                r.frequency, clockTime(static_cast<double>(r.frames) / r.frequency).c_str());
    Table schedule({"from (s)", "to (s)", "noise"});
    for (const ScheduleSegment& s : r.schedule) schedule.row({format("%g", s.start), format("%g", s.end), s.on ? "on" : "off"});
    schedule.print(stdout, "  ");
}

// Calls must follow the nesting of the document: inside an object each value needs its key first,
// and each begin needs its end. Numbers go out unrounded, unlike the table's five decimals.
void printJson(const StressReport& r) {
    JsonWriter json(stdout);
    json.beginObject();
    json.key("clean");
    json.beginObject();
    json.field("record", r.cleanName);
    // A short fixed word for scripts, where printText shows the sentence from method().
    json.field("method", r.clean.peakToPeak ? "peak-to-peak" : "rms");
    json.field("amplitudes", r.clean.values);
    json.field("measurements", r.clean.measurements);
    json.field("passedOver", r.clean.passedOver);
    json.endObject();
    json.key("noises");
    json.beginArray();
    for (const NoiseReport& n : r.noises) {
        json.beginObject();
        json.field("record", n.name);
        json.field("snr", n.snr);
        json.field("method", n.amplitudes.peakToPeak ? "peak-to-peak" : "rms");
        json.field("amplitudes", n.amplitudes.values);
        json.field("measurements", n.amplitudes.measurements);
        json.field("passedOver", n.amplitudes.passedOver);
        json.field("k", n.factor);
        json.field("scales", n.scales);
        json.field("restarts", n.restarts);
        json.endObject();
    }
    json.endArray();
    json.field("output", r.header);
    json.field("frequency", r.frequency);
    json.field("frames", r.frames);
    json.field("format", r.outputFormat);
    json.field("clipped", r.clipped);
    json.key("schedule");
    json.beginArray();
    for (const ScheduleSegment& s : r.schedule) {
        json.beginObject();
        json.field("start", s.start);
        json.field("end", s.end);
        json.field("noise", s.on);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

}  // namespace

// Registers the options and a callback; no work is done until the command line has been parsed.
void addNstCommand(CLI::App& app) {
    // Shared ownership, because the parser writes into these fields and the callback reads them
    // after this function has returned.
    auto options = std::make_shared<NstOptions>();
    CLI::App* cmd = app.add_subcommand(
        "nst", "Run the noise stress test: noise records scaled to a ratio, added to a clean record on a schedule");
    cmd->add_option("--clean", options->clean, "The clean record")->required();
    // Texts are stored as given, since a ratio may be missing here and come from an --snr that
    // follows later.
    cmd->add_option("--noise", options->noises, "A noise record, REC or REC@SNR (repeat for several)")->required();
    auto* snr = cmd->add_option("--snr", options->snr, "Signal-to-noise ratio in dB for noises given without @SNR")
                   ->check(finiteNumber());
    cmd->add_option("--out", options->out, "The output record (dir/name; name of 1 to 15 characters, no dot)")
        ->required();
    cmd->add_flag("--json", options->json, "Print JSON for scripts");
    cmd->callback([options, snr] {
        // Only the option's count tells a given --snr 0 from one that was left out, as both leave
        // snr at 0.
        options->hasSnr = snr->count() > 0;
        std::vector<NoiseInput> noises;
        // All noises are parsed before the test starts, so a bad ratio stops the command before
        // runStress is called.
        for (const std::string& text : options->noises) noises.push_back(parseNoise(text, *options));
        StressReport report = runStress(options->clean, noises, options->out);
        options->json ? printJson(report) : printText(report);
    });
}

}  // namespace tavo::cli
