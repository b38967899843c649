// The frame loop shared by the format drivers.
//
// A request is read from the stream in chunks of whole sample groups,
// never beyond the bytes that the requested frames need, decoded into a
// block of samples and turned into values frame by frame. Nothing is kept
// between calls but the stream position and the format-212 pending sample:
// results, position and pending state after every call are those that
// reading sample by sample would leave, partial frames included.
#ifndef TAVO_RECORD_FRAME_READER_H
#define TAVO_RECORD_FRAME_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// What a signal's samples need for conversion, copied out of the header
// once per request so that the frame loop reads a compact table.
struct SignalScale {
    double baseline;
    double gain;
    int32_t count;  // samples per frame
};

// Each signal's scale, taken from the header in one walk of its signals;
// returns the samples of a frame, or 0 when the layout cannot be read (no
// signals, too many, or a signal of no samples a frame).
inline int64_t takeScales(const RecordHeader& header, SignalScale* scales) {
    const int32_t signals = header.signalCount;
    if (signals <= 0 || signals > kMaxSignals) return 0;
    int64_t samples = 0;
    for (int32_t i = 0; i < signals; ++i) {
        const SignalSpec& signalSpec = header.signals[i];
        if (signalSpec.samplesPerFrame < 1) return 0;
        scales[i] = {static_cast<double>(signalSpec.baseline), signalSpec.gain, signalSpec.samplesPerFrame};
        samples += signalSpec.samplesPerFrame;
    }
    return samples;
}

// Each Kind gives term(sample, scale), a sample's share of its signal's
// sum; finish(sum, count), the value of count samples' sum; and
// pair(first, second, a, b, values), the values of two signals of one
// sample each, as finish(0 + term(sample), 1) gives them. A scale is a
// SignalScale or the header's SignalSpec itself: anything with a baseline
// and a gain.

// Physical values: the mean of (sample - baseline) / gain over the frame,
// each quotient computed in double precision and added in sample order to
// a sum that starts at 0.
struct PhysicalValues {
    using Value = double;
    using Sum = double;
    template <class Scale>
    static Sum term(int32_t sample, const Scale& scale) {
        return (static_cast<double>(sample) - static_cast<double>(scale.baseline)) / scale.gain;
    }
    // x / 1 is x exactly, so the common case skips the division.
    static Value finish(Sum sum, int32_t count) { return count == 1 ? sum : sum / count; }
    // Division bounds the reading of physical values. Where the processor
    // divides two doubles with one instruction (SSE2), each lane rounds as
    // a single division does, so the pair costs one division's time and
    // gives the same bits.
    template <class Scale>
    static void pair(int32_t first, int32_t second, const Scale& a, const Scale& b, double* values) {
#if defined(__SSE2__)
        const __m128d numerators = _mm_sub_pd(_mm_set_pd(second, first), _mm_set_pd(b.baseline, a.baseline));
        const __m128d quotients = _mm_div_pd(numerators, _mm_set_pd(b.gain, a.gain));
        _mm_storeu_pd(values, _mm_add_pd(_mm_setzero_pd(), quotients));
#else
        values[0] = Sum{0} + term(first, a);
        values[1] = Sum{0} + term(second, b);
#endif
    }
};

// ADC units as integers: the integer sum over the frame divided with
// truncation toward zero.
struct TruncatedMeans {
    using Value = int32_t;
    using Sum = int64_t;
    template <class Scale>
    static Sum term(int32_t sample, const Scale&) {
        return sample;
    }
    static Value finish(Sum sum, int32_t count) { return count == 1 ? static_cast<int32_t>(sum) : static_cast<int32_t>(sum / count); }
    template <class Scale>
    static void pair(int32_t first, int32_t second, const Scale&, const Scale&, int32_t* values) {
        values[0] = first;
        values[1] = second;
    }
};

