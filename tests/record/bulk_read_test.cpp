// Bulk reads against a sample-by-sample reference: for every layout and
// sequence of request sizes, each call gives the same frame count, the same
// values (bit for bit), the same stream position and the same format-212
// state as reading one sample or pair per stream call would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "record/format_driver.h"
#include "record/streams.h"
#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;

// The signal file read as the format's definition says, one sample at a time.
class Reference {
public:
    // The byte buffer is held by reference while the layout vectors are copied, so the buffer must
    // outlive this object and keep its contents while reads go on.
    Reference(const Bytes& bytes, int format, std::vector<int32_t> perFrame, std::vector<int32_t> baselines,
              std::vector<double> gains)
        : bytes_(bytes), format_(format), perFrame_(perFrame), baselines_(baselines), gains_(gains) {}

    // The caller supplies the arithmetic: term turns one sample of signal i into an addend, and
    // finish turns the sum and the sample count into the stored value. Physical and raw reads thus
    // share one walk over the file and differ only in their rounding.
    template <class Value, class Term, class Finish>
    int32_t read(Value* values, int32_t frames, Term term, Finish finish) {
        const std::size_t signals = perFrame_.size();
        for (int32_t k = 0; k < frames; ++k) {
            for (std::size_t i = 0; i < signals; ++i) {
                // The sum takes the type that term returns: double for physical reads, int64_t for
                // raw ones, where a frame of thousands of samples cannot overflow it.
                decltype(term(0, i)) sum = 0;
                for (int32_t j = 0; j < perFrame_[i]; ++j) {
                    int32_t sample;
                    // An unfinished frame is not counted, but its bytes stay consumed and values
                    // of its earlier signals may already be written. Callers may compare only the
                    // first k frames.
                    if (!next(sample)) return k;
                    sum += term(sample, i);
                }
                values[k * signals + i] = finish(sum, perFrame_[i]);
            }
        }
        return frames;
    }
    int32_t physical(double* values, int32_t frames) {
        // Each sample is scaled before it is added, and the mean is taken last. Summing first and
        // scaling once would round differently, and the test compares bits.
        return read(values, frames, [this](int32_t s, std::size_t i) { return (s - double(baselines_[i])) / gains_[i]; },
                    [](double sum, int32_t n) { return sum / n; });
    }
    int32_t raw(int32_t* values, int32_t frames) {
        // Integer division truncates toward zero, so samples -3 and 0 give -3 / 2 = -1, not -2.
        return read(values, frames, [](int32_t s, std::size_t) { return int64_t{s}; },
                    [](int64_t sum, int32_t n) { return static_cast<int32_t>(sum / n); });
    }

    // These three fields mirror the stream position and the header's pending state, and the test
    // compares them after every call. Position never passes the end of the buffer.
    std::size_t position = 0;
    uint16_t pendingSample = 0;
    uint8_t hasPendingSample = 0;

private:
    // Bit 11 is the sign of a 12-bit value: 0xF02 is 3842, which becomes 3842 - 4096 = -254, while
    // 0x7FF stays 2047.
    static int32_t extend12(uint32_t p) { return (p & 0x800) ? int32_t(p) - 4096 : int32_t(p); }

    bool next(int32_t& sample) {
        if (format_ == 212 && hasPendingSample) {
            // Only the flag is cleared. The old value stays in pendingSample, and the test expects
            // the header to keep it in the same way.
            hasPendingSample = 0;
            sample = extend12(pendingSample);
            return true;
        }
        // Format 16 advances by one two-byte sample, format 212 by three bytes that hold a pair.
        std::size_t size = format_ == 16 ? 2 : 3;
        if (bytes_.size() - position < size) {
            position = bytes_.size();  // a short read consumes what is left
            return false;
        }
        const uint8_t* b = bytes_.data() + position;
        position += size;
        if (format_ == 16) {
            sample = static_cast<int16_t>(b[0] | b[1] << 8);
        } else {
            // The middle byte is shared: its low half tops the first sample and its high half the
            // second. Bytes 01 F0 02 give 0x001 = 1 now and leave 0xF02, or -254, pending for the
            // next call.
            sample = extend12(b[0] | (b[1] & 0x0Fu) << 8);
            pendingSample = static_cast<uint16_t>((b[1] & 0xF0u) << 4 | b[2]);
            hasPendingSample = 1;
        }
        return true;
    }

