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

// The value columns: one per signal in physical units; in ADC units every
// sample of the frame, a signal of k samples a frame giving k columns.
struct Columns {
    std::vector<std::string> descriptions, units, labels;
};

Columns columnsOf(const Record& record, bool raw) {
    Columns columns;
    for (int s = 0; s < record.signalCount(); ++s) {
        int k = raw ? record.header()->signals[s].samplesPerFrame : 1;
        for (int j = 0; j < k; ++j) {
            std::string description = record.description(s);
            if (k > 1) description += format(" #%d", j + 1);
            columns.descriptions.push_back(description);
            columns.units.push_back(raw ? std::string("adu") : record.units(s));
            columns.labels.push_back(raw ? description + " (adu)" : record.label(s));
        }
    }
    return columns;
}

// Where the frames go: CSV rows or the JSON document's array.
class FrameOutput {
public:
    virtual ~FrameOutput() = default;
    virtual void frame(int64_t frame, double time, const double* physical, const int32_t* raw, std::size_t count) = 0;
    virtual void finish() {}
};

class CsvOutput : public FrameOutput {
public:
    explicit CsvOutput(const Columns& columns) {
        useBinaryStandardOutput();
        std::printf("frame,time");
        for (const std::string& label : columns.labels) std::printf(",%s", csvField(label).c_str());
        std::printf("\r\n");
    }
    void frame(int64_t frame, double time, const double* physical, const int32_t* raw, std::size_t count) override {
        std::printf("%lld,%.4f", static_cast<long long>(frame), time);
        for (std::size_t c = 0; c < count; ++c) {
            raw != nullptr ? std::printf(",%d", static_cast<int>(raw[c])) : std::printf(",%.6g", physical[c]);
        }
        std::printf("\r\n");
    }
};

class JsonOutput : public FrameOutput {
public:
    JsonOutput(const Record& record, const Columns& columns, bool raw) : json_(stdout) {
        json_.beginObject();
        json_.field("record", record.name());
        json_.field("frequency", record.frequency());
        json_.field("raw", raw);
        json_.key("signals").beginArray();
        for (const std::string& description : columns.descriptions) json_.value(description);
        json_.endArray();
        json_.key("units").beginArray();
        for (const std::string& units : columns.units) json_.value(units);
        json_.endArray();
        json_.key("frames").beginArray();
    }
    void frame(int64_t frame, double time, const double* physical, const int32_t* raw, std::size_t count) override {
        json_.beginArray().value(frame).value(time);
        for (std::size_t c = 0; c < count; ++c) raw != nullptr ? json_.value(int64_t{raw[c]}) : json_.value(physical[c]);
        json_.endArray();
    }
    void finish() override { json_.endArray().endObject(); }

private:
    JsonWriter json_;
};

// The first frame to print, refused when it lies past the data.
int64_t firstFrame(const Record& record, const SamplesOptions& options) {
    auto first = static_cast<int64_t>(std::llround(options.from * record.frequency()));
    // A start at the end of the data has no frame to print, unless none is asked for.
    if (first > record.dataFrames() || (first == record.dataFrames() && options.frames != 0)) {
        std::string end = format("%s (frame %lld)", clockTime(record.dataSeconds()).c_str(),
                                 static_cast<long long>(record.dataFrames()));
        throw Error(record.paths().header + format(": --from %g s is past the end of the data at ", options.from) + end);
    }
    return first;
}

// Prints up to wanted frames from the record's position; returns those printed.
int64_t printFrames(Record& record, FrameOutput& output, int64_t wanted, bool raw, std::size_t width) {
    std::vector<double> physical;
    std::vector<int32_t> samples;
    int64_t printed = 0;
    while (printed < wanted) {
        auto want = static_cast<int32_t>(std::min<int64_t>(wanted - printed, kChunk));
        int64_t frame = record.position();
        int32_t got = raw ? record.readSamples(samples, want) : record.read(physical, want);
        for (int32_t f = 0; f < got; ++f, ++frame) {
            std::size_t at = static_cast<std::size_t>(f) * width;
            output.frame(frame, static_cast<double>(frame) / record.frequency(), raw ? nullptr : &physical[at],
                         raw ? &samples[at] : nullptr, width);
        }
        printed += got;
        checkStandardOutput();
        if (got < want) break;  // the signal file has ended
    }
    return printed;
}

void run(const SamplesOptions& options) {
    Record record(options.rec, kWithoutAnnotations);
    int64_t first = firstFrame(record, options);
    record.seekFrame(first);
    // Frames asked for: those given by --frames, else those to the end that the header declares.
    // Frames that the data does not hold are reported after those it does are printed.
    int64_t wanted = options.frames >= 0 ? options.frames : std::max<int64_t>(0, record.sampleCount() - first);
    Columns columns = columnsOf(record, options.raw);
    std::unique_ptr<FrameOutput> output;
    if (options.json) {
        output = std::make_unique<JsonOutput>(record, columns, options.raw);
    } else {
        output = std::make_unique<CsvOutput>(columns);
    }
    int64_t printed = printFrames(record, *output, wanted, options.raw, columns.labels.size());
    output->finish();
    output.reset();
    if (printed < wanted) {
        std::fflush(stdout);
        throw Error(record.signalPath() + format(": the data ends at frame %lld, so %lld of the %lld frames asked for were printed",
                                                 static_cast<long long>(first + printed), static_cast<long long>(printed),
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
    cmd->add_flag("--raw", options->raw,
                  "Print ADC units as the file holds them instead of physical units: every sample of a frame, "
                  "a signal of k samples a frame in k columns");
    cmd->add_flag("--json", options->json, "Print JSON for scripts: frames as [frame, time, values...]");
    cmd->callback([options] { run(*options); });
}

}  // namespace tavo::cli
