// EDF conversion: the input is the whole EDF file, header and data records
// (the seeds carry headers whose counts, durations, ranges and sizes the
// fuzzer varies). A conversion that succeeds must leave a record whose
// header leads to exactly the frames it declares; one that fails must
// leave nothing behind.
#include <cstdint>

#include "tavo.h"
#include "written.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    tavo::fuzz::checkConversion(data, size, "in.edf", TAVOConvertEDF, 16);
    return 0;
}
