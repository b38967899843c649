// tavo samples REC: frames as CSV (or JSON), in physical or ADC units.
#include <cmath>

#include "commands.h"
#include "output.h"
#include "record.h"
#include "values.h"

namespace tavo::cli {

namespace {

struct SamplesOptions {
    std::string rec;
    double from = 0;
    int64_t frames = -1;
    bool raw = false;
    bool json = false;
};

constexpr int32_t kChunk = 4096;

// A CSV field as RFC 4180 has it: quoted when it holds a comma, a double
// quote or a line end, with its double quotes doubled.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string field = "\"";
    for (char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    return field + "\"";
}

void run(const SamplesOptions& options) {
    Record record(options.rec, kWithoutAnnotations);
    auto first = static_cast<int64_t>(std::llround(options.from * record.frequency()));
    // A start at the end of the data has no frame to print, unless none is asked for.
    if (first > record.dataFrames() || (first == record.dataFrames() && options.frames != 0)) {
        std::string end = format("%s (frame %lld)", clockTime(record.dataSeconds()).c_str(),
                                 static_cast<long long>(record.dataFrames()));
        throw Error(record.paths().header + format(": --from %g s is past the end of the data at ", options.from) + end);
    }
    record.seekFrame(first);
    int n = record.signalCount();
    const RecordHeader& h = *record.header();
    // Frames asked for: those given by --frames, else those to the end that the header declares.
    // Frames that the data does not hold are reported after those it does are printed.
    int64_t wanted = options.frames >= 0 ? options.frames : std::max<int64_t>(0, record.sampleCount() - first);

    // ADC values from physical ones: the inverse of (ADC - baseline) / gain.
    auto adc = [&](double value, int s) {
        return static_cast<long long>(std::llround(value * h.signals[s].gain + h.signals[s].baseline));
    };
    std::unique_ptr<JsonWriter> json;
    if (options.json) {
        json = std::make_unique<JsonWriter>(stdout);
        json->beginObject();
        json->field("record", record.name());
        json->field("frequency", record.frequency());
        json->field("raw", options.raw);
        json->key("signals");
        json->beginArray();
        for (int s = 0; s < n; ++s) json->value(record.description(s));
        json->endArray();
        json->key("units");
        json->beginArray();
        for (int s = 0; s < n; ++s) json->value(options.raw ? std::string("adu") : record.units(s));
        json->endArray();
        json->key("frames");
        json->beginArray();
    } else {
        useBinaryStandardOutput();
        std::printf("frame,time");
        for (int s = 0; s < n; ++s) {
            std::string label = options.raw ? record.description(s) + " (adu)" : record.label(s);
            std::printf(",%s", csvField(label).c_str());
        }
        std::printf("\r\n");
    }
    std::vector<double> values;
    int64_t frame = first, printed = 0;
    while (printed < wanted) {
        int32_t want = static_cast<int32_t>(std::min<int64_t>(wanted - printed, kChunk));
        int32_t got = record.read(values, want);
        for (int32_t f = 0; f < got; ++f, ++frame) {
            double time = static_cast<double>(frame) / record.frequency();
            const double* v = &values[static_cast<std::size_t>(f) * n];
            if (json) {
                json->beginArray();
                json->value(frame);
                json->value(time);
                for (int s = 0; s < n; ++s) options.raw ? json->value(static_cast<int64_t>(adc(v[s], s))) : json->value(v[s]);
                json->endArray();
                continue;
            }
            std::printf("%lld,%.4f", static_cast<long long>(frame), time);
            for (int s = 0; s < n; ++s) {
                options.raw ? std::printf(",%lld", adc(v[s], s)) : std::printf(",%.6g", v[s]);
            }
            std::printf("\r\n");
        }
        printed += got;
        checkStandardOutput();
        if (got < want) break;  // the signal file has ended
    }
    if (json) {
        json->endArray();
        json->endObject();
    }
    if (printed < wanted) {
        std::fflush(stdout);
        throw Error(record.signalPath() + format(": the data ends at frame %lld, so %lld of the %lld frames asked for were printed",
                                                 static_cast<long long>(frame), static_cast<long long>(printed),
                                                 static_cast<long long>(wanted)));
    }
}

}  // namespace

void addSamplesCommand(CLI::App& app) {
    auto options = std::make_shared<SamplesOptions>();
    CLI::App* cmd = app.add_subcommand(
        "samples", "Print a record's frames as CSV (RFC 4180): frame, time, one column per signal");
    cmd->add_option("REC", options->rec, "The record (dir/name or dir/name.hea)")->required();
    cmd->add_option("--from", options->from, "Start at this time, in seconds")->check(nonNegativeNumber());
    cmd->add_option("--frames", options->frames, "Print N frames (default: to the end); exit 1 when the data ends first")->check(wholeNumber());
    cmd->add_flag("--raw", options->raw, "Print ADC units instead of physical units");
    cmd->add_flag("--json", options->json, "Print JSON for scripts: frames as [frame, time, values...]");
    cmd->callback([options] { run(*options); });
}

}  // namespace tavo::cli
