// Writing the foreign files that the library converts: AHA text and EDF.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "synth/output.h"
#include "synth/synth.h"

namespace tavo::synth {

namespace {

// An EDF header field: the text left-aligned, cut or padded with spaces
// to exactly width characters.
std::string field(const std::string& text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// A number in at most width characters, with as many digits as fit.
std::string numberField(double value, std::size_t width) {
    char text[64];
    // Tries 15 significant digits, then fewer, until the text fits, so the stored value may be
    // rounded: 1/3 in 8 characters becomes "0.333333", at 6 digits. It throws only when even one
    // digit is too long.
    for (int digits = 15; digits > 0; --digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::string(text).size() <= width) return field(text, width);
    }
    throw std::invalid_argument("an EDF number does not fit its field");
}

std::string integerField(int64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    // Checked before field(), which would silently cut digits off and leave a different number.
    if (text.size() > width) throw std::invalid_argument("an EDF number does not fit its field");
    return field(text, width);
}

}  // namespace

// Writes one row per frame. Beats must be in ascending frame order, because next only moves
// forward through them. At a gain of 200, 1.234 mV gives 246.8 and is stored as 247; values beyond
// the 12-bit range stop at its ends.
void writeAhaText(const std::string& path, FrameSource& source, int64_t frames,
                  const std::vector<Beat>& beats, double gain) {
    if (source.signalCount() != 2) throw std::invalid_argument("AHA text holds two signals");
    OutputFile out(path, "wb");
    std::size_t next = 0;
    double values[2];
    auto sample = [&](double mv) {
        return static_cast<int>(std::clamp(std::round(mv * gain), -2048.0, 2047.0));
    };
    for (int64_t f = 0; f < frames; ++f) {
        source.nextFrame(values);
        char label = '-';
        while (next < beats.size() && beats[next].frame < f) ++next;
        // When several beats share a frame, the first one gives the label and the rest are passed
        // over at the next frame.
        if (next < beats.size() && beats[next].frame == f) {
            label = beats[next].kind == BeatKind::Normal ? 'N' : 'V';
        }
        char line[48];
        std::snprintf(line, sizeof line, "%d,%d,\"%c\"\n", sample(values[0]), sample(values[1]), label);
        out.write(line);
    }
    // Closed explicitly because the destructor neither writes out the buffer nor reports an error.
    out.close();
}

// Maps the physical range linearly onto the digital one. With -5 to 5 mapped to -2048 to 2047 the
// scale is 409.5, so 1.0 gives -2048 + 6 * 409.5 = 409, and 7.0 is held at 2047. The digital
// limits must themselves fit in 16 bits for the cast to keep the value.
int16_t edfDigital(double physical, const EdfSignal& signal) {
    double scale = (signal.digitalMaximum - signal.digitalMinimum) /
                   (signal.physicalMaximum - signal.physicalMinimum);
    double value = std::round(signal.digitalMinimum + (physical - signal.physicalMinimum) * scale);
    value = std::clamp(value, double(signal.digitalMinimum), double(signal.digitalMaximum));
    return static_cast<int16_t>(value);
}

EdfWriter::EdfWriter(const std::string& path, const EdfLayout& layout) : layout_(layout) {
    std::size_t ns = layout.signals.size();
    // The fixed part is 256 bytes and each signal adds another 256, so two signals declare a
    // header of 768. These widths must keep adding up to that, or readers will look for the data
    // in the wrong place. The record count is declared here, before any data, so the caller must
    // write exactly that many records.
    std::string header = field("0", 8) + field(layout.patient, 80) + field(layout.recording, 80) +
                         field(layout.startDate, 8) + field(layout.startTime, 8) +
                         integerField(static_cast<int64_t>(256 * (ns + 1)), 8) + field("", 44) +
                         integerField(layout.recordCount, 8) + numberField(layout.recordDuration, 8) +
                         integerField(static_cast<int64_t>(ns), 4);
    // The per-signal fields are stored field by field across the signals.
    auto each = [&](auto fieldOf) {
        for (const EdfSignal& s : layout.signals) header += fieldOf(s);
    };
    each([](const EdfSignal& s) { return field(s.label, 16); });
    each([](const EdfSignal& s) { return field(s.transducer, 80); });
    each([](const EdfSignal& s) { return field(s.dimension, 8); });
    each([](const EdfSignal& s) { return numberField(s.physicalMinimum, 8); });
    each([](const EdfSignal& s) { return numberField(s.physicalMaximum, 8); });
    each([](const EdfSignal& s) { return integerField(s.digitalMinimum, 8); });
    each([](const EdfSignal& s) { return integerField(s.digitalMaximum, 8); });
    each([](const EdfSignal& s) { return field(s.prefiltering, 80); });
    each([](const EdfSignal& s) { return integerField(s.samplesPerRecord, 8); });
    each([](const EdfSignal&) { return field("", 32); });

    // Created only after the header text is complete, so a number that does not fit throws before
    // the file is touched.
    out_ = std::make_unique<OutputFile>(path, "wb");
    out_->write(header);
}

EdfWriter::~EdfWriter() = default;

// Stores each signal's block whole, in layout order. Nothing in the data marks where a block ends,
// so the sizes must match the counts declared in the header.
void EdfWriter::writeRecord(const std::vector<std::vector<int16_t>>& blocks) {
    if (blocks.size() != layout_.signals.size()) throw std::invalid_argument("one block per signal");
    for (std::size_t s = 0; s < blocks.size(); ++s) {
        if (blocks[s].size() != static_cast<std::size_t>(layout_.signals[s].samplesPerRecord)) {
            throw std::invalid_argument("a block holds samplesPerRecord samples");
        }
        for (int16_t v : blocks[s]) out_->put16(v);
    }
}

void EdfWriter::close() { out_->close(); }

// The source runs at the fastest signal's rate and supplies recordCount * fastest frames in all.
// Slower signals take every nth frame, without averaging.
void writeEdf(const std::string& path, const EdfLayout& layout, FrameSource& source,
              int64_t recordCount) {
    std::size_t ns = layout.signals.size();
    // The source fills one value per signal, so a larger count would write past the end of values.
    if (ns == 0 || static_cast<int>(ns) != source.signalCount()) {
        throw std::invalid_argument("the source and the layout differ in their signals");
    }
    int fastest = 0;
    for (const EdfSignal& s : layout.signals) fastest = std::max(fastest, s.samplesPerRecord);
    for (const EdfSignal& s : layout.signals) {
        // Divisibility makes each block come out at its declared size: with 100 and 40 the step
        // would be 2, giving 50 samples. The zero test must come first, as it guards the
        // remainder.
        if (s.samplesPerRecord <= 0 || fastest % s.samplesPerRecord != 0) {
            throw std::invalid_argument("every rate must divide the fastest one");
        }
    }
    // The header must declare the count written here, whatever count the caller's layout carries.
    EdfLayout counted = layout;
    counted.recordCount = recordCount;
    EdfWriter writer(path, counted);
    std::vector<std::vector<int16_t>> blocks(ns);
    std::vector<double> values(ns);
    for (int64_t r = 0; r < recordCount; ++r) {
        for (auto& block : blocks) block.clear();
        for (int k = 0; k < fastest; ++k) {
            source.nextFrame(values.data());
            for (std::size_t s = 0; s < ns; ++s) {
                // For 360 and 90 samples per record the step is 4, so frames 0, 4, ... 356 give
                // the slower signal its 90.
                if (k % (fastest / layout.signals[s].samplesPerRecord) == 0) {
                    blocks[s].push_back(edfDigital(values[s], layout.signals[s]));
                }
            }
        }
        writer.writeRecord(blocks);
    }
    writer.close();
}

}  // namespace tavo::synth
