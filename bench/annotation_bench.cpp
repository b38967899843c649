// Walking an annotation file: TAVONextAnnotation over 100,000 annotations
// with modifiers against one fread and a plain decoding loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "cases.h"
#include "inputs.h"
#include "plain.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo::bench {
namespace {

constexpr int32_t kAnnotations = 100000;

struct AnnotationInput {
    RecordFiles record;  // a record to hold the annotation stream
    std::string path;
};

template <class Consume>
void walkLibrary(RecordHeader* header, Consume consume) {
    TAVOAnnotationSeekBegin(header);
    AnnotationRecord record;
    while (TAVONextAnnotation(header, &record) == 1) consume(record);
}

test::HeaderPtr openAnnotations(const AnnotationInput& input) {
    test::HeaderPtr header(TAVOReadHeader(input.record.headerPath.c_str()));
    requireSame(header && TAVOLoadAnnotation(input.path.c_str(), header.get()) == 1, "cannot open " + input.path);
    return header;
}

// Written and checked on first use: the library must deliver exactly the
// baseline's records, byte for byte.
const AnnotationInput& annotationInput() {
    static const AnnotationInput input = [] {
        AnnotationInput made{writeRecord("annotated", {16, 2, 360, 0}), writeAnnotations("annotated", kAnnotations)};
        std::vector<AnnotationRecord> plain, library;
        std::vector<unsigned char> bytes(fileBytes(made.path));
        readWhole(made.path, bytes);
        decodeAnnotations(bytes, [&plain](const AnnotationRecord& r) { plain.push_back(r); });
        test::HeaderPtr header = openAnnotations(made);
        walkLibrary(header.get(), [&library](const AnnotationRecord& r) { library.push_back(r); });
        requireSame(plain.size() == kAnnotations, "annotation count");
        requireSame(library.size() == plain.size() &&
                        std::memcmp(plain.data(), library.data(), plain.size() * sizeof(AnnotationRecord)) == 0,
                    "annotation records");
        return made;
    }();
    return input;
}

// What both sides do with each record: enough to keep every field live.
struct Checksum {
    int64_t sum = 0;
    void operator()(const AnnotationRecord& r) {
        sum += r.time + r.code + r.subtype + r.channel + r.number + r.aux[0];
    }
};

void libraryCase(benchmark::State& state) {
    test::HeaderPtr header = openAnnotations(annotationInput());
    for (auto _ : state) {
        Checksum checksum;
        walkLibrary(header.get(), [&checksum](const AnnotationRecord& r) { checksum(r); });
        benchmark::DoNotOptimize(checksum.sum);
    }
    state.SetItemsProcessed(state.iterations() * kAnnotations);
}

void baselineCase(benchmark::State& state) {
    const AnnotationInput& input = annotationInput();
    std::vector<unsigned char> bytes(fileBytes(input.path));
    for (auto _ : state) {
        Checksum checksum;
        readWhole(input.path, bytes);
        decodeAnnotations(bytes, [&checksum](const AnnotationRecord& r) { checksum(r); });
        benchmark::DoNotOptimize(checksum.sum);
    }
    state.SetItemsProcessed(state.iterations() * kAnnotations);
}

}  // namespace

void registerAnnotationCases() {
    benchmark::RegisterBenchmark("walk/annotations/library", libraryCase)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("walk/annotations/baseline", baselineCase)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace tavo::bench
