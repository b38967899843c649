// EDF files written by EDFlib, and their plain-EDF form.
#include "convert/edflib_writer.h"

#include <edflib.h>

#include <cmath>
#include <cstdlib>

namespace tavo {

using test::Bytes;

namespace {

// A waveform that sweeps most of a signal's physical range.
double waveform(const EdflibSignal& signal, int s, long i) {
    double middle = (signal.physicalMax + signal.physicalMin) / 2;
    double half = (signal.physicalMax - signal.physicalMin) / 2;
    // The factor 0.9 keeps every value inside the physical range, so nothing is clipped: for -5 to
    // 5, middle is 0, half is 5 and the peaks stay within 4.5. The signal index changes both
    // frequency and phase, so swapped signals would show in a comparison.
    return middle + 0.9 * half * std::sin(0.05 * static_cast<double>(i) * (s + 1) + s);
}

// Header fields are padded with spaces and have no terminator, hence the copy into a string; atoi
// stops at the padding.
int fieldInteger(const Bytes& file, std::size_t offset, std::size_t width) {
    return std::atoi(std::string(file.begin() + offset, file.begin() + offset + width).c_str());
}

// Overwrites in place, so later offsets stay valid; longer text is cut at width.
void putField(Bytes& file, std::size_t offset, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) file[offset + i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

}  // namespace

bool writeWithEdflib(const std::string& path, const std::vector<EdflibSignal>& signals, int records, int duration,
                     const std::vector<EdflibAnnotation>& annotations) {
    int handle = edfopen_file_writeonly(path.c_str(), EDFLIB_FILETYPE_EDFPLUS, static_cast<int>(signals.size()));
    if (handle < 0) return false;
    bool ok = edf_set_datarecord_duration(handle, duration) == 0;
    for (int s = 0; s < static_cast<int>(signals.size()); ++s) {
        const EdflibSignal& signal = signals[s];
        // This is a count per data record, not per second: 250 in records of half a second is 500
        // Hz. After one refusal, ok skips the remaining calls.
        ok = ok && edf_set_samplefrequency(handle, s, signal.samplesPerRecord) == 0;
        ok = ok && edf_set_digital_minimum(handle, s, signal.digitalMin) == 0;
        ok = ok && edf_set_digital_maximum(handle, s, signal.digitalMax) == 0;
        ok = ok && edf_set_physical_minimum(handle, s, signal.physicalMin) == 0;
        ok = ok && edf_set_physical_maximum(handle, s, signal.physicalMax) == 0;
        ok = ok && edf_set_label(handle, s, signal.label) == 0;
        ok = ok && edf_set_physical_dimension(handle, s, signal.dimension) == 0;
    }
    for (int r = 0; r < records; ++r) {
        for (int s = 0; s < static_cast<int>(signals.size()); ++s) {
            std::vector<double> block(static_cast<std::size_t>(signals[s].samplesPerRecord));
            for (int i = 0; i < signals[s].samplesPerRecord; ++i) {
                // The index runs on across records, so the waveform has no jump at their borders:
                // sample 3 of record 2 at 250 per record is 503.
                block[i] = waveform(signals[s], s, static_cast<long>(r) * signals[s].samplesPerRecord + i);
            }
            // Each call writes one signal's block, so signals must stay the inner loop.
            ok = ok && edfwrite_physical_samples(handle, block.data()) == 0;
        }
    }
    for (const EdflibAnnotation& annotation : annotations) {
        ok =
            ok && edfwrite_annotation_utf8(handle, annotation.onset, annotation.duration, annotation.text.c_str()) == 0;
    }
    // Closing comes first in the condition so that the handle is released even after a refusal.
    return edfclose_file(handle) == 0 && ok;
}

Bytes withoutLastSignal(const Bytes& edfPlus) {
    // The per-signal fields' widths; samples per record is field 8.
    static const std::size_t widths[] = {16, 80, 8, 8, 8, 8, 8, 80, 8, 32};
    const std::size_t ns = static_cast<std::size_t>(fieldInteger(edfPlus, 252, 4));
    Bytes plain(edfPlus.begin(), edfPlus.begin() + 256);
    // The header size is 256 bytes plus 256 for each of the ns - 1 signals kept.
    putField(plain, 184, 8, std::to_string(256 * ns));
    putField(plain, 192, 44, "");
    putField(plain, 252, 4, std::to_string(ns - 1));
    std::size_t offset = 256;
    std::size_t recordBytes = 0;
    std::size_t lastBlock = 0;
    for (std::size_t field = 0; field < 10; ++field) {
        const std::size_t width = widths[field];
        // The header stores each field for all signals together, so the last entry is dropped
        // field by field.
        plain.insert(plain.end(), edfPlus.begin() + offset, edfPlus.begin() + offset + (ns - 1) * width);
        if (field == 8) {
            for (std::size_t s = 0; s < ns; ++s) {
                // Samples take two bytes; after the loop lastBlock belongs to the dropped signal,
                // while recordBytes still includes it.
                lastBlock = 2 * static_cast<std::size_t>(fieldInteger(edfPlus, offset + s * width, width));
                recordBytes += lastBlock;
            }
        }
        offset += ns * width;
    }
    // Here offset is the end of the old header; an incomplete final record is not copied.
    for (std::size_t at = offset; at + recordBytes <= edfPlus.size(); at += recordBytes) {
        plain.insert(plain.end(), edfPlus.begin() + at, edfPlus.begin() + at + recordBytes - lastBlock);
    }
    return plain;
}

}  // namespace tavo
