// Format 16: one 16-bit two's complement sample, low byte first.
#include "record/format_driver.h"
#include "record/frame_reader.h"

namespace tavo {
namespace {

class Format16Source {
public:
    Format16Source(std::FILE* stream, int64_t bytes) : input_(stream, bytes) {}
    bool next(int32_t& sample) {
        const unsigned char* group;
        if (!input_.take(2, group)) return false;
        sample = static_cast<int16_t>(static_cast<uint16_t>(group[0] | (group[1] << 8)));
        return true;
    }

private:
    ChunkInput input_;
};

template <class Sink>
int32_t read16(RecordHeader* header, Sink& sink, int32_t frames) {
    FrameLayout layout = frameLayout(*header);
    if (frames <= 0 || !layout.valid) return 0;
    Format16Source source(streamOf(header->signalFile),
                          saturatingProduct(saturatingProduct(frames, layout.samples), 2));
    return readFrames(*header, frames, source, sink);
}

int32_t readPhysical16(RecordHeader* header, double* values, int32_t frames) {
    PhysicalSink sink{values};
    return read16(header, sink, frames);
}

int32_t readRaw16(RecordHeader* header, int32_t* values, int32_t frames) {
    RawSink sink{values};
    return read16(header, sink, frames);
}

uint8_t seekFrame16(RecordHeader* header, int64_t frame) {
    header->pendingSample = 0;
    header->hasPendingSample = 0;
    FrameLayout layout = frameLayout(*header);
    if (!layout.valid) return 0;
    return seekToByte(header, saturatingProduct(saturatingProduct(frame, layout.samples), 2));
}

uint8_t seekSeconds16(RecordHeader* header, int32_t seconds) {
    return seekFrame16(header, frameOfSeconds(*header, seconds));
}

uint8_t seekSamples16(RecordHeader* header, int32_t frame) {
    return seekFrame16(header, frameOfSamples(*header, frame));
}

}  // namespace

const FormatDriver kFormat16Driver = {readPhysical16, readRaw16, seekSeconds16, seekSamples16};

}  // namespace tavo
