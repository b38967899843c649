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

class Format212Source {
public:
    Format212Source(RecordHeader* header, int64_t bytes)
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

// Bytes that the next `frames` frames need: whole pairs for the samples
// not already pending.
int64_t bytesFor(const RecordHeader& header, int32_t frames, int64_t samplesPerFrame) {
    int64_t samples = saturatingProduct(frames, samplesPerFrame);
    if (header.hasPendingSample) --samples;
    return saturatingProduct(samples / 2 + samples % 2, 3);
}

template <class Sink>
int32_t read212(RecordHeader* header, Sink& sink, int32_t frames) {
    FrameLayout layout = frameLayout(*header);
    if (frames <= 0 || !layout.valid) return 0;
    Format212Source source(header, bytesFor(*header, frames, layout.samples));
    return readFrames(*header, frames, source, sink);
}

int32_t readPhysical212(RecordHeader* header, double* values, int32_t frames) {
    PhysicalSink sink{values};
    return read212(header, sink, frames);
}

int32_t readRaw212(RecordHeader* header, int32_t* values, int32_t frames) {
    RawSink sink{values};
    return read212(header, sink, frames);
}

// 1.5 bytes per sample, truncated: a frame with an odd sample index lands
// inside a pair, as the format's positioning rule says.
uint8_t seekFrame212(RecordHeader* header, int64_t frame) {
    header->pendingSample = 0;
    header->hasPendingSample = 0;
    FrameLayout layout = frameLayout(*header);
    if (!layout.valid) return 0;
    int64_t samples = saturatingProduct(frame, layout.samples);
    if (samples < 0) return 0;
    int64_t half = samples / 2;
    return seekToByte(header, samples > std::numeric_limits<int64_t>::max() - half
                                  ? std::numeric_limits<int64_t>::max()
                                  : samples + half);
}

uint8_t seekSeconds212(RecordHeader* header, int32_t seconds) {
    return seekFrame212(header, frameOfSeconds(*header, seconds));
}

uint8_t seekSamples212(RecordHeader* header, int32_t frame) {
    return seekFrame212(header, frameOfSamples(*header, frame));
}

}  // namespace

const FormatDriver kFormat212Driver = {readPhysical212, readRaw212, seekSeconds212, seekSamples212};

}  // namespace tavo
