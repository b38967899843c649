// Numbers in the text of header files, read and written the same way
// whatever locale the host has set: a host that runs in a locale with a
// decimal comma must neither misread "12.5" nor write "12,5".
#ifndef TAVO_RECORD_NUMBERS_H
#define TAVO_RECORD_NUMBERS_H

#include <string>

namespace tavo {

// White space as the C locale classifies it.
inline bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The number at the start of text as atof reads it in the C locale: white
// space, a sign, then a decimal or "0x" hexadecimal number, an infinity or
// a NaN; 0 when there is none. A number beyond the range of a double gives
// an infinity, or 0 when its exponent is negative.
double parseReal(const char* text);

// value as "%.12g" prints it in the C locale.
std::string formatReal(double value);

}  // namespace tavo

#endif
