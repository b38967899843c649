// EDF conversion: the input is the whole EDF file, header and data records
// (the seeds carry headers whose counts, durations, ranges and sizes the
// fuzzer varies). A conversion that succeeds must leave a record whose
// header leads to exactly the frames it declares; one that fails must
// leave nothing behind.
#include <cstdint>
#include <string>

#include "written.h"
#include "support.h"
#include "tavo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using tavo::fuzz::Scratch;
    const Scratch& scratch = Scratch::instance();
    scratch.remove("out");
    const std::string output = scratch.directory("out");
    if (!scratch.write("in.edf", data, size)) return 0;
    if (TAVOConvertEDF(scratch.file("in.edf").c_str(), output.c_str()) == 1) {
        tavo::fuzz::checkWrittenRecord("out/in", 16);
    } else {
        FUZZ_CHECK(scratch.entries("out") == 0);
    }
    FUZZ_CHECK(scratch.read("in.edf") == std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
