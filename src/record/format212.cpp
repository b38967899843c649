// Format 212: two 12-bit two's complement samples in three bytes.
//
// Samples pair up across signal and frame boundaries, so the second sample
// of a pair may wait in the header (pendingSample) for the next request.
#include "record/format_driver.h"
#include "record/frame_reader.h"

namespace tavo {
namespace {

inline int32_t signExtend12(uint32_t pattern) {
    return (pattern & 0x800) ? static_cast<int32_t>(pattern) - 4096 : static_cast<int32_t>(pattern);
}

struct Format212 {
    class Source {
    public:
        Source(RecordHeader* header, int64_t bytes)
            : header_(header), input_(streamOf(header->signalFile), bytes) {}
        bool next(int32_t& sample) {
            if (header_->hasPendingSample) {
                header_->hasPendingSample = 0;
                sample = signExtend12(header_->pendingSample);
                return true;
            }
            const unsigned char* group;
            if (!input_.take(3, group)) return false;
            sample = signExtend12(group[0] | ((group[1] & 0x0Fu) << 8));
            header_->pendingSample = static_cast<uint16_t>(((group[1] & 0xF0u) << 4) | group[2]);
            header_->hasPendingSample = 1;
            return true;
        }

    private:
        RecordHeader* header_;
        ChunkInput input_;
    };

    // Whole pairs for the samples of the request that are not already pending.
    static int64_t requestBytes(const RecordHeader& header, int32_t frames, int64_t samplesPerFrame) {
        int64_t samples = saturatingProduct(frames, samplesPerFrame);
        if (header.hasPendingSample) --samples;
        return saturatingProduct(samples / 2 + samples % 2, 3);
    }

    // 1.5 bytes per sample, truncated: an odd sample index lands inside a
    // pair, as the format's positioning rule says.
    static int64_t bytePosition(int64_t samples) {
        int64_t half = samples / 2;
        return samples > std::numeric_limits<int64_t>::max() - half ? std::numeric_limits<int64_t>::max()
                                                                    : samples + half;
    }
};

}  // namespace

const FormatDriver kFormat212Driver = DriverOperations<Format212>::table();

}  // namespace tavo
