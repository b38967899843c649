// Walking an annotation file: TAVONextAnnotation over 100,000 annotations
// with modifiers against one fread and a plain decoding loop; and the floor
// of one call per annotation: the same plain step behind a call, with its
// cursor and the stream kept between calls, as the export keeps them.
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

// Three walkers hand the same annotation records to a callback: walkLibrary through the library,
// decodeAnnotations over bytes in memory, and walkStream one call at a time from a stdio stream.
// annotationInput writes the file once and compares the three results before a case uses it. Each
// timed iteration then starts again at the first annotation and adds the records into a fresh
// Checksum, so the cases differ in how they read and decode, not in what they do with a record.
constexpr int32_t kAnnotations = 100000;

struct AnnotationInput {
    RecordFiles record;  // a record to hold the annotation stream
    std::string path;
};

template <class Consume>
void walkLibrary(RecordHeader* header, Consume consume) {
    // Going back to the start lets one open header serve every iteration. Any result other than 1
    // ends the walk, so a failure shows up as too few records in annotationInput.
    TAVOAnnotationSeekBegin(header);
    AnnotationRecord record;
    while (TAVONextAnnotation(header, &record) == 1) consume(record);
}

test::HeaderPtr openAnnotations(const AnnotationInput& input) {
    test::HeaderPtr header(TAVOReadHeader(input.record.headerPath.c_str()));
    // The annotations load into an existing header, so the null test has to come first. A failure
    // throws, and HeaderPtr still owns the header then.
    requireSame(header && TAVOLoadAnnotation(input.path.c_str(), header.get()) == 1, "cannot open " + input.path);
    return header;
}

// The floor's state between two calls.
struct StreamCursor {
    std::FILE* file;
    // The first word of the next annotation, already read; 0 means that there is none.
    uint16_t pending = 0;
    int32_t time = 0;
    // These two carry over from one annotation to the next until a modifier changes them.
    int16_t channel = 0, number = 0;
};

bool streamWord(std::FILE* file, uint16_t& w) {
    // Low byte first. The two reads are separate declarators, so their order is fixed. At the end
    // of the file w is meaningless and the result is false.
    int low = plainGetc(file), high = plainGetc(file);
    w = static_cast<uint16_t>(low | high << 8);
    return low != EOF && high != EOF;
}

// One annotation per call, the plainest way: words from the stream.
__attribute__((noinline)) bool nextFromStream(StreamCursor& c, AnnotationRecord& record) {
    if (c.pending == 0) return false;
    // Clears the subtype, the text and any padding, which the memcmp in annotationInput also
    // compares.
    std::memset(&record, 0, sizeof record);
    // The top six bits are the code and the low ten the step in time: 0x0412 is code 1, 18 after
    // the previous annotation.
    record.code = static_cast<uint8_t>(c.pending >> 10);
    record.number = c.number;
    record.channel = c.channel;
    record.time = c.time += c.pending & 0x3FF;
    for (uint16_t w; streamWord(c.file, w);) {
        const int code = w >> 10;
        const int16_t value = static_cast<int16_t>(w & 0x3FF);
        // Modifiers follow the annotation they belong to, so a record is complete only when the
        // next annotation's word, or the closing 0, has been read. That word waits in pending for
        // the next call.
        if (w == 0 || code < 59) {
            c.pending = w;
            return true;
        }
        unsigned char bytes[256];
        if (code == 59) {
            if (plainRead(bytes, 4, c.file) != 4) return false;
            // The high 16-bit word comes first, each word with its low byte first: 01 00 A0 86 is
            // 0x000186A0, or 100000. The skip goes to the cursor alone, because record.time is
            // already set and the jump lies before the next annotation.
            c.time += static_cast<int32_t>(uint32_t{bytes[1]} << 24 | uint32_t{bytes[0]} << 16 | uint32_t{bytes[3]} << 8 | bytes[2]);
        } else if (code == 60) {
            c.number = record.number = value;
        } else if (code == 61) {
            record.subtype = value;
        } else if (code == 62) {
            c.channel = record.channel = value;
        } else {
            // Text is padded to an even length, so 5 bytes take up 6. The longest, 255, pads to
            // 256 and just fits the buffer.
            const std::size_t length = value & 0xFF, padded = length + (length & 1);
            if (plainRead(bytes, padded, c.file) != padded) return false;
            std::size_t kept = strnlen(reinterpret_cast<const char*>(bytes), length);
            // At most one byte less than the field is copied, so the zero from the memset still
            // ends the text.
            std::memcpy(record.aux, bytes, kept < sizeof record.aux ? kept : sizeof record.aux - 1);
        }
    }
    return false;
}

