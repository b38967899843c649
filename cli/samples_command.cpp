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

void run(const SamplesOptions& options) {
    Record record(options.rec, false);
    record.seek(options.from);
    int n = record.signalCount();
    const RecordHeader& h = *record.header();
    auto first = static_cast<int64_t>(std::llround(options.from * record.frequency()));
    int64_t left = options.frames >= 0 ? options.frames : record.sampleCount() - first;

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
        std::printf("frame,time");
        for (int s = 0; s < n; ++s) {
            std::string label = options.raw ? record.description(s) + " (adu)" : record.label(s);
            std::printf(",%s", label.c_str());
        }
        std::printf("\n");
    }
    std::vector<double> values;
    int64_t frame = first;
    while (left > 0) {
        int32_t want = static_cast<int32_t>(std::min<int64_t>(left, kChunk));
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
            std::printf("\n");
        }
        if (got < want) break;  // the signal file has ended
        left -= got;
    }
    if (json) {
        json->endArray();
        json->endObject();
    }
}

}  // namespace

void addSamplesCommand(CLI::App& app) {
    auto options = std::make_shared<SamplesOptions>();
    CLI::App* cmd = app.add_subcommand("samples", "Print a record's frames as CSV: frame, time, one column per signal");
    cmd->add_option("REC", options->rec, "The record (dir/name or dir/name.hea)")->required();
    cmd->add_option("--from", options->from, "Start at this time, in seconds")->check(nonNegativeNumber());
    cmd->add_option("--frames", options->frames, "Print at most N frames (default: to the end)")
        ->check(wholeNumber());
    cmd->add_flag("--raw", options->raw, "Print ADC units instead of physical units");
    cmd->add_flag("--json", options->json, "Print JSON for scripts: frames as [frame, time, values...]");
    cmd->callback([options] { run(*options); });
}

}  // namespace tavo::cli
