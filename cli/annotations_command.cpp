// tavo annotations REC: every annotation of the record's annotation file.
#include <map>

#include "commands.h"
#include "output.h"
#include "record.h"

namespace tavo::cli {

namespace {

// Lists a record's annotations as a table or as JSON, with a count for each code. All annotations
// are read into memory first, because the warning about those beyond the data needs the complete
// list and comes before either form of output. The JSON branch returns early; the table is the
// default.
struct AnnotationsOptions {
    std::string rec;
    bool json = false;
};

// Warns about the annotations at or past the last frame of the data.
void warnPastTheData(const Record& record, const std::vector<AnnotationRecord>& annotations) {
    // Without a signal file there is no end of data to compare with.
    if (!record.hasSignalFile()) return;
    int64_t end = record.dataFrames();
    int64_t past = 0;
    // Frames count from 0, so a time equal to end is already outside: with 1000 frames, 999 is the
    // last one inside and 1000 is counted. The comparison adds 0 or 1.
    for (const AnnotationRecord& r : annotations) past += r.time >= end;
    if (past == 0) return;
    // The closing clause appears only if the data is shorter than the header declares, which tells
    // a cut signal file from annotations that overrun a complete one.
    warn(record.annotationPath() +
         format(": %lld of its %zu annotations lie past the end of the data at frame %lld (%s)%s", static_cast<long long>(past),
                annotations.size(), static_cast<long long>(end), clockTime(record.dataSeconds()).c_str(),
                end < record.sampleCount() ? ", where the signal file ends before the length the header declares" : ""));
}

void run(const AnnotationsOptions& options) {
    Record record(options.rec, OpenOptions{true, true});
    // An empty path means that no annotations were opened. A file that exists but could not be
    // used gets its own message; requireFile deals with the remaining case.
    if (record.annotationPath().empty()) {
        std::string atr = record.annotationFile();
        if (isFile(atr)) throw Error(atr + ": not a readable annotation file (it is empty or unreadable)");
        requireFile(atr, "annotation file");
    }
    std::vector<AnnotationRecord> annotations;
    // An ordered map, so both outputs list the codes in ascending order.
    std::map<int, int> counts;
    AnnotationRecord a;
    // The same struct is filled on every pass, so the list keeps a copy of each annotation.
    while (TAVONextAnnotation(record.header(), &a)) {
        annotations.push_back(a);
        ++counts[a.code];
    }
    warnPastTheData(record, annotations);

    if (options.json) {
        JsonWriter json(stdout);
        json.beginObject();
        json.field("record", record.name());
        json.field("file", record.annotationPath());
        json.field("frequency", record.frequency());
        json.key("annotations");
        json.beginArray();
        for (const AnnotationRecord& r : annotations) {
            json.beginObject();
            // The cast keeps the fraction: frame 540 at 360 Hz is 1.5 s. The exact frame number is
            // written beside it.
            json.field("time", static_cast<double>(r.time) / record.frequency());
            json.field("frame", r.time);
            // The braces make the value a plain int and compile only if the conversion cannot lose
            // anything.
            json.field("code", int{r.code});
            json.field("subtype", int{r.subtype});
            json.field("channel", int{r.channel});
            json.field("number", int{r.number});
            json.field("aux", r.aux);
            json.endObject();
        }
        json.endArray();
        json.key("counts");  // per code, the code as the key
        json.beginObject();
        for (const auto& [code, count] : counts) json.field(std::to_string(code), count);
        json.endObject();
        json.endObject();
        return;
    }
    Table table({"time", "seconds", "frame", "code", "subtype", "channel", "number", "aux"});
    for (const AnnotationRecord& r : annotations) {
        double seconds = static_cast<double>(r.time) / record.frequency();
        table.row({clockTime(seconds), format("%.3f", seconds), std::to_string(r.time), std::to_string(r.code),
                   std::to_string(r.subtype), std::to_string(r.channel), std::to_string(r.number), r.aux});
    }
    table.print(stdout);
    std::printf("\n%zu annotations in %s:", annotations.size(), record.annotationPath().c_str());
    // Continues the summary line, for example " code 1 x70" for seventy annotations of code 1.
    for (const auto& [code, count] : counts) std::printf(" code %d x%d", code, count);
    std::printf("\n");
}

}  // namespace

void addAnnotationsCommand(CLI::App& app) {
    auto options = std::make_shared<AnnotationsOptions>();
    CLI::App* cmd = app.add_subcommand(
        "annotations", "List a record's annotations: time, code, subtype, channel, number, aux");
    cmd->add_option("REC", options->rec, "The record (dir/name or dir/name.hea); its annotations are NAME.atr")
        ->required();
    cmd->add_flag("--json", options->json, "Print JSON for scripts, with the count of each code");
    // The lambda's copy of the pointer keeps the options alive until the parser runs it.
    cmd->callback([options] { run(*options); });
}

}  // namespace tavo::cli
