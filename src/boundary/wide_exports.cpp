// The wide-path variants of the exports that take paths. Each converts its
// UTF-16 paths to UTF-8, marks the calling thread's paths as UTF-8 for the
// call and runs the narrow export, whose file opens then reach the same
// files on Windows through the runtime's wide functions. A path that is no
// valid UTF-16 is refused before anything is opened.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
                refused_ = i;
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
    // The index of the path refused.
    std::size_t refused() const { return refused_; }
    const char* operator[](std::size_t i) const { return isNull_[i] ? nullptr : texts_[i].c_str(); }

private:
    std::vector<std::string> texts_;
    std::vector<bool> isNull_;
    std::string refusal_;
    std::size_t refused_ = 0;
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

extern "C" TAVO_API uint8_t TAVO_CALL TAVOMeasureAmplitudesExW(const TAVOChar16* path,
                                                               TAVOAmplitudeReport* report) noexcept {
    // A refused path never reaches the narrow call, which zeroes the report.
    if (report != nullptr) std::memset(report, 0, sizeof *report);
    return callWide<uint8_t>(0, {path}, [&](const NarrowPaths& p) { return TAVOMeasureAmplitudesEx(p[0], report); });
}

extern "C" TAVO_API TAVOAnnotations* TAVO_CALL TAVOOpenAnnotationsW(const TAVOChar16* path,
                                                                    const RecordHeader* header) noexcept {
    return callWide<TAVOAnnotations*>(nullptr, {path}, [&](const NarrowPaths& p) {
        return TAVOOpenAnnotations(p[0], header);
    });
}

namespace tavo {
namespace {

// The report of a request whose path p refused: the run of a request
// without paths, which opens nothing, told as the input (or, for the
// output path, the output) that cannot be used. Null when memory runs out.
TAVOStressReport* refusedStressReport(const NarrowPaths& p) noexcept {
    const TAVOStressRequest nothing{nullptr, nullptr, nullptr, 0};
    TAVOStressReport* report = TAVORunStressTest(&nothing);
    if (report == nullptr) return nullptr;
    report->result = p.refused() == 1 ? -8 : -4;
    const std::string& text = p.refusal();
    const std::size_t length = std::min(text.size(), sizeof report->error - 1);
    std::memcpy(report->error, text.data(), length);
    report->error[length] = '\0';
    p.refuse();
    return report;
}

}  // namespace
}  // namespace tavo

extern "C" TAVO_API TAVOStressReport* TAVO_CALL TAVORunStressTestW(const TAVOStressRequestW* request) noexcept {
    if (request == nullptr) return TAVORunStressTest(nullptr);
    // The paths in order: clean, output, then each noise's. A negative count
    // or a null list is handed on for the narrow call to refuse.
    const bool listed = request->noises != nullptr && request->noiseCount > 0;
    const std::size_t count = listed ? static_cast<std::size_t>(request->noiseCount) : 0;
    NarrowPaths narrow;
    std::vector<TAVONoiseInput> noises;
    Converted converted = Converted::outOfMemory;
    try {
        std::vector<const TAVOChar16*> paths{request->cleanPath, request->outputPath};
        for (std::size_t i = 0; i < count; ++i) paths.push_back(request->noises[i].path);
        converted = convertPaths(narrow, paths.data(), paths.size());
        if (converted == Converted::all) {
            for (std::size_t i = 0; i < count; ++i) noises.push_back({narrow[2 + i], request->noises[i].snr});
        }
    } catch (...) {
        setFailure("out of memory");
        return nullptr;
    }
    if (converted == Converted::outOfMemory) return nullptr;
    if (converted == Converted::refused) return refusedStressReport(narrow);
    const TAVOStressRequest narrowRequest{narrow[0], narrow[1], request->noises == nullptr ? nullptr : noises.data(),
                                          request->noiseCount};
    Utf8Paths mark;
    return TAVORunStressTest(&narrowRequest);
}
