// Format 16: one 16-bit two's complement sample, low byte first.
#include "record/format_driver.h"
#include "record/frame_reader.h"

namespace tavo {
namespace {

struct Format16 {
    class Source {
    public:
        Source(RecordHeader* header, int64_t bytes) : input_(streamOf(header->signalFile), bytes) {}
        bool next(int32_t& sample) {
            const unsigned char* group;
            if (!input_.take(2, group)) return false;
            sample = static_cast<int16_t>(static_cast<uint16_t>(group[0] | (group[1] << 8)));
            return true;
        }

    private:
        ChunkInput input_;
    };

    static int64_t requestBytes(const RecordHeader&, int32_t frames, int64_t samplesPerFrame) {
        return saturatingProduct(saturatingProduct(frames, samplesPerFrame), 2);
    }

    static int64_t bytePosition(int64_t samples) { return saturatingProduct(samples, 2); }
};

}  // namespace

const FormatDriver kFormat16Driver = DriverOperations<Format16>::table();

}  // namespace tavo
