// The lines of the header files that the conversions write, in the text
// format that the header reader takes.
#ifndef TAVO_CONVERT_HEADER_TEXT_H
#define TAVO_CONVERT_HEADER_TEXT_H

#include <cstdint>
#include <string>

namespace tavo {

// One signal line. Optional pieces are written only when asked for.
struct SignalLine {
    std::string fileName;
    int32_t format = 0;
    int32_t samplesPerFrame = 1;  // "x<n>" after the format, only above 1
    double gain = 0;              // "%.12g" in the C locale, so a whole gain is a whole number
    bool writeBaseline = false;   // "(<baseline>)" after the gain
    int32_t baseline = 0;
    bool writeUnits = false;      // "/<units>" after the gain and baseline
    std::string units;
    int32_t adcResolution = 0;
    int32_t adcZero = 0;
    int32_t initialValue = 0;
    int32_t checksum = 0;
    int32_t blockSize = 0;
    std::string description;
};

// "<name> <signals> <frequency> <frames>" and a line feed.
std::string recordLine(const std::string& name, int32_t signals, int32_t frequency, int64_t frames);
// The signal line's fields separated by single spaces, and a line feed.
std::string signalLine(const SignalLine& line);

}  // namespace tavo

#endif
