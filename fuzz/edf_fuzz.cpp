// EDF conversion: the input is the whole EDF file, header and data records
// (the seeds carry headers whose counts, durations, ranges and sizes the
// fuzzer varies). A conversion that succeeds must leave a record whose
// header leads to exactly the frames it declares, with one signal for
// every EDF signal, scaled as the EDF file scales it; one that fails must
// leave nothing behind.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "convert/edf_header.h"
#include "tavo.h"
#include "written.h"

namespace {

using tavo::EdfSignalSlot;

// Each signal's digital maximum reads back as its physical maximum, up to
// the two ADC steps that the rounding of the baseline may take.
void checkScaling(const tavo::EdfHeaderImage& image, const RecordHeader& header) {
    FUZZ_CHECK(header.signalCount == image.signalCount);
    for (int32_t s = 0; s < header.signalCount; ++s) {
        const SignalSpec& signalSpec = header.signals[s];
        const double gain = signalSpec.gain;
        double digitalMax = static_cast<double>(
            tavo::edfFieldInteger(image, EdfSignalSlot::of(s, EdfSignalSlot::digitalMaximum)));
        double physicalMax = tavo::edfFieldReal(image, EdfSignalSlot::of(s, EdfSignalSlot::physicalMaximum));
        double readBack = (digitalMax - signalSpec.baseline) / gain;
        FUZZ_CHECK(std::fabs(readBack - physicalMax) <= 2 / std::fabs(gain) + 1e-9 * (1 + std::fabs(physicalMax)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using tavo::fuzz::Scratch;
    if (!tavo::fuzz::checkConversion(data, size, "in.edf", TAVOConvertEDF, 16)) return 0;
    const Scratch& scratch = Scratch::instance();
    std::FILE* input = std::fopen(scratch.file("in.edf").c_str(), "rb");
    FUZZ_CHECK(input != nullptr);
    std::optional<tavo::EdfHeaderImage> image = tavo::readEdfHeader(input);
    std::fclose(input);
    FUZZ_CHECK(image.has_value());
    RecordHeader* header = TAVOReadHeader(scratch.file("out/in.hea").c_str());
    FUZZ_CHECK(header != nullptr);
    checkScaling(*image, *header);
    TAVOFreeHeader(header);
    return 0;
}
