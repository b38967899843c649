// Truncation of doubles toward zero into 32-bit integers, defined for every
// double: values beyond the range saturate and not a number gives 0.
#ifndef TAVO_ANALYSIS_TRUNCATION_H
#define TAVO_ANALYSIS_TRUNCATION_H

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavo {

inline int32_t truncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

}  // namespace tavo

#endif
