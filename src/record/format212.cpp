// Format 212: two 12-bit two's complement samples in three bytes.
//
// Samples pair up across signal and frame boundaries, so the second sample
// of a pair may wait in the header (pendingSample) for the next request.
#include "record/format_driver.h"
#include "record/frame_reader.h"

namespace tavo {
namespace {

// Flipping the sign bit and taking it off again sign-extends.
inline int32_t signExtend12(uint32_t pattern) { return static_cast<int32_t>(pattern ^ 0x800) - 0x800; }

// The first sample is the low 12 bits of the group's first two bytes as a
// little-endian word, which the compiler reads with one load.
template <class Byte>
inline uint32_t firstPattern(const Byte* group) {
    return (group[0] | (group[1] << 8)) & 0xFFFu;
}

template <class Byte>
inline uint16_t secondPattern(const Byte* group) {
    return static_cast<uint16_t>(((group[1] & 0xF0u) << 4) | group[2]);
}

struct Format212 {
    static constexpr int64_t kGroupSamples = 2;
    static constexpr std::size_t kGroupBytes = 3;

    // Samples of whole pairs, A then B; a block always starts with a pair.
    template <class Byte>
    class Cursor {
    public:
        explicit Cursor(const Byte* bytes) : bytes_(bytes) {}
        int32_t next() {
            if (hasSecond_) {
                hasSecond_ = false;
                return second_;
            }
            second_ = signExtend12(secondPattern(bytes_));
            hasSecond_ = true;
            int32_t first = signExtend12(firstPattern(bytes_));
            bytes_ += 3;
            return first;
        }

        // True between pairs; then nextPair takes a whole one.
        bool aligned() const { return !hasSecond_; }
        void nextPair(int32_t& first, int32_t& second) {
            first = signExtend12(firstPattern(bytes_));
            second = signExtend12(secondPattern(bytes_));
            bytes_ += 3;
        }

    private:
        const Byte* bytes_;
        int32_t second_ = 0;
        bool hasSecond_ = false;
    };

    // The second sample of the last pair read, when it was not delivered.
    static bool takePending(RecordHeader& header, int32_t& sample) {
        if (!header.hasPendingSample) return false;
        header.hasPendingSample = 0;
        sample = signExtend12(header.pendingSample);
        return true;
    }

    // The pattern stays in the header after delivery, as reading pair by
    // pair leaves it; only the flag tells whether it still waits.
    template <class Byte>
    static void keepPending(RecordHeader& header, const Byte* lastGroup, bool unused) {
        header.pendingSample = secondPattern(lastGroup);
        header.hasPendingSample = unused ? 1 : 0;
    }

    // The start of the pair of an even sample index: 1.5 bytes per sample.
    static int64_t bytePosition(int64_t samples) {
        int64_t half = samples / 2;
        return samples > std::numeric_limits<int64_t>::max() - half ? std::numeric_limits<int64_t>::max()
                                                                    : samples + half;
    }
    // The samples of the whole groups in a number of bytes from the start
    // of the file (a group cut short is not read).
    static int64_t samplesIn(int64_t bytes) { return bytes / 3 * 2; }
};

}  // namespace

const FormatDriver kFormat212Driver = DriverOperations<Format212>::table();

}  // namespace tavo
