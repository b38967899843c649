// Signal files: a fuzzed header and signal file, then a fuzzed sequence of
// reads of fuzzed sizes and seeks, through the exports and through the
// driver operations that the analysis uses.
//
// Input: a 16-bit length and the header text; an operation count and that
// many operations of one kind byte and one 32-bit argument each; the rest
// is the signal file, stored under the name that signal 0 gives.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "record/format_driver.h"
#include "support.h"
#include "tavo.h"

namespace {

using tavo::fuzz::Reader;
using tavo::fuzz::Scratch;

constexpr int kMaxOperations = 48;
constexpr int32_t kMaxFrames = 300;

// A request size from an argument: mostly small, sometimes zero or negative.
int32_t framesOf(int32_t argument) {
    if (argument < 0) return argument % 4;
    return argument % (kMaxFrames + 1);
}

// Exactly as much room as the request may fill, so that a write past it is
// seen by the address sanitizer.
template <class T>
std::vector<T> roomFor(const RecordHeader& header, int32_t frames) {
    std::size_t count = frames > 0 ? static_cast<std::size_t>(frames) * header.signalCount : 0;
    return std::vector<T>(count > 0 ? count : 1);
}

struct Operation {
    uint8_t kind;
    int32_t argument;
};

std::vector<Operation> takeOperations(Reader& input) {
    std::vector<Operation> operations(input.u8() % (kMaxOperations + 1));
    for (Operation& operation : operations) {
        operation.kind = input.u8();
        operation.argument = input.i32();
    }
    return operations;
}

void run(RecordHeader* header, const std::vector<Operation>& operations) {
    const Scratch& scratch = Scratch::instance();
    for (const Operation& operation : operations) {
        const uint8_t kind = operation.kind;
        const int32_t argument = operation.argument;
        const tavo::FormatDriver* driver = tavo::getFormatDriver(header);
        switch (kind % 6) {
            case 0: {
                int32_t frames = framesOf(argument);
                auto values = roomFor<double>(*header, frames);
                int32_t read = TAVONextSample(header, values.data(), frames);
                FUZZ_CHECK(read >= 0 && read <= (frames > 0 ? frames : 0));
                break;
            }
            case 1: {
                uint8_t result = TAVOSeek(header, argument);
                FUZZ_CHECK(result == 0 || result == 1);
                break;
            }
            case 2: {
                if (driver == nullptr) break;
                int32_t frames = framesOf(argument);
                auto values = roomFor<int32_t>(*header, frames);
                int32_t read = driver->readTruncatedMeans(header, values.data(), frames);
                FUZZ_CHECK(read >= 0 && read <= (frames > 0 ? frames : 0));
                break;
            }
            case 3:
                if (driver != nullptr) FUZZ_CHECK(seekSamples(*driver, header, argument) <= 1);
                break;
            case 4: {
                auto values = roomFor<double>(*header, 1);
                (void)tavo::readAdcFrame(header, values.data());
                break;
            }
            default:
                // Loading again replaces the stream and must not leak it.
                FUZZ_CHECK(TAVOLoadSignal(scratch.str().c_str(), header) == 1);
                break;
        }
        FUZZ_CHECK(header->hasPendingSample <= 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Scratch& scratch = Scratch::instance();
    Reader input(data, size);
    if (!scratch.write("rec.hea", input.sized())) return 0;
    RecordHeader* header = TAVOReadHeader(scratch.file("rec.hea").c_str());
    if (header == nullptr) return 0;
    tavo::fuzz::checkHeader(*header);
    std::vector<Operation> operations = takeOperations(input);
    std::string name = header->signals[0].fileName;
    if (tavo::fuzz::plainName(name) && scratch.write(name, input.rest(), input.restSize())) {
        if (tavo::fuzz::oneStorage(*header)) {
            FUZZ_CHECK(TAVOLoadSignal(scratch.str().c_str(), header) == 1);
            run(header, operations);
        } else {
            FUZZ_CHECK(TAVOLoadSignal(scratch.str().c_str(), header) == 0);
            FUZZ_CHECK(TAVOLastError()[0] != '\0');
        }
        scratch.remove(name);
    }
    TAVOFreeHeader(header);
    return 0;
}
