// The beat-class table, by annotation code.
#include "analysis/beat_classes.h"

namespace tavo {

// clang-format off
const uint8_t kBeatClasses[kBeatClassCount] = {
    0,  1, 1, 1, 1, 5, 6, 1, 1, 1,   //  0 to  9
    5,  1, 1, 1, 0, 0, 0, 0, 0, 0,   // 10 to 19
    0,  0, 0, 0, 0, 1, 0, 0, 0, 0,   // 20 to 29
    30, 5, 0, 0, 1, 1, 0, 0, 1, 0,   // 30 to 39
    0,  5, 0, 0, 0, 0, 0, 0, 0, 0,   // 40 to 49
};
// clang-format on

}  // namespace tavo
