// AHA text conversion: the input is the whole text file. A conversion that
// succeeds must leave a two-signal record whose header leads to exactly the
// frames it declares; one that fails must leave nothing behind.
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
    if (!scratch.write("in.txt", data, size)) return 0;
    if (TAVOConvertAHA(scratch.file("in.txt").c_str(), output.c_str()) == 1) {
        tavo::fuzz::checkWrittenRecord("out/in", 212);
    } else {
        FUZZ_CHECK(scratch.entries("out") == 0);
    }
    FUZZ_CHECK(scratch.read("in.txt") == std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