// ADC units exactly: the mean of the samples as a double.
struct ExactMeans {
    using Value = double;
    using Sum = int64_t;
    template <class Scale>
    static Sum term(int32_t sample, const Scale&) {
        return sample;
    }
    static Value finish(Sum sum, int32_t count) {
        return count == 1 ? static_cast<double>(sum) : static_cast<double>(sum) / count;
    }
    template <class Scale>
    static void pair(int32_t first, int32_t second, const Scale&, const Scale&, double* values) {
        values[0] = first;
        values[1] = second;
    }
};

// Turns the sample sequence of a request into values. Samples come from a
// cursor over one block of bytes; a block may end anywhere in a frame, and
// the place reached is kept for the next one.
template <class Kind>
class FrameConverter {
public:
    using Value = typename Kind::Value;
    using Sum = typename Kind::Sum;

    // Checks the layout as frameLayout does, in the same pass that copies
    // the scales: a request of one frame pays for one walk of the signals.
    FrameConverter(const RecordHeader& header, Value* values) : values_(values), signals_(header.signalCount) {
        frameSamples_ = takeScales(header, scales_);
        single_ = frameSamples_ > 0 && frameSamples_ == signals_;
    }

    // False when the header's layout cannot be read.
    bool valid() const { return frameSamples_ > 0; }
    int64_t frameSamples() const { return frameSamples_; }

    // Takes count samples from cursor.next().
    template <class Cursor>
    void consume(Cursor& cursor, int64_t count) {
        // First the rest of a frame that the previous block began.
        for (; count > 0 && (signal_ != 0 || index_ != 0); --count) addSample(cursor.next());
        if (single_) {
            count = singleFrames(cursor, count);
        } else {
            count = wholeFrames(cursor, count);
        }
        for (; count > 0; --count) addSample(cursor.next());
    }

    int32_t frames() const { return frames_; }

private:
    // Frames of one sample per signal: the frame is the values' own layout.
    // Decoding inline with the arithmetic lets the integer work of one
    // sample overlap the division of the one before.
    // Both take the whole frames among count samples and return the rest.
    // Signals go in pairs; an even count of them, met between groups,
    // takes each pair as a whole group or two.
    // Two signals, the most common record, go without the inner loop.
    template <class Cursor>
    int64_t singleFrames(Cursor& cursor, int64_t count) {
        if (signals_ % 2 == 0 && cursor.aligned()) {
            const int64_t frames = count / frameSamples_;
            // The place and the bounds in locals: a store of values may
            // alias any member, which would then be stored and read back
            // in memory around every pair.
            Value* out = values_;
            const int32_t signals = signals_;
            const SignalScale* scales = scales_;
            if (signals == 2) {
                for (int64_t k = 0; k < frames; ++k, out += 2) {
                    int32_t first, second;
                    cursor.nextPair(first, second);
                    Kind::pair(first, second, scales[0], scales[1], out);
                }
            } else {
                for (int64_t k = 0; k < frames; ++k, out += signals) {
                    for (int32_t i = 0; i < signals; i += 2) {
                        int32_t first, second;
                        cursor.nextPair(first, second);
                        Kind::pair(first, second, scales[i], scales[i + 1], out + i);
                    }
                }
            }
            values_ = out;
            frames_ += static_cast<int32_t>(frames);
            return count - frames * frameSamples_;
        }
        for (; count >= frameSamples_; count -= frameSamples_) {
            int32_t i = 0;
            for (; i + 1 < signals_; i += 2) {
                const int32_t first = cursor.next();
                Kind::pair(first, cursor.next(), scales_[i], scales_[i + 1], values_ + i);
            }
            if (i < signals_) values_[i] = Kind::finish(Sum{0} + Kind::term(cursor.next(), scales_[i]), 1);
            values_ += signals_;
            ++frames_;
        }
        return count;
    }

    template <class Cursor>
    int64_t wholeFrames(Cursor& cursor, int64_t count) {
        for (; count >= frameSamples_; count -= frameSamples_) {
            for (int32_t i = 0; i < signals_; ++i) {
                const SignalScale& scale = scales_[i];
                Sum sum = 0;
                for (int32_t j = 0; j < scale.count; ++j) sum += Kind::term(cursor.next(), scale);
                values_[i] = Kind::finish(sum, scale.count);
            }
            values_ += signals_;
            ++frames_;
        }
        return count;
    }

