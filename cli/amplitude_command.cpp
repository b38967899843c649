// tavo amplitude REC: the typical amplitude of every signal, as the
// library measures it.
#include "commands.h"
#include "measure.h"
#include "output.h"
#include "record.h"

namespace tavo::cli {

namespace {

// Parsing fills these fields, and run reads them only afterwards. The defaults stand for a call
// with neither flag.
struct AmplitudeOptions {
    std::string rec;
    bool rms = false;
    bool json = false;
};

void run(const AmplitudeOptions& options) {
    // --rms turns off the first open option. From here on the method is read from
    // amplitudes.peakToPeak, not from the flag, because a record can end up measured by RMS
    // without it.
    Record record(options.rec, OpenOptions{!options.rms, false});
    Amplitudes amplitudes = measureAmplitudes(record);
    warnIfFewMeasurements(record.paths().header, amplitudes);
    const RecordHeader& h = *record.header();
    if (options.json) {
        JsonWriter json(stdout);
        json.beginObject();
        json.field("record", record.name());
        json.field("method", amplitudes.peakToPeak ? "peak-to-peak" : "rms");
        json.field("measurements", amplitudes.measurements);
        json.field("passedOver", amplitudes.passedOver);
        json.key("annotations");
        // Both branches return the writer, so exactly one value follows the key; RMS results name
        // no annotation file.
        amplitudes.peakToPeak ? json.value(record.annotationPath()) : json.null();
        json.key("signals");
        json.beginArray();
        for (int s = 0; s < record.signalCount(); ++s) {
            json.beginObject();
            json.field("description", record.description(s));
            json.field("adu", amplitudes.values[s]);
            // Gain is ADC units per physical unit: 300 adu at a gain of 200 gives 1.5.
            json.field("physical", amplitudes.values[s] / h.signals[s].gain);
            json.field("units", record.units(s));
            json.endObject();
        }
        json.endArray();
        json.endObject();
        // Leaving here destroys the writer, which sends out its remaining text and keeps the table
        // out of the JSON.
        return;
    }
    // The temporary strings behind the c_str() calls live until the end of this full expression,
    // so printf can read them.
    std::printf("record %s: %s%s, the trimmed mean of %d slots, %d of them measured\n\n", record.name().c_str(),
                amplitudes.method().c_str(),
                amplitudes.peakToPeak ? (" (" + record.annotationPath() + ")").c_str() : "", amplitudes.slots,
                amplitudes.measurements);
    Table table({"#", "signal", "amplitude (adu)", "amplitude", "units"});
    for (int s = 0; s < record.signalCount(); ++s) {
        table.row({std::to_string(s), record.description(s), format("%.5f", amplitudes.values[s]),
                   format("%.5g", amplitudes.values[s] / h.signals[s].gain), record.units(s)});
    }
    table.print(stdout);
}

}  // namespace

void addAmplitudeCommand(CLI::App& app) {
    // Shared ownership keeps the options alive after this function returns: the parser holds
    // references to the fields, and the callback's copy of the pointer keeps them valid. A plain
    // local would dangle by the time parsing starts.
    auto options = std::make_shared<AmplitudeOptions>();
    CLI::App* cmd = app.add_subcommand(
        "amplitude", "Measure each signal's typical amplitude (peak-to-peak at annotated beats, else RMS)");
    cmd->add_option("REC", options->rec, "The record (dir/name or dir/name.hea)")->required();
    cmd->add_flag("--rms", options->rms, "Measure RMS windows even when the record has annotations");
    cmd->add_flag("--json", options->json, "Print JSON for scripts");
    cmd->callback([options] { run(*options); });
}

}  // namespace tavo::cli
