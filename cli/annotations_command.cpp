// tavo annotations REC: every annotation of the record's annotation file.
#include <map>

#include "commands.h"
#include "output.h"
#include "record.h"

namespace tavo::cli {

namespace {

struct AnnotationsOptions {
    std::string rec;
    bool json = false;
};

void run(const AnnotationsOptions& options) {
    Record record(options.rec);
    if (record.annotationPath().empty()) {
        std::string atr = record.annotationFile();
        throw Error(isFile(atr) ? atr + ": not a readable annotation file (it is empty)"
                                    : atr + ": no annotation file for record " + record.name());
    }
    std::vector<AnnotationRecord> annotations;
    AnnotationRecord a;
    while (TAVONextAnnotation(record.header(), &a)) annotations.push_back(a);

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
            json.field("time", static_cast<double>(r.time) / record.frequency());
            json.field("frame", r.time);
            json.field("code", int{r.code});
            json.field("subtype", int{r.subtype});
            json.field("channel", int{r.channel});
            json.field("number", int{r.number});
            json.field("aux", r.aux);
            json.endObject();
        }
        json.endArray();
        json.endObject();
        return;
    }
    Table table({"time", "seconds", "frame", "code", "subtype", "channel", "number", "aux"});
    std::map<int, int> counts;
    for (const AnnotationRecord& r : annotations) {
        double seconds = static_cast<double>(r.time) / record.frequency();
        table.row({clockTime(seconds), format("%.3f", seconds), std::to_string(r.time), std::to_string(r.code),
                   std::to_string(r.subtype), std::to_string(r.channel), std::to_string(r.number), r.aux});
        ++counts[r.code];
    }
    table.print(stdout);
    std::printf("\n%zu annotations in %s:", annotations.size(), record.annotationPath().c_str());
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
    cmd->add_flag("--json", options->json, "Print JSON for scripts");
    cmd->callback([options] { run(*options); });
}

}  // namespace tavo::cli