    // One sample of a frame that straddles two blocks.
    void addSample(int32_t sample) {
        const SignalScale& scale = scales_[signal_];
        sum_ += Kind::term(sample, scale);
        if (++index_ < scale.count) return;
        values_[signal_] = Kind::finish(sum_, scale.count);
        sum_ = 0;
        index_ = 0;
        if (++signal_ == signals_) {
            signal_ = 0;
            values_ += signals_;
            ++frames_;
        }
    }

    Value* values_;  // the frame being filled
    int64_t frameSamples_ = 0;
    int32_t signals_;
    bool single_ = false;
    int32_t frames_ = 0;
    int32_t signal_ = 0;  // place within the frame being filled
    int32_t index_ = 0;
    Sum sum_ = 0;
    SignalScale scales_[kMaxSignals];
};

// Turns the sample sequence of a request into one value per sample, frame
// after frame, signal after signal: the reads of every sample. Only whole
// frames are counted; a frame cut short leaves its samples written.
template <class Kind>
class SampleConverter {
public:
    using Value = typename Kind::Value;

    SampleConverter(const RecordHeader& header, Value* values) : values_(values), signals_(header.signalCount) {
        frameSamples_ = takeScales(header, scales_);
    }

    bool valid() const { return frameSamples_ > 0; }
    int64_t frameSamples() const { return frameSamples_; }

    template <class Cursor>
    void consume(Cursor& cursor, int64_t count) {
        Value* out = values_;
        for (; count > 0; --count) {
            const SignalScale& scale = scales_[signal_];
            *out++ = Kind::finish(typename Kind::Sum{0} + Kind::term(cursor.next(), scale), 1);
            if (++index_ < scale.count) continue;
            index_ = 0;
            if (++signal_ == signals_) {
                signal_ = 0;
                ++frames_;
            }
        }
        values_ = out;
    }

    int32_t frames() const { return frames_; }

private:
    Value* values_;  // where the next sample's value goes
    int64_t frameSamples_ = 0;
    int32_t signals_;
    int32_t frames_ = 0;
    int32_t signal_ = 0;  // place within the frame being filled
    int32_t index_ = 0;
    SignalScale scales_[kMaxSignals];
};

// The samples read from the stream in one go; a multiple of every
// format's group size, so that only the last block of a request can end
// inside a group.
constexpr std::size_t kBlockSamples = 8192;

// Requests of at most this many bytes are read byte by byte.
constexpr std::size_t kSmallRead = 8;

// A cursor over one sample already at hand: never between whole groups,
// so no pair is ever taken from it.
struct OneSample {
    int32_t sample;
    int32_t next() const { return sample; }
    bool aligned() const { return false; }
    void nextPair(int32_t& first, int32_t& second) const { first = second = sample; }
};

// Format supplies kGroupBytes and kGroupSamples, a Cursor<Byte> over the
// samples of whole groups, takePending(header, sample) for a sample left
// by the previous call, and keepPending(header, group, unused) for the last
// group read.
// Hands the samples of one block of bytes to the converter and keeps the
// format-212 state; false when the stream ended inside it.
template <class Format, class Converter, class Byte>
bool takeBlock(RecordHeader* header, const Byte* bytes, std::size_t got, std::size_t asked, int64_t want,
               Converter& converter) {
    std::size_t whole = got / Format::kGroupBytes;
    int64_t decoded = static_cast<int64_t>(whole) * Format::kGroupSamples;
    if (got == asked) {
        // A group may hold more samples than the request wants.
        Format::keepPending(*header, bytes + asked - Format::kGroupBytes, decoded > want);
        decoded = want;
    } else if (whole > 0) {
        Format::keepPending(*header, bytes + (whole - 1) * Format::kGroupBytes, false);
    }
    typename Format::template Cursor<Byte> cursor(bytes);
    converter.consume(cursor, decoded);
    return got == asked;
}

