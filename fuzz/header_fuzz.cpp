// Header files: the input is the whole header text. Every field of the
// result is read through the boundary and held to the header's promises.
#include <cstdint>
#include <cstring>

#include "support.h"
#include "tavo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using tavo::fuzz::Scratch;
    const Scratch& scratch = Scratch::instance();
    if (!scratch.write("rec.hea", data, size)) return 0;
    RecordHeader* header = TAVOReadHeader(scratch.file("rec.hea").c_str());
    if (header == nullptr) return 0;
    tavo::fuzz::checkHeader(*header);
    // A host walks the fields it was given; sanitizers see every read.
    std::size_t lengths = std::strlen(header->recordName) + std::strlen(header->baseTime) +
                          std::strlen(header->baseDate);
    for (int32_t i = 0; i < header->signalCount; ++i) {
        lengths += std::strlen(header->signals[i].fileName) + std::strlen(header->signals[i].description);
    }
    FUZZ_CHECK(lengths <= size);
    // The signal file is named by the header; it does not exist here.
    scratch.remove("sig");
    FUZZ_CHECK(TAVOLoadSignal((scratch.file("sig")).c_str(), header) == 0);
    FUZZ_CHECK(int64_t{header->signalFile} == 0);
    TAVOFreeHeader(header);
    return 0;
}
