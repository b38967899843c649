// Walking an annotation file: TAVONextAnnotation over 100,000 annotations
// with modifiers against one fread and a plain decoding loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "cases.h"
#include "inputs.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo::bench {
namespace {

constexpr int32_t kAnnotations = 100000;

struct AnnotationInput {
    RecordFiles record;  // a record to hold the annotation stream
    std::string path;
};

// The plain decoder: the words in memory, the same records as the library
// delivers them, consume(record) for each.
template <class Consume>
void decodePlain(const std::vector<unsigned char>& bytes, Consume consume) {
    const unsigned char* p = bytes.data();
    const unsigned char* end = p + bytes.size();
    auto word = [&p, end](uint16_t& w) {
        if (end - p < 2) return false;
        w = static_cast<uint16_t>(p[0] | p[1] << 8);
        p += 2;
        return true;
    };
    int32_t time = 0;
    int16_t channel = 0, number = 0;
    uint16_t pending;
    if (!word(pending)) return;
    AnnotationRecord record;
    while (pending != 0) {
        std::memset(&record, 0, sizeof record);
        record.code = static_cast<uint8_t>(pending >> 10);
        record.number = number;
        record.channel = channel;
        time += pending & 0x3FF;
        record.time = time;
        for (;;) {
            uint16_t w;
            if (!word(w)) return;
            int code = w >> 10;
            int16_t value = static_cast<int16_t>(w & 0x3FF);
            if (w == 0 || code < 59) {
                pending = w;
                break;
            }
            if (code == 59) {
                if (end - p < 4) return;
                time += static_cast<int32_t>(uint32_t{p[1]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[3]} << 8 | p[2]);
                p += 4;
            } else if (code == 60) {
                number = record.number = value;
            } else if (code == 61) {
                record.subtype = value;
            } else if (code == 62) {
                channel = record.channel = value;
            } else {
                std::size_t length = value & 0xFF, padded = length + (length & 1);
                if (static_cast<std::size_t>(end - p) < padded) return;
                std::size_t kept = strnlen(reinterpret_cast<const char*>(p), length);
                if (kept > sizeof record.aux - 1) kept = sizeof record.aux - 1;
                std::memcpy(record.aux, p, kept);
                p += padded;
            }
        }
        consume(record);
    }
}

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
        std::vector<unsigned char> bytes(std::filesystem::file_size(made.path));
        readWhole(made.path, bytes);
        decodePlain(bytes, [&plain](const AnnotationRecord& r) { plain.push_back(r); });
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
    std::vector<unsigned char> bytes(std::filesystem::file_size(input.path));
    for (auto _ : state) {
        Checksum checksum;
        readWhole(input.path, bytes);
        decodePlain(bytes, [&checksum](const AnnotationRecord& r) { checksum(r); });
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