    const Bytes& bytes_;
    int format_;
    std::vector<int32_t> perFrame_, baselines_;
    std::vector<double> gains_;
};

struct Layout {
    const char* name;
    int format;
    std::vector<int32_t> perFrame;  // samples per frame of each signal
    int64_t frames;
    int cut;                        // bytes taken off the end of the file
    bool frameByFrame = false;      // every request one frame
};

// GoogleTest finds this overload by argument-dependent lookup and prints the layout's name in
// failure messages instead of its raw bytes.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class BulkRead : public testing::TestWithParam<Layout> {};

TEST_P(BulkRead, MatchesSampleBySample) {
    const Layout& layout = GetParam();
    std::vector<int32_t> baselines, samples;
    std::vector<double> gains;
    std::string text = "rec " + std::to_string(layout.perFrame.size()) + " 360 " + std::to_string(layout.frames) + "\n";
    int64_t frameSamples = 0;
    for (std::size_t i = 0; i < layout.perFrame.size(); ++i) {
        // Baselines cycle through -20, -3 and 14, so neighbouring signals never share one and a
        // mixed-up signal index shows in the values.
        baselines.push_back(static_cast<int32_t>(i % 3) * 17 - 20);
        gains.push_back(i % 2 ? -37.5 : 200.0 + static_cast<double>(i));  // a negative gain gives -0 quotients
        text += "rec.dat " + std::to_string(layout.format) + "x" + std::to_string(layout.perFrame[i]) + " " +
                std::to_string(gains[i]) + "(" + std::to_string(baselines[i]) + ")\n";
        frameSamples += layout.perFrame[i];
    }
    for (int64_t n = 0; n < layout.frames * frameSamples; ++n) {
        // The mixed values run from -2048 to 2047, exactly the 12-bit range. Every eleventh sample
        // equals the first baseline, so it gives a zero numerator wherever it falls on a signal
        // with that baseline.
        samples.push_back(n % 11 == 0 ? baselines[0] : static_cast<int32_t>((n * 2654435761u) % 4096) - 2048);
    }
    Bytes data;
    if (layout.format == 16) {
        // Multiplying by 13 spreads the samples over -26624 to 26611, which uses the high byte and
        // still fits 16 bits.
        for (int32_t s : samples) test::put16(data, s * 13);
    } else {
        test::put212(data, samples);
    }
    // The cut comes after encoding, so the header still declares all frames while the file ends
    // inside a sample, pair or frame.
    data.resize(data.size() - static_cast<std::size_t>(layout.cut));

    test::TempDir dir;
    test::writeText(dir.file("rec.hea"), text);
    test::writeFile(dir.file("rec.dat"), data);
    test::HeaderPtr header = test::openRecord(dir, "rec");
    ASSERT_TRUE(header);
    const FormatDriver* driver = getFormatDriver(header.get());
    ASSERT_NE(driver, nullptr);
    Reference reference(data, layout.format, layout.perFrame, baselines, gains);

    // Sizes that end blocks inside frames and inside pairs, and single frames.
    const int32_t sizes[] = {1, 3, 4096, 1, 7, 9000, 2, 1, 5000, 64};
    const std::size_t signals = layout.perFrame.size();
    // The bound only stops a reader that makes no progress. A normal run leaves through the break
    // below.
    for (int call = 0; call < 100000; ++call) {
        int32_t frames = layout.frameByFrame ? 1 : sizes[call % 10];
        // Raw and physical reads alternate on one stream, so a pending sample left by one kind of
        // read must be picked up correctly by the other.
        bool raw = call % 3 == 1;
        int32_t got, expected;
        if (raw) {
            std::vector<int32_t> a(frames * signals), b(frames * signals);
            got = driver->readTruncatedMeans(header.get(), a.data(), frames);
            expected = reference.raw(b.data(), frames);
            // Each buffer is trimmed to its own count, so differing counts fail the comparison
            // too. The clamp at 0 keeps a negative count from becoming a huge size.
            a.resize(std::max(got, 0) * signals);
            b.resize(std::max(expected, 0) * signals);
            ASSERT_EQ(a, b) << "call " << call;
        } else {
            std::vector<double> a(frames * signals), b(frames * signals);
            got = driver->readPhysical(header.get(), a.data(), frames);
            expected = reference.physical(b.data(), frames);
            // The count must be checked before the bytes, because it sets the length that memcmp
            // compares.
            ASSERT_EQ(got, expected) << "call " << call;
            // A byte comparison tells -0.0 from 0.0, which operator== treats as equal.
            ASSERT_EQ(std::memcmp(a.data(), b.data(), got * signals * sizeof(double)), 0) << "call " << call;
        }
        ASSERT_EQ(got, expected) << "call " << call;
        ASSERT_EQ(std::ftell(streamOf(header->signalFile)), static_cast<long>(reference.position)) << "call " << call;
        ASSERT_EQ(header->hasPendingSample, reference.hasPendingSample) << "call " << call;
        ASSERT_EQ(header->pendingSample, reference.pendingSample) << "call " << call;
        // Since every request is for at least one frame, a count of 0 means that the tail has been
        // consumed. The call that finds the end is itself checked before the loop stops.
        if (got == 0 && reference.position == data.size()) break;
    }
    EXPECT_EQ(reference.position, data.size());  // the sequence reached the end
}