// Reads the samples of a request, block by block, and hands them to the
// converter. A request of a few bytes takes them one by one from the
// stream's buffer, each in an int of its own, so that decoding them does
// not read bytes just stored with a wider load.
template <class Format, class Converter>
void readSamples(RecordHeader* header, int64_t needed, Converter& converter) {
    constexpr int64_t kGroupSamples = Format::kGroupSamples;
    std::FILE* stream = streamOf(header->signalFile);
    OneSample pending{0};
    if (needed > 0 && Format::takePending(*header, pending.sample)) {
        converter.consume(pending, 1);
        --needed;
    }
    if (needed <= 0) return;
    int64_t groupsNeeded = needed / kGroupSamples + (needed % kGroupSamples != 0);
    if (groupsNeeded <= static_cast<int64_t>(kSmallRead / Format::kGroupBytes)) {
        std::size_t asked = static_cast<std::size_t>(groupsNeeded) * Format::kGroupBytes;
        int bytes[kSmallRead];
        std::size_t got = 0;
        for (int c; got < asked && (c = readByte(stream)) != EOF; ++got) bytes[got] = c;
        takeBlock<Format>(header, bytes, got, asked, needed, converter);
        return;
    }
    unsigned char bytes[kBlockSamples / kGroupSamples * Format::kGroupBytes];
    while (needed > 0) {
        int64_t want = needed < static_cast<int64_t>(kBlockSamples) ? needed : kBlockSamples;
        std::size_t groups = static_cast<std::size_t>((want + kGroupSamples - 1) / kGroupSamples);
        std::size_t asked = groups * Format::kGroupBytes;
        std::size_t got = readBytes(bytes, asked, stream);
        if (!takeBlock<Format>(header, bytes, got, asked, want, converter)) return;
        needed -= want;
    }
}

// The driver operations of a format, built from its traits: those that
// readSamples uses, and bytePosition(sampleIndex) of a positioning.
template <class Format>
struct DriverOperations {
    template <class Kind>
    static int32_t read(RecordHeader* header, typename Kind::Value* values, int32_t frames) {
        if (frames <= 0) return 0;
        int32_t single;
        if (frames == 1 && readOneFrame<Kind>(header, values, single)) return single;
        return readFrames<Kind>(header, values, frames);
    }
    // Any request, block by block. Apart, so that a request of one frame
    // does not pay for this one's stack frame.
    template <class Kind>
    __attribute__((noinline)) static int32_t readFrames(RecordHeader* header, typename Kind::Value* values,
                                                        int32_t frames) {
        FrameConverter<Kind> converter(*header, values);
        if (!converter.valid()) return 0;
        readSamples<Format>(header, withinPad(*header, saturatingProduct(frames, converter.frameSamples()),
                                              converter.frameSamples()),
                            converter);
        return converter.frames();
    }
    // Every sample of each frame. Where each signal has one sample a frame
    // that is the frame read itself.
    template <class Kind>
    static int32_t readEvery(RecordHeader* header, typename Kind::Value* values, int32_t frames) {
        if (frames <= 0 || header->signalCount <= 0 || header->signalCount > kMaxSignals) return 0;
        if (oneSamplePerSignal(*header)) return read<Kind>(header, values, frames);
        SampleConverter<Kind> converter(*header, values);
        if (!converter.valid()) return 0;
        readSamples<Format>(header, withinPad(*header, saturatingProduct(frames, converter.frameSamples()),
                                              converter.frameSamples()),
                            converter);
        return converter.frames();
    }

