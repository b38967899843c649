// The beat classes of annotation codes 0 to 49, and the beats that the
// peak-to-peak amplitude method measures.
#ifndef TAVO_ANALYSIS_BEAT_CLASSES_H
#define TAVO_ANALYSIS_BEAT_CLASSES_H

#include <cstdint>

namespace tavo {

constexpr int kBeatClassCount = 50;

// Class code of each annotation code: 1, 5, 6 or 30, or 0 for no class.
extern const uint8_t kBeatClasses[kBeatClassCount];

// True for the annotation codes whose class is 1; codes above 49 never are.
inline bool isMeasuredBeat(uint8_t code) {
    return code < kBeatClassCount && kBeatClasses[code] == 1;
}

}  // namespace tavo

#endif