// Layout names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BulkRead,
    testing::Values(Layout{"f16_two", 16, {1, 1}, 20000, 0}, Layout{"f16_twelve_cut", 16, std::vector<int32_t>(12, 1), 3001, 5},
                    Layout{"f16_multirate", 16, {1, 4, 2}, 9000, 3}, Layout{"f16_multirate_first", 16, {3, 2}, 9000, 0},
                    Layout{"f16_frame_beyond_a_block", 16, {9000, 1}, 12, 1},
                    Layout{"f212_two", 212, {1, 1}, 20001, 0}, Layout{"f212_one_cut", 212, {1}, 30001, 1},
                    Layout{"f212_twelve_cut", 212, std::vector<int32_t>(12, 1), 3001, 4},
                    Layout{"f212_three_cut", 212, {1, 1, 1}, 7001, 2}, Layout{"f212_multirate", 212, {2, 1, 1}, 9000, 0},
                    Layout{"f212_odd_frame_beyond_a_block", 212, {8193}, 5, 2},
                    Layout{"f16_two_frame_by_frame_cut", 16, {1, 1}, 300, 3, true},
                    Layout{"f212_two_frame_by_frame_cut", 212, {1, 1}, 300, 2, true},
                    Layout{"f212_three_frame_by_frame_cut", 212, {1, 1, 1}, 301, 1, true},
                    Layout{"f212_five_frame_by_frame_cut", 212, {1, 1, 1, 1, 1}, 301, 4, true},
                    // Long enough that frames straddle the ends of the stream's buffer.
                    Layout{"f212_two_frame_by_frame_long", 212, {1, 1}, 9000, 2, true},
                    Layout{"f16_twelve_frame_by_frame_long", 16, std::vector<int32_t>(12, 1), 2000, 3, true},
                    Layout{"f212_three_frame_by_frame_long", 212, {1, 1, 1}, 3001, 1, true},
                    Layout{"f212_twelve_frame_by_frame_long", 212, std::vector<int32_t>(12, 1), 3001, 1, true},
                    // A signal of two samples late in the frame, met after pairs are converted.
                    Layout{"f212_twelve_late_multirate_frame_by_frame", 212, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1},
                           2001, 2, true}),
    [](const testing::TestParamInfo<Layout>& param) { return param.param.name; });

}  // namespace
}  // namespace tavo
