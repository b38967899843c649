// AHA text conversion: the input is the whole text file. A conversion that
// succeeds must leave a two-signal record whose header leads to exactly the
// frames it declares; one that fails must leave nothing behind.
#include <cstdint>

#include "tavo.h"
#include "written.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    tavo::fuzz::checkConversion(data, size, "in.txt", TAVOConvertAHA, 212);
    return 0;
}
