// Writing records in the library's formats: header files, signal files in
// formats 212 and 16, and annotation files.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "synth/output.h"
#include "synth/synth.h"

namespace tavo::synth {

namespace {

#if defined(__MINGW_PRINTF_FORMAT)
// MinGW's C++ runtime formats as C99 does, not as the system's msvcrt.
std::string format(const char* pattern, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
#elif defined(__GNUC__)
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
#endif

std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Format 212 stores samples two to three bytes, in sample order across
// signals and frames; an odd last sample is paired with 0.
class Packer212 {
public:
    explicit Packer212(OutputFile& out) : out_(out) {}
    // The first sample of a pair is only held. The second writes three bytes: the first's low
    // byte, both high nibbles with the second's on top, and the second's low byte. The pair 1 and
    // -2 is 0x001 and 0xFFE and gives 01 F0 FE.
    void put(int32_t sample) {
        if (!hasFirst_) {
            first_ = sample;
            hasFirst_ = true;
            return;
        }
        uint32_t a = static_cast<uint32_t>(first_) & 0xFFF;
        uint32_t b = static_cast<uint32_t>(sample) & 0xFFF;
        out_.put(static_cast<uint8_t>(a & 0xFF));
        out_.put(static_cast<uint8_t>(((a >> 8) & 0x0F) | ((b >> 4) & 0xF0)));
        out_.put(static_cast<uint8_t>(b & 0xFF));
        hasFirst_ = false;
    }
    // Must run after the last sample and before the file is closed, or an odd last sample is lost.
    // After an even count it writes nothing.
    void finish() {
        if (hasFirst_) put(0);
    }

private:
    OutputFile& out_;
    int32_t first_ = 0;
    bool hasFirst_ = false;
};

// With empty units the slash goes too. Record rec in format 212 with the default layout, first
// value 5 and checksum -3 gives "rec.dat 212 200(0)/mV 12 0 5 -3 0 " and then the description.
std::string signalLine(const RecordLayout& layout, const SignalLayout& signal, int32_t initial,
                       int32_t checksum) {
    std::string units = signal.units.empty() ? "" : "/" + signal.units;
    return format("%s.dat %d %.12g(%d)%s %d %d %d %d 0 %s\n", layout.name.c_str(), layout.format,
                  signal.gain, signal.baseline, units.c_str(), signal.adcResolution, signal.adcZero,
                  initial, checksum, signal.description.c_str());
}

}  // namespace

int32_t toAdc(double physical, const SignalLayout& signal, int format) {
    // The lowest value of each format is left unused: readers commonly take
    // it to mean "no sample".
    double limit = format == 212 ? 2047 : 32767;
    // The limits are applied while the value is still a double, as casting one outside int32_t's
    // range is undefined. At gain 200 and baseline 0, 1.5 mV gives 300, and 20 mV gives 4000, held
    // to 2047 in format 212.
    double value = std::round(physical * signal.gain + signal.baseline);
    if (!(value >= -limit)) value = -limit;  // NaN too
    if (value > limit) value = limit;
    return static_cast<int32_t>(value);
}

WrittenRecord writeRecord(const std::string& directory, const RecordLayout& layout,
                          FrameSource& source, int64_t frames) {
    // Both checks come before a file is opened, so a refused layout creates none.
    if (layout.format != 212 && layout.format != 16) throw std::invalid_argument("format 212 or 16");
    std::size_t n = layout.signals.size();
    if (n == 0 || static_cast<int>(n) != source.signalCount()) {
        throw std::invalid_argument("the source and the layout differ in their signals");
    }
    WrittenRecord written;
    written.headerPath = fileInDirectory(directory, layout.name + ".hea");
    written.signalPath = fileInDirectory(directory, layout.name + ".dat");
    written.initialValues.assign(n, 0);
    written.checksums.assign(n, 0);

    OutputFile data(written.signalPath, "wb");
    Packer212 packer(data);
    std::vector<double> values(n);
    // Unsigned, so a long record wraps instead of overflowing; the low 16 bits stay right, since
    // 65536 divides 2^32.
    std::vector<uint32_t> sums(n, 0);
    for (int64_t f = 0; f < frames; ++f) {
        source.nextFrame(values.data());
        for (std::size_t i = 0; i < n; ++i) {
            int32_t adc = toAdc(values[i], layout.signals[i], layout.format);
            if (f == 0) written.initialValues[i] = adc;
            sums[i] += static_cast<uint32_t>(adc);
            if (layout.format == 212) {
                packer.put(adc);
            } else {
                data.put16(adc);
            }
        }
    }
    packer.finish();
    data.close();

    // The checksum is the 16-bit sum of the signal's samples.
    for (std::size_t i = 0; i < n; ++i) {
        // Samples 1 and -3 sum to 0xFFFFFFFE, whose low half 0xFFFE becomes -2. The 0 that
        // finish() may add is not counted.
        written.checksums[i] = static_cast<int16_t>(static_cast<uint16_t>(sums[i] & 0xFFFF));
    }
    // The header comes last because its signal lines need first values and checksums, known only
    // once the frames have been read.
    OutputFile header(written.headerPath, "w");
    std::string line = format("%s %zu %d %" PRId64, layout.name.c_str(), n, layout.frequency, frames);
    if (!layout.baseTime.empty()) {
        line += " " + layout.baseTime;
        if (!layout.baseDate.empty()) line += " " + layout.baseDate;
    }
    header.write(line + "\n");
    for (std::size_t i = 0; i < n; ++i) {
        header.write(signalLine(layout, layout.signals[i], written.initialValues[i], written.checksums[i]));
    }
    header.close();
    return written;
}

std::vector<Annotation> beatAnnotations(const std::vector<Beat>& beats) {
    std::vector<Annotation> annotations;
    annotations.reserve(beats.size());
    for (const Beat& beat : beats) {
        Annotation a;
        a.frame = beat.frame;
        a.code = beat.kind == BeatKind::Normal ? kNormalBeatCode : kVentricularBeatCode;
        annotations.push_back(a);
    }
    return annotations;
}

void writeAnnotations(const std::string& path, const std::vector<Annotation>& annotations) {
    // Codes 59 to 63 mark words that are not annotations themselves, hence the limit of 58 below.
    constexpr int kTimeSkip = 59, kSetNumber = 60, kSetSubtype = 61, kSetChannel = 62, kAuxText = 63;
    // The code takes the upper 6 bits, the value the lower 10: code 1 with value 18 is 0x0412,
    // stored as bytes 12 04.
    auto word = [](int code, int value) { return (code << 10) | (value & 0x3FF); };
    OutputFile out(path, "wb");
    int64_t time = 0;
    int channel = 0;
    int number = 0;
    for (const Annotation& a : annotations) {
        if (a.code < 1 || a.code > 58) throw std::invalid_argument("annotation codes are 1 to 58");
        int64_t increment = a.frame - time;
        // Two annotations may share a frame; a step back in time, or a first frame below 0, is
        // refused.
        if (increment < 0 || increment > INT32_MAX) throw std::invalid_argument("annotations out of time order");
        // An increment up to 1023 fits the annotation's own word. 70000 is 0x11170: the skip word
        // is followed by 1 and 0x1170, and the annotation's word then carries 0.
        if (increment > 0x3FF) {
            // A 32-bit skip, stored high half first, each half low byte first.
            uint32_t skip = static_cast<uint32_t>(increment);
            out.put16(word(kTimeSkip, 0));
            out.put16(static_cast<int32_t>(skip >> 16));
            out.put16(static_cast<int32_t>(skip & 0xFFFF));
            increment = 0;
        }
        out.put16(word(a.code, static_cast<int>(increment)));
        time = a.frame;
        if (a.subtype != 0) out.put16(word(kSetSubtype, a.subtype));
        // The assignment inside the call keeps the running value in step with what was written. It
        // starts at 0, so a first annotation on channel 0 needs no word.
        if (a.channel != channel) out.put16(word(kSetChannel, channel = a.channel));
        if (a.number != number) out.put16(word(kSetNumber, number = a.number));
        if (!a.aux.empty()) {
            std::size_t length = std::min<std::size_t>(a.aux.size(), 255);
            out.put16(word(kAuxText, static_cast<int>(length)));
            for (std::size_t i = 0; i < length; ++i) out.put(static_cast<uint8_t>(a.aux[i]));
            // The padding byte keeps the next word on an even offset; it is not counted in the
            // length.
            if (length % 2 != 0) out.put(0);
        }
    }
    out.put16(0);
    out.close();
}

}  // namespace tavo::synth