template <class Consume>
void walkStream(std::FILE* file, Consume consume) {
    std::fseek(file, 0, SEEK_SET);
    StreamCursor cursor{file};
    // A file too short for one word gives an empty walk.
    if (!streamWord(file, cursor.pending)) cursor.pending = 0;
    AnnotationRecord record;
    while (nextFromStream(cursor, record)) consume(record);
}

// Written and checked on first use: the library and the floor must
// deliver exactly the baseline's records, byte for byte.
const AnnotationInput& annotationInput() {
    // If a check throws, the static stays unset and the next call starts over.
    static const AnnotationInput input = [] {
        AnnotationInput made{writeRecord("annotated", {16, 2, 360, 0}), writeAnnotations("annotated", kAnnotations)};
        std::vector<AnnotationRecord> plain, library;
        std::vector<unsigned char> bytes(fileBytes(made.path));
        readWhole(made.path, bytes);
        decodeAnnotations(bytes, [&plain](const AnnotationRecord& r) { plain.push_back(r); });
        test::HeaderPtr header = openAnnotations(made);
        walkLibrary(header.get(), [&library](const AnnotationRecord& r) { library.push_back(r); });
        std::vector<AnnotationRecord> floor;
        std::FILE* file = std::fopen(made.path.c_str(), "rb");
        requireSame(file != nullptr, "cannot open " + made.path);
        walkStream(file, [&floor](const AnnotationRecord& r) { floor.push_back(r); });
        std::fclose(file);
        requireSame(plain.size() == kAnnotations, "annotation count");
        for (const std::vector<AnnotationRecord>* other : {&library, &floor}) {
            // The sizes must match before memcmp may read plain.size() records from the other
            // vector.
            requireSame(other->size() == plain.size() &&
                            std::memcmp(plain.data(), other->data(), plain.size() * sizeof(AnnotationRecord)) == 0,
                        "annotation records");
        }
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
    // Opening the file stays outside the timed loop; walkLibrary rewinds.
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
        // The read is timed along with the decoding; only the buffer is allocated beforehand.
        readWhole(input.path, bytes);
        decodeAnnotations(bytes, [&checksum](const AnnotationRecord& r) { checksum(r); });
        benchmark::DoNotOptimize(checksum.sum);
    }
    state.SetItemsProcessed(state.iterations() * kAnnotations);
}

void floorCase(benchmark::State& state) {
    // Asking for the input first also runs its checks before the timing starts.
    const AnnotationInput& input = annotationInput();
    std::FILE* file = std::fopen(input.path.c_str(), "rb");
    for (auto _ : state) {
        Checksum checksum;
        walkStream(file, [&checksum](const AnnotationRecord& r) { checksum(r); });
        benchmark::DoNotOptimize(checksum.sum);
    }
    std::fclose(file);
    // Counted in annotations, so that a reported rate is per annotation and not per walk.
    state.SetItemsProcessed(state.iterations() * kAnnotations);
}

// Blocks of annotations by handle, beside the library's own walk (the
// TAVONextAnnotation loop of libraryCase) as the reference.
constexpr int32_t kHandleBlock = 1024;

void handleCase(benchmark::State& state) {
    const AnnotationInput& input = annotationInput();
    TAVOAnnotations* file = TAVOOpenAnnotations(input.path.c_str(), nullptr);
    requireSame(file != nullptr, "cannot open " + input.path);
    std::vector<AnnotationRecord> records(kHandleBlock);
    {
        std::vector<AnnotationRecord> all, walked;
        int32_t got;
        while ((got = TAVOReadAnnotations(file, records.data(), kHandleBlock)) > 0) {
            all.insert(all.end(), records.begin(), records.begin() + got);
        }
        test::HeaderPtr header = openAnnotations(input);
        walkLibrary(header.get(), [&walked](const AnnotationRecord& r) { walked.push_back(r); });
        requireSame(all.size() == walked.size() &&
                        std::memcmp(all.data(), walked.data(), all.size() * sizeof(AnnotationRecord)) == 0,
                    "annotations by handle");
    }
    for (auto _ : state) {
        Checksum checksum;
        TAVORewindAnnotations(file);
        int32_t got;
        while ((got = TAVOReadAnnotations(file, records.data(), kHandleBlock)) > 0) {
            for (int32_t k = 0; k < got; ++k) checksum(records[static_cast<std::size_t>(k)]);
        }
        benchmark::DoNotOptimize(checksum.sum);
    }
    TAVOCloseAnnotations(file);
    state.SetItemsProcessed(state.iterations() * kAnnotations);
}

}  // namespace

void registerAnnotationCases() {
    benchmark::RegisterBenchmark("walk/annotations/handle/library", handleCase)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("walk/annotations/handle/baseline", libraryCase)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("walk/annotations/library", libraryCase)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("walk/annotations/baseline", baselineCase)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("walk/annotations/call-floor", floorCase)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace tavo::bench
