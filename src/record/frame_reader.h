// The frame loop shared by the format drivers.
//
// A request is read from the stream in chunks of whole sample groups,
// never beyond the bytes that the requested frames need, and decoded here.
// Results, stream position and format-212 state after every call are those
// that reading sample by sample would leave, partial frames included.
#ifndef TAVO_RECORD_FRAME_READER_H
#define TAVO_RECORD_FRAME_READER_H

#include <cstdint>
#include <cstdio>
#include <limits>

#include "record/format_driver.h"
#include "record/header.h"
#include "record/streams.h"
#include "tavo.h"

namespace tavo {

// The shape of a frame; valid only when the header can be read at all.
struct FrameLayout {
    int32_t signals = 0;
    int64_t samples = 0;  // samples in one frame
    bool valid = false;
};

inline FrameLayout frameLayout(const RecordHeader& header) {
    FrameLayout layout;
    if (header.signalCount <= 0 || header.signalCount > kMaxSignals) return layout;
    layout.signals = header.signalCount;
    for (int32_t i = 0; i < layout.signals; ++i) {
        if (header.signals[i].samplesPerFrame < 1) return layout;
        layout.samples += header.signals[i].samplesPerFrame;
    }
    layout.valid = true;
    return layout;
}

inline int64_t saturatingProduct(int64_t a, int64_t b) {
    int64_t product;
    if (__builtin_mul_overflow(a, b, &product)) {
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                                  : std::numeric_limits<int64_t>::max();
    }
    return product;
}

// Buffered input of exactly a request's bytes. The chunk holds whole
// groups of both formats (2 and 3 bytes), so a group never straddles two
// chunks; only the end of the file can leave a partial group.
class ChunkInput {
public:
    ChunkInput(std::FILE* stream, int64_t bytes) : stream_(stream), remaining_(bytes) {}

    // Points group at the next n bytes; false when the file cannot supply them.
    bool take(int n, const unsigned char*& group) {
        if (length_ - position_ < static_cast<std::size_t>(n)) {
            if (position_ != length_ || !refill()) return false;
            if (length_ < static_cast<std::size_t>(n)) return false;
        }
        group = buffer_ + position_;
        position_ += static_cast<std::size_t>(n);
        return true;
    }

private:
    bool refill() {
        if (remaining_ <= 0) return false;
        std::size_t want = remaining_ < static_cast<int64_t>(sizeof buffer_)
                               ? static_cast<std::size_t>(remaining_)
                               : sizeof buffer_;
        length_ = readBytes(buffer_, want, stream_);
        position_ = 0;
        remaining_ = length_ < want ? 0 : remaining_ - static_cast<int64_t>(want);
        return length_ > 0;
    }

    std::FILE* stream_;
    int64_t remaining_;
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    unsigned char buffer_[6 * 4096];
};

// Reads up to frames frames, taking samples from source.next(int32_t&) and
// handing each signal's samples of a frame to sink: sink.begin(), then
// sink.add(sample) per sample, then sink.end(k, i).
template <class Source, class Sink>
int32_t readFrames(const RecordHeader& header, int32_t frames, Source& source, Sink& sink) {
    const int32_t signals = header.signalCount;
    for (int32_t k = 0; k < frames; ++k) {
        for (int32_t i = 0; i < signals; ++i) {
            const SignalSpec& spec = header.signals[i];
            sink.begin(spec);
            for (int32_t j = 0; j < spec.samplesPerFrame; ++j) {
                int32_t sample;
                if (!source.next(sample)) return k;
                sink.add(sample);
            }
            sink.end(k * signals + i);
        }
    }
    return frames;
}

// Physical values: the mean of (sample - baseline) / gain over the frame.
struct PhysicalSink {
    double* values;
    double sum = 0;
    double baseline = 0;
    double gain = 1;
    int32_t count = 1;
    void begin(const SignalSpec& spec) {
        sum = 0;
        baseline = spec.baseline;
        gain = spec.gain;
        count = spec.samplesPerFrame;
    }
    void add(int32_t sample) { sum += (sample - baseline) / gain; }
    void end(int64_t slot) { values[slot] = sum / count; }
};

// Raw values: the integer sum over the frame divided with truncation.
struct RawSink {
    int32_t* values;
    int64_t sum = 0;
    int32_t count = 1;
    void begin(const SignalSpec& spec) {
        sum = 0;
        count = spec.samplesPerFrame;
    }
    void add(int32_t sample) { sum += sample; }
    void end(int64_t slot) { values[slot] = static_cast<int32_t>(sum / count); }
};

// The frame that a seek in seconds aims at; past the end means the start.
inline int64_t frameOfSeconds(const RecordHeader& header, int32_t seconds) {
    if (static_cast<double>(seconds) >
        static_cast<double>(header.sampleCount) / static_cast<double>(header.frequency)) {
        seconds = 0;
    }
    return static_cast<int64_t>(seconds) * header.frequency;
}

inline int64_t frameOfSamples(const RecordHeader& header, int32_t frame) {
    return frame > header.sampleCount ? 0 : frame;
}

// The four driver operations of a format, built from its traits: a sample
// Source (constructed from the header and the byte count of a request),
// requestBytes(header, frames, samplesPerFrame) and
// bytePosition(sampleIndex) of a positioning.
template <class Format>
struct DriverOperations {
    template <class Sink>
    static int32_t read(RecordHeader* header, Sink& sink, int32_t frames) {
        FrameLayout layout = frameLayout(*header);
        if (frames <= 0 || !layout.valid) return 0;
        typename Format::Source source(header, Format::requestBytes(*header, frames, layout.samples));
        return readFrames(*header, frames, source, sink);
    }
    static int32_t readPhysical(RecordHeader* header, double* values, int32_t frames) {
        PhysicalSink sink{values};
        return read(header, sink, frames);
    }
    static int32_t readRaw(RecordHeader* header, int32_t* values, int32_t frames) {
        RawSink sink{values};
        return read(header, sink, frames);
    }
    // Every positioning drops a pending format-212 sample, also when it fails.
    static uint8_t seekFrame(RecordHeader* header, int64_t frame) {
        header->pendingSample = 0;
        header->hasPendingSample = 0;
        FrameLayout layout = frameLayout(*header);
        int64_t samples = saturatingProduct(frame, layout.samples);
        if (!layout.valid || samples < 0) return 0;
        return seekTo(streamOf(header->signalFile), Format::bytePosition(samples)) ? 1 : 0;
    }
    static uint8_t seekSeconds(RecordHeader* header, int32_t seconds) {
        return seekFrame(header, frameOfSeconds(*header, seconds));
    }
    static uint8_t seekSamples(RecordHeader* header, int32_t frame) {
        return seekFrame(header, frameOfSamples(*header, frame));
    }
    static constexpr FormatDriver table() { return {readPhysical, readRaw, seekSeconds, seekSamples}; }
};

}  // namespace tavo

#endif