    // The samples of a request that lie before the pad of a record whose
    // declared samples (sampleCount x frameSamples) fill an odd number of
    // places: its last group then ends in one sample that is no sample.
    // Where the file holds exactly the declared samples and that pad, the
    // pad is not read as a sample (one signal of an odd number of frames
    // would give one frame more than declared); a file that holds more than
    // that is read as far as it goes.
    static int64_t withinPad(RecordHeader& header, int64_t needed, int64_t frameSamples) {
        if (Format::kGroupSamples == 1 || header.sampleCount <= 0) return needed;
        const int64_t declared = saturatingProduct(header.sampleCount, frameSamples);
        // A length beyond any file (the product saturated) has no pad to stop at.
        if (declared % Format::kGroupSamples == 0 || declared > std::numeric_limits<int64_t>::max() / 2) return needed;
        // A request that leaves bytes of the stream's buffer unread cannot
        // reach the end of the file, where the pad is.
        std::FILE* stream = streamOf(header.signalFile);
        const int64_t fromFile = needed - (header.hasPendingSample ? 1 : 0);
        const int64_t bytes = saturatingProduct(fromFile / Format::kGroupSamples + 1, Format::kGroupBytes);
        if (bufferedCount(stream) > bytes) return needed;
        const int64_t padded = declared - declared % Format::kGroupSamples + Format::kGroupSamples;
        const int64_t position = tellPosition(stream);
        if (position < 0 || fileSize(stream) != Format::bytePosition(padded)) return needed;
        const int64_t read = Format::samplesIn(position) - (header.hasPendingSample ? 1 : 0);
        const int64_t room = declared - read;
        return room <= 0 ? 0 : room < needed ? room : needed;
    }

    static int64_t tellFrame(RecordHeader* header) {
        const FrameLayout layout = frameLayout(*header);
        const int64_t position = tellPosition(streamOf(header->signalFile));
        if (!layout.valid || position < 0) return -1;
        return (Format::samplesIn(position) - (header->hasPendingSample ? 1 : 0)) / layout.samples;
    }

    static int64_t heldFrames(RecordHeader* header) {
        const FrameLayout layout = frameLayout(*header);
        const int64_t size = fileSize(streamOf(header->signalFile));
        if (!layout.valid || size < 0) return -1;
        return Format::samplesIn(size) / layout.samples;
    }
    // One frame of one sample per signal, with no sample pending: the
    // common request of a caller that reads frame by frame, without the
    // scale table and block loop of longer requests. False, with nothing
    // read, when the request is not of that kind.
    template <class Kind>
    static bool readOneFrame(RecordHeader* header, typename Kind::Value* values, int32_t& result) {
        constexpr int64_t kGroupSamples = Format::kGroupSamples;
        const int32_t signals = header->signalCount;
        if (signals <= 0 || signals > kMaxSignals || header->hasPendingSample) return false;
        const std::size_t groups = static_cast<std::size_t>((signals + kGroupSamples - 1) / kGroupSamples);
        const std::size_t asked = groups * Format::kGroupBytes;
        const bool unused = static_cast<int64_t>(groups) * kGroupSamples > signals;
        std::FILE* stream = streamOf(header->signalFile);
        // Where the stream's buffer holds the whole frame, it is converted
        // there and each signal's sample count checked on the way: a frame
        // of another kind gives its bytes back untouched.
        if (const unsigned char* buffered = takeBuffered(stream, asked)) {
            if (!convertOneFrame<Kind>(*header, buffered, values)) {
                giveBackBuffered(stream, asked);
                return false;
            }
            Format::keepPending(*header, buffered + asked - Format::kGroupBytes, unused);
            result = 1;
            return true;
        }
        return readOneFrameAcross<Kind>(header, asked, unused, values, result);
    }
    // The same frame where the stream's buffer ends inside it (once a
    // buffer): read with one call.
    template <class Kind>
    __attribute__((noinline)) static bool readOneFrameAcross(RecordHeader* header, std::size_t asked, bool unused,
                                                             typename Kind::Value* values, int32_t& result) {
        if (!oneSamplePerSignal(*header)) return false;
        unsigned char bytes[(kMaxSignals + 1) / Format::kGroupSamples * Format::kGroupBytes];
        const std::size_t got = readBytes(bytes, asked, streamOf(header->signalFile));
        const std::size_t whole = got / Format::kGroupBytes;
        if (whole > 0) Format::keepPending(*header, bytes + (whole - 1) * Format::kGroupBytes, got == asked && unused);
        result = got == asked ? 1 : 0;  // the values of a frame cut short are unspecified
        if (result == 1) convertOneFrame<Kind>(*header, bytes, values);
        return true;
    }

