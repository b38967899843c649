// Allocation failures inside the exports: the test binary's operator new
// can be armed to fail its n-th allocation. Each export is called with the
// first, second, ... allocation failing until a call needs fewer; every
// such call must give the export's failure result, close every file it
// opened and change no input (the sanitizer build shows that it frees
// what it allocated).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "faults/faults.h"
#include "support/edf_files.h"
#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace {

// Allocations left before the failing one; negative when not armed.
long allocationsLeft = -1;
bool allocationFailed = false;

void* allocate(std::size_t size) {
    if (allocationsLeft >= 0 && allocationsLeft-- == 0) {
        allocationFailed = true;
        throw std::bad_alloc();
    }
    void* memory = std::malloc(size > 0 ? size : 1);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace tavo {
namespace {

using test::Bytes;
using test::TempDir;

// Calls call with its first, second, ... allocation failing, until it
// completes without reaching the armed one; each failed call must give
// true from call (the export refused). Returns the number of failed calls.
// The call allocates nothing itself: its texts are made before.
int failEachAllocation(const std::function<bool()>& call) {
    constexpr long kMostAllocations = 100000;
    int failures = 0;
    for (long n = 0; n < kMostAllocations; ++n) {
        long descriptors = test::openDescriptors();
        allocationFailed = false;
        allocationsLeft = n;
        bool refused = call();
        allocationsLeft = -1;
        if (!allocationFailed) return failures;
        ++failures;
        EXPECT_TRUE(refused) << "allocation " << n << " failed, and the call reported success";
        EXPECT_EQ(test::openDescriptors(), descriptors) << "allocation " << n << " failed, and files were left open";
    }
    ADD_FAILURE() << "the call did not complete within " << kMostAllocations << " allocations";
    return failures;
}

// A two-signal format-212 record at 100 Hz.
void writeRecord(const TempDir& dir, const std::string& name, int32_t frames, int32_t step) {
    test::RecordDef record{name, 100, 212, {{{}, "200 12 0"}, {{}, "200 12 0"}}};
    for (int32_t k = 0; k < frames; ++k) {
        record.signals[0].samples.push_back((k * step) % 300 - 150);
        record.signals[1].samples.push_back((k * step) % 70 - 35);
    }
    test::writeRecord(dir, record);
}

class AllocationFault : public testing::Test {
protected:
    void SetUp() override {
        // One minute of noise: enough for its amplitude to be more than 0.
        writeRecord(dir_, "clean", 800, 7);
        writeRecord(dir_, "noise", 6000, 13);
        std::string text;
        for (int k = 0; k < 40; ++k) text += std::to_string(k * 3) + ",-" + std::to_string(k) + ",\"N\"\n";
        test::writeText(dir_.file("rec.txt"), text);
        before_ = test::snapshot(dir_.path());
        descriptors_ = test::openDescriptors();
    }
    // Every failed call closed what it opened and left the inputs alone.
    void expectNothingLeft() {
        EXPECT_EQ(test::openDescriptors(), descriptors_);
        auto now = test::snapshot(dir_.path());
        for (const auto& [path, bytes] : before_) EXPECT_EQ(now[path], bytes) << path << " changed";
    }

    TempDir dir_;
    std::map<std::string, Bytes> before_;
    long descriptors_ = -1;
};

TEST_F(AllocationFault, SignalAndAmplitudeExports) {
    std::string clean = dir_.file("clean");
    std::string directory = dir_.str();
    test::HeaderPtr header(TAVOReadHeader((clean + ".hea").c_str()));
    ASSERT_TRUE(header);
    failEachAllocation([&] { return TAVOLoadSignal(directory.c_str(), header.get()) == 0; });
    ASSERT_EQ(TAVOLoadSignal(directory.c_str(), header.get()), 1);
    int failures = failEachAllocation([&] {
        int32_t count = -1;
        double* result = TAVOSignalAmplitude(header.get(), &count);
        TAVOMemFree(result);
        return result == nullptr && count == 0;
    });
    EXPECT_GT(failures, 0);
    failures = failEachAllocation([&] {
        int32_t count = -1;
        double* result = TAVOSignalAmplitudeEx(clean.c_str(), &count);
        TAVOMemFree(result);
        return result == nullptr && count == 0;
    });
    EXPECT_GT(failures, 0);
    header.reset();
    expectNothingLeft();
}

TEST_F(AllocationFault, StressTest) {
    std::string clean = dir_.file("clean");
    std::string noise = dir_.file("noise");
    std::string output = dir_.file("mix");
    int failures = failEachAllocation(
        [&] { return TAVONoiseTest(clean.c_str(), noise.c_str(), output.c_str(), 6) == 1; });
    EXPECT_GT(failures, 0);
    // The step-by-step exports have no result: they must only not throw.
    failEachAllocation([&] {
        TAVONoiseTestExSetSignal(clean.c_str());
        TAVONoiseTestExResetNoise();
        TAVONoiseTestExAddNoise(noise.c_str(), 3.5);
        return true;
    });
    TAVONoiseTestExSetSignal(clean.c_str());
    TAVONoiseTestExResetNoise();
    TAVONoiseTestExAddNoise(noise.c_str(), 3.5);
    failures = failEachAllocation([&] { return TAVONoiseTestExOutput(output.c_str()) == 0; });
    EXPECT_GT(failures, 0);
    TAVONoiseTestExResetNoise();
    expectNothingLeft();
}

TEST_F(AllocationFault, Conversions) {
    std::filesystem::create_directory(dir_.path() / "out");
    std::string out = dir_.file("out");
    std::string aha = dir_.file("rec.txt");
    EXPECT_GT(failEachAllocation([&] { return TAVOConvertAHA(aha.c_str(), out.c_str()) == 0; }), 0);
    ASSERT_EQ(TAVOConvertAHA(aha.c_str(), out.c_str()), 1);
    test::EdfFields fields;
    fields.signals[0].samplesPerRecord = "20";
    Bytes edf = test::edfHeaderBytes(fields);
    for (int k = 0; k < 20; ++k) test::put16(edf, k * 11);
    std::string input = dir_.file("rec.edf");
    test::writeFile(input, edf);
    std::filesystem::create_directory(dir_.path() / "edf");
    std::string edfOut = dir_.file("edf");
    before_ = test::snapshot(dir_.path());
    EXPECT_GT(failEachAllocation([&] { return TAVOConvertEDF(input.c_str(), edfOut.c_str()) == 0; }), 0);
    ASSERT_EQ(TAVOConvertEDF(input.c_str(), edfOut.c_str()), 1);
    expectNothingLeft();
}

}  // namespace
}  // namespace tavo
