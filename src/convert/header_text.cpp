// Formatting header file lines.
#include "convert/header_text.h"

#include <cstdarg>
#include <cstdio>

#include "record/numbers.h"

namespace tavo {
namespace {

// The text goes through a 96-byte buffer, so callers append strings of open length, such as names,
// units and descriptions, directly.
__attribute__((format(printf, 2, 3))) void appendFormatted(std::string& out, const char* format, ...) {
    char piece[96];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(piece, sizeof piece, format, arguments);
    va_end(arguments);
    // vsnprintf returns the untruncated length, so a longer result is capped at the 95 characters
    // held; an error (negative) appends nothing.
    if (length > 0) out.append(piece, static_cast<std::size_t>(length) < sizeof piece ? static_cast<std::size_t>(length) : sizeof piece - 1);
}

}  // namespace

std::string recordLine(const std::string& name, int32_t signals, int32_t frequency, int64_t frames) {
    std::string line = name;
    appendFormatted(line, " %d %d %lld\n", signals, frequency, static_cast<long long>(frames));
    return line;
}

std::string signalLine(const SignalLine& line) {
    std::string text = line.fileName;
    appendFormatted(text, " %d", line.format);
    // Format 16 with 4 samples per frame, gain 200, baseline 0 and units mV gives "16x4
    // 200(0)/mV".
    if (line.samplesPerFrame > 1) appendFormatted(text, "x%d", line.samplesPerFrame);
    text += " " + formatReal(line.gain);
    if (line.writeBaseline) appendFormatted(text, "(%d)", line.baseline);
    if (line.writeUnits) text += "/" + line.units;
    // Five numbers of at most 11 characters and six spaces make 61, within the buffer.
    appendFormatted(text, " %d %d %d %d %d ", line.adcResolution, line.adcZero, line.initialValue,
                    line.checksum, line.blockSize);
    text += line.description;
    text += '\n';
    return text;
}

}  // namespace tavo