    // Converts a frame of one sample per signal from its whole groups;
    // false at the first signal with another sample count (the values of
    // the signals before it are then left written). Each pair is decoded
    // and converted straight from the header's signal lines, with no table
    // of scales and no array of samples in between.
    template <class Kind, class Byte>
    static bool convertOneFrame(const RecordHeader& header, const Byte* bytes, typename Kind::Value* values) {
        const int32_t signals = header.signalCount;
        const SignalSpec* lines = header.signals;
        typename Format::template Cursor<Byte> cursor(bytes);
        int32_t i = 0;
        for (; i + 1 < signals; i += 2) {
            if (lines[i].samplesPerFrame != 1 || lines[i + 1].samplesPerFrame != 1) return false;
            int32_t first, second;
            cursor.nextPair(first, second);
            Kind::pair(first, second, lines[i], lines[i + 1], values + i);
        }
        if (i == signals) return true;
        if (lines[i].samplesPerFrame != 1) return false;
        values[i] = Kind::finish(typename Kind::Sum{0} + Kind::term(cursor.next(), lines[i]), 1);
        return true;
    }

    // True when every signal has one sample a frame: a pass of loads that
    // sets a bit for any other count, with no branch per signal.
    static bool oneSamplePerSignal(const RecordHeader& header) {
        uint32_t otherCounts = 0;
        for (int32_t i = 0; i < header.signalCount; ++i) {
            otherCounts |= static_cast<uint32_t>(header.signals[i].samplesPerFrame) ^ 1u;
        }
        return otherCounts == 0;
    }

    static int32_t readPhysical(RecordHeader* header, double* values, int32_t frames) {
        return read<PhysicalValues>(header, values, frames);
    }
    static int32_t readTruncatedMeans(RecordHeader* header, int32_t* values, int32_t frames) {
        return read<TruncatedMeans>(header, values, frames);
    }
    static int32_t readExactMeans(RecordHeader* header, double* values, int32_t frames) {
        return read<ExactMeans>(header, values, frames);
    }
    // Every positioning drops a pending format-212 sample, also when it fails.
    static uint8_t seekFrame(RecordHeader* header, int64_t frame) {
        header->pendingSample = 0;
        header->hasPendingSample = 0;
        FrameLayout layout = frameLayout(*header);
        int64_t samples = saturatingProduct(frame, layout.samples);
        if (!layout.valid || samples < 0) return 0;
        // A target inside a group (an odd sample index in format 212) is
        // reached as reading up to it would: from the group's start, with
        // the group read and its remaining sample left pending.
        const int64_t lead = samples % Format::kGroupSamples;
        std::FILE* stream = streamOf(header->signalFile);
        if (!seekTo(stream, Format::bytePosition(samples - lead))) return 0;
        if (lead != 0) {
            unsigned char group[Format::kGroupBytes];
            if (readBytes(group, sizeof group, stream) == sizeof group) Format::keepPending(*header, group, true);
        }
        return 1;
    }
    static int32_t readEverySample(RecordHeader* header, int32_t* values, int32_t frames) {
        return readEvery<TruncatedMeans>(header, values, frames);
    }
    static int32_t readEveryPhysical(RecordHeader* header, double* values, int32_t frames) {
        return readEvery<PhysicalValues>(header, values, frames);
    }
    static constexpr FormatDriver table() {
        return {readPhysical, readTruncatedMeans, readExactMeans, seekFrame,
                readEverySample, readEveryPhysical, tellFrame, heldFrames};
    }
};

}  // namespace tavo

#endif
