// The wide-path variants of the exports that take paths. Each converts its
// UTF-16 paths to UTF-8, marks the calling thread's paths as UTF-8 for the
// call and runs the narrow export, whose file opens then reach the same
// files on Windows through the runtime's wide functions. A path that is no
// valid UTF-16 is refused before anything is opened.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "record/failure.h"
#include "record/files.h"
#include "tavo.h"

namespace tavo {
namespace {

static_assert(sizeof(TAVOChar16) == 2, "a wide path is made of UTF-16 code units");

// The narrow texts of a call's wide paths; a null path stays null.
class NarrowPaths {
public:
    // False when a path is no valid UTF-16: the reason is then kept for
    // refuse(), and the path's text has U+FFFD in place of each unpaired
    // surrogate. Throws when memory runs out.
    bool convert(const TAVOChar16* const* paths, std::size_t count) {
        texts_.assign(count, std::string());
        isNull_.assign(count, false);
        for (std::size_t i = 0; i < count; ++i) {
            isNull_[i] = paths[i] == nullptr;
            std::size_t unit = 0;
            if (paths[i] != nullptr && !utf16ToUtf8(reinterpret_cast<const uint16_t*>(paths[i]), texts_[i], unit)) {
                refusal_ = texts_[i] + ": is no valid UTF-16: an unpaired surrogate at code unit " +
                           std::to_string(unit);
                return false;
            }
        }
        return true;
    }
    // Sets the calling thread's reason to why a path was refused.
    void refuse() const noexcept { setFailure(refusal_); }
    const std::string& refusal() const { return refusal_; }
    const char* operator[](std::size_t i) const { return isNull_[i] ? nullptr : texts_[i].c_str(); }

private:
    std::vector<std::string> texts_;
    std::vector<bool> isNull_;
    std::string refusal_;
};

enum class Converted { all, refused, outOfMemory };

Converted convertPaths(NarrowPaths& narrow, const TAVOChar16* const* paths, std::size_t count) noexcept {
    try {
        return narrow.convert(paths, count) ? Converted::all : Converted::refused;
    } catch (...) {
        setFailure("out of memory");
        return Converted::outOfMemory;
    }
}

// Converts the paths and runs call with them under the UTF-8 mark; failure,
// with the reason set, when a path is refused or memory runs out.
template <class Result, class Call>
Result callWide(Result failure, std::initializer_list<const TAVOChar16*> paths, Call&& call) noexcept {
    NarrowPaths narrow;
    switch (convertPaths(narrow, paths.begin(), paths.size())) {
        case Converted::all: break;
        case Converted::refused: narrow.refuse(); return failure;
        case Converted::outOfMemory: return failure;
    }
    Utf8Paths mark;
    return call(narrow);
}

// The same for the stress test's setters, which have no result: a refused
// path is still set, in its text with U+FFFD, so that the run that follows
// fails to open it rather than run the record set before; the reason
// stays set after the call.
template <class Call>
void callWide(std::initializer_list<const TAVOChar16*> paths, Call&& call) noexcept {
    NarrowPaths narrow;
    Converted converted = convertPaths(narrow, paths.begin(), paths.size());
    if (converted == Converted::outOfMemory) return;
    {
        Utf8Paths mark;
        call(narrow);
    }
    if (converted == Converted::refused) narrow.refuse();
}

}  // namespace
}  // namespace tavo

using namespace tavo;

extern "C" TAVO_API RecordHeader* TAVO_CALL TAVOReadHeaderW(const TAVOChar16* path) noexcept {
    return callWide<RecordHeader*>(nullptr, {path}, [&](const NarrowPaths& p) { return TAVOReadHeader(p[0]); });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOLoadSignalW(const TAVOChar16* directory, RecordHeader* header) noexcept {
    return callWide<uint8_t>(0, {directory}, [&](const NarrowPaths& p) { return TAVOLoadSignal(p[0], header); });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOLoadAnnotationW(const TAVOChar16* path, RecordHeader* header) noexcept {
    return callWide<uint8_t>(0, {path}, [&](const NarrowPaths& p) { return TAVOLoadAnnotation(p[0], header); });
}

extern "C" TAVO_API double* TAVO_CALL TAVOSignalAmplitudeExW(const TAVOChar16* path, int32_t* count) noexcept {
    if (count != nullptr) *count = 0;
    return callWide<double*>(nullptr, {path}, [&](const NarrowPaths& p) { return TAVOSignalAmplitudeEx(p[0], count); });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVONoiseTestW(const TAVOChar16* cleanPath, const TAVOChar16* noisePath,
                                                     const TAVOChar16* outputPath, int32_t snr) noexcept {
    return callWide<uint8_t>(1, {cleanPath, noisePath, outputPath}, [&](const NarrowPaths& p) {
        return TAVONoiseTest(p[0], p[1], p[2], snr);
    });
}

extern "C" TAVO_API void TAVO_CALL TAVONoiseTestExSetSignalW(const TAVOChar16* cleanPath) noexcept {
    callWide({cleanPath}, [&](const NarrowPaths& p) { TAVONoiseTestExSetSignal(p[0]); });
}

extern "C" TAVO_API void TAVO_CALL TAVONoiseTestExAddNoiseW(const TAVOChar16* noisePath, double snr) noexcept {
    callWide({noisePath}, [&](const NarrowPaths& p) { TAVONoiseTestExAddNoise(p[0], snr); });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVONoiseTestExOutputW(const TAVOChar16* outputPath) noexcept {
    return callWide<uint8_t>(0, {outputPath}, [&](const NarrowPaths& p) { return TAVONoiseTestExOutput(p[0]); });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOConvertAHAW(const TAVOChar16* inputPath,
                                                      const TAVOChar16* outputDirectory) noexcept {
    return callWide<uint8_t>(0, {inputPath, outputDirectory}, [&](const NarrowPaths& p) {
        return TAVOConvertAHA(p[0], p[1]);
    });
}

extern "C" TAVO_API uint8_t TAVO_CALL TAVOConvertEDFW(const TAVOChar16* inputPath,
                                                      const TAVOChar16* outputDirectory) noexcept {
    return callWide<uint8_t>(0, {inputPath, outputDirectory}, [&](const NarrowPaths& p) {
        return TAVOConvertEDF(p[0], p[1]);
    });
}
