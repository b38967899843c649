// tavo header REC: the record line and a table of the signals.
#include "commands.h"
#include "output.h"
#include "record.h"

namespace tavo::cli {

namespace {

struct HeaderOptions {
    std::string rec;
    bool json = false;
};

void printJson(const Record& record) {
    const RecordHeader& h = *record.header();
    JsonWriter json(stdout);
    json.beginObject();
    json.field("record", record.name());
    json.field("header", record.paths().header);
    json.field("signalCount", h.signalCount);
    json.field("frequency", h.frequency);
    json.field("frames", h.sampleCount);
    json.field("seconds", record.duration());
    // The key is written before the branch because both branches supply its value: a frame count,
    // or null when there is no signal file, which keeps that case apart from a count of 0.
    json.key("signalFileFrames");
    if (record.hasSignalFile()) {
        json.value(record.fileFrames());
    } else {
        json.null();
    }
    json.field("baseTime", h.baseTime);
    json.field("baseDate", h.baseDate);
    json.key("annotations");
    if (record.annotationPath().empty()) {
        json.null();
    } else {
        json.value(record.annotationPath());
    }
    json.key("signals");
    json.beginArray();
    for (int i = 0; i < h.signalCount; ++i) {
        const SignalSpec& s = h.signals[i];
        json.beginObject();
        json.field("file", s.fileName);
        json.field("format", s.format);
        json.field("samplesPerFrame", s.samplesPerFrame);
        // The braces allow only a conversion that does not narrow, and they make the argument a
        // double for the choice of overload.
        json.field("gain", double{s.gain});
        json.field("baseline", s.baseline);
        json.field("units", record.units(i));
        json.field("adcResolution", s.adcResolution);
        json.field("adcZero", s.adcZero);
        json.field("initialValue", s.initialValue);
        json.field("checksum", s.checksum);
        json.field("description", record.description(i));
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

void printText(const Record& record) {
    const RecordHeader& h = *record.header();
    std::printf("record %s: %d signal%s at %d Hz, %d frames (%s)", record.name().c_str(), h.signalCount,
                h.signalCount == 1 ? "" : "s", h.frequency, h.sampleCount, clockTime(record.duration()).c_str());
    // An empty base time drops the whole clause, the date included. The record line is still open
    // here; the next printf begins with the newline that ends it.
    if (h.baseTime[0] != '\0') std::printf(", starting %s %s", h.baseTime, h.baseDate);
    std::printf("\nannotations: %s\n\n",
                record.annotationPath().empty() ? "none" : record.annotationPath().c_str());
    Table table({"#", "file", "format", "gain", "baseline", "units", "bits", "zero", "initial", "checksum",
                 "description"});
    for (int i = 0; i < h.signalCount; ++i) {
        const SignalSpec& s = h.signals[i];
        std::string fmt = std::to_string(s.format);
        // Format 212 with 2 samples per frame shows as "212x2"; with 1 sample per frame it stays
        // "212".
        if (s.samplesPerFrame > 1) fmt += "x" + std::to_string(s.samplesPerFrame);
        // %.12g drops trailing zeros, so a gain of 200 prints as "200".
        table.row({std::to_string(i), s.fileName, fmt, format("%.12g", double{s.gain}), std::to_string(s.baseline),
                   record.units(i), std::to_string(s.adcResolution), std::to_string(s.adcZero),
                   std::to_string(s.initialValue), std::to_string(s.checksum), record.description(i)});
    }
    table.print(stdout);
    // With gain 200 and baseline 1024, an ADC value of 1224 is (1224 - 1024) / 200 = 1 physical
    // unit. The unit named in this line is that of signal 0; the table gives each signal's own.
    std::printf("\ngain is in ADC units per %s; physical value = (ADC value - baseline) / gain\n",
                record.units(0).c_str());
}

}  // namespace

void addHeaderCommand(CLI::App& app) {
    // The parser stores the arguments through references into this object, and that happens after
    // this function has returned. The callback's copy of the shared pointer keeps the object alive
    // until then.
    auto options = std::make_shared<HeaderOptions>();
    CLI::App* cmd = app.add_subcommand("header", "Show a record's header: the record line and its signals");
    cmd->add_option("REC", options->rec, "The record (dir/name or dir/name.hea)")->required();
    cmd->add_flag("--json", options->json, "Print JSON for scripts");
    cmd->callback([options] {
        // The record is opened inside the callback, so that happens only when this subcommand was
        // chosen, and it closes when the callback ends.
        Record record(options->rec, OpenOptions{true, true});
        options->json ? printJson(record) : printText(record);
    });
}

}  // namespace tavo::cli
