// Format 16: one 16-bit two's complement sample, low byte first.
#include "record/format_driver.h"
#include "record/frame_reader.h"

namespace tavo {
namespace {

struct Format16 {
    static constexpr int64_t kGroupSamples = 1;
    static constexpr std::size_t kGroupBytes = 2;

    template <class Byte>
    class Cursor {
    public:
        explicit Cursor(const Byte* bytes) : bytes_(bytes) {}
        // Flipping the sign bit and taking it off again sign-extends.
        int32_t next() {
            int32_t sample = static_cast<int32_t>((bytes_[0] | (bytes_[1] << 8)) ^ 0x8000) - 0x8000;
            bytes_ += 2;
            return sample;
        }

        bool aligned() const { return true; }
        void nextPair(int32_t& first, int32_t& second) {
            first = next();
            second = next();
        }

    private:
        const Byte* bytes_;
    };

    // A group is one sample: nothing is ever left over.
    static bool takePending(RecordHeader&, int32_t&) { return false; }
    template <class Byte>
    static void keepPending(RecordHeader&, const Byte*, bool) {}

    static int64_t bytePosition(int64_t samples) { return saturatingProduct(samples, 2); }
    // The whole samples in a number of bytes from the start of the file.
    static int64_t samplesIn(int64_t bytes) { return bytes / 2; }
};

}  // namespace

const FormatDriver kFormat16Driver = DriverOperations<Format16>::table();

}  // namespace tavo
