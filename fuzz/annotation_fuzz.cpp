// Annotation files: the input is the whole annotation file. It is walked
// to its end, rewound and walked again; the second walk must deliver the
// same times and codes (channel and number may carry over the rewind).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support.h"
#include "tavo.h"

namespace {

using tavo::fuzz::Scratch;

struct Delivered {
    int32_t time;
    uint8_t code;
};

std::vector<Delivered> walk(RecordHeader* header) {
    std::vector<Delivered> delivered;
    AnnotationRecord record;
    while (TAVONextAnnotation(header, &record) == 1) {
        FUZZ_CHECK(tavo::fuzz::terminated(record.aux));
        // Nothing follows the text: hosts compare and hash whole records.
        const char* first = record.aux;
        const char* last = first + sizeof record.aux;
        FUZZ_CHECK(std::all_of(std::find(first, last, '\0'), last, [](char c) { return c == '\0'; }));
        FUZZ_CHECK(record.code < 64);
        delivered.push_back({record.time, record.code});
    }
    return delivered;
}

RecordHeader* recordHeader() {
    const Scratch& scratch = Scratch::instance();
    if (!scratch.write("rec.hea", std::string("rec 1 360 1000\nrec.dat 16\n"))) return nullptr;
    return TAVOReadHeader(scratch.file("rec.hea").c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Scratch& scratch = Scratch::instance();
    RecordHeader* header = recordHeader();
    if (header == nullptr) return 0;
    if (scratch.write("rec.atr", data, size) &&
        TAVOLoadAnnotation(scratch.file("rec.atr").c_str(), header) == 1) {
        FUZZ_CHECK(size >= 2);
        std::vector<Delivered> first = walk(header);
        // Every annotation takes at least one word of the file.
        FUZZ_CHECK(first.size() <= size / 2);
        TAVOAnnotationSeekBegin(header);
        std::vector<Delivered> second = walk(header);
        FUZZ_CHECK(first.size() == second.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            FUZZ_CHECK(first[i].time == second[i].time && first[i].code == second[i].code);
        }
        // Loading the same file into the same header replaces the stream.
        FUZZ_CHECK(TAVOLoadAnnotation(scratch.file("rec.atr").c_str(), header) == 1);
    } else {
        FUZZ_CHECK(int64_t{header->annotationFile} == 0);
    }
    TAVOFreeHeader(header);
    return 0;
}
