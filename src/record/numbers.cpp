// Locale-independent number conversions, on the standard library's
// character conversions, which use neither the C nor the C++ locale.
#include "record/numbers.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace tavo {
namespace {

// The value of a number that from_chars found out of range, from the sign
// of its exponent.
double outOfRange(const char* start, const char* stop, char exponentMarker) {
    for (const char* p = start; p + 1 < stop; ++p) {
        if ((*p | 0x20) == exponentMarker) return p[1] == '-' ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return std::numeric_limits<double>::infinity();
}

}  // namespace

double parseReal(const char* text) {
    const char* p = text;
    while (isCSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const bool hex = p[0] == '0' && (p[1] | 0x20) == 'x';
    const char* start = hex ? p + 2 : p;
    double value = 0;
    // from_chars takes a minus sign of its own, which atof does not after
    // the one it has taken.
    if (*start != '-') {
        const char* end = start + std::strlen(start);
        std::from_chars_result result = std::from_chars(start, end, value, hex ? std::chars_format::hex
                                                                               : std::chars_format::general);
        // Without a number value stays 0, as "0x" with no digit after it reads.
        if (result.ec == std::errc::result_out_of_range) value = outOfRange(start, result.ptr, hex ? 'p' : 'e');
    }
    return negative ? -value : value;
}

std::string formatReal(double value) {
    char text[32];
    std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 12);
    return std::string(text, result.ptr);
}

}  // namespace tavo
