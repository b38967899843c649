// Reading signal files: TAVONextSample against one fread and a plain
// decoding loop, formats 16 and 212, 2 and 12 signals, one hour at 360 Hz.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include "cases.h"
#include "inputs.h"
#include "plain.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo::bench {
namespace {

// Frames in one block, for the plain decoder and for the library's block reads alike, so both
// sides hand over data in equal portions. An hour of 1,296,000 frames makes 316 full blocks and a
// last one of 1,664, so consumers must go by the frame count they are given.
constexpr int32_t kBlockFrames = 4096;
constexpr int64_t kOneHour = 3600 * 360;

// The plain decoder: the file in memory, decoded block by block into the
// same doubles that TAVONextSample gives; consume(block, frames) after each.
template <class Consume>
void decodePlain(const RecordFiles& record, const std::vector<unsigned char>& bytes, double* block,
                 Consume consume) {
    const int32_t signals = record.shape.signals;
    const int32_t* baseline = record.baselines.data();
    const double* gain = record.gains.data();
    const unsigned char* p = bytes.data();
    // Format 16 takes two bytes a sample, format 212 three bytes for two samples: 12 signals make
    // 24 or 18 bytes a frame. The 212 case relies on an even number of signals, because its
    // samples are decoded and stored in pairs.
    const int64_t frameBytes = record.shape.format == 16 ? 2 * signals : 3 * signals / 2;
    // The division drops an incomplete frame at the end of the bytes, so the loop below reads
    // whole frames only.
    const int64_t frames = static_cast<int64_t>(bytes.size()) / frameBytes;
    int32_t filled = 0;
    for (int64_t k = 0; k < frames; ++k) {
        double* out = block + static_cast<int64_t>(filled) * signals;
        if (record.shape.format == 16) {
            for (int32_t i = 0; i < signals; ++i, p += 2) {
                // The low byte comes first. The cast to 16 bits restores the sign: bytes FF FF
                // join to 65535 and become -1.
                int32_t sample = static_cast<int16_t>(p[0] | p[1] << 8);
                out[i] = (sample - baseline[i]) / gain[i];
            }
        } else {
            // One group of three bytes holds the samples of two neighbouring signals of the same
            // frame, hence the step of two signals for three bytes.
            for (int32_t i = 0; i < signals; i += 2, p += 3) {
                int32_t a, b;
                test::decode212Pair(p, a, b);
                out[i] = (a - baseline[i]) / gain[i];
                out[i + 1] = (b - baseline[i + 1]) / gain[i + 1];
            }
        }
        // Hands over a full block, and also whatever is filled at the last frame. With the bytes
        // of a single frame it therefore fires at once, which lets floorCase pass a buffer of just
        // one frame.
        if (++filled == kBlockFrames || k + 1 == frames) {
            consume(block, filled);
            filled = 0;
        }
    }
}

test::HeaderPtr openSignal(const RecordFiles& record) {
    test::HeaderPtr header = test::openRecord(record.headerPath, record.directory);
    requireSame(header != nullptr, "cannot open " + record.headerPath);
    return header;
}

// Reads the whole record through the library, framesPerCall at a time.
template <class Consume>
void readLibrary(RecordHeader* header, std::vector<double>& values, int32_t framesPerCall, Consume consume) {
    // Goes back to the start, so that each pass over the same open header reads the whole record
    // again; without it a second pass would begin where the first one ended.
    TAVOSeek(header, 0);
    int32_t got;
    while ((got = TAVONextSample(header, values.data(), framesPerCall)) > 0) consume(values.data(), got);
}

// Collects the whole record as doubles, frame after frame. A framesPerCall of 0 selects the plain
// decoder; any other value is the block size for the library's read.
std::vector<double> everything(const RecordFiles& record, int32_t framesPerCall) {
    std::vector<double> all;
    const int32_t signals = record.shape.signals;
    // The values are copied out on each call because the reader overwrites the same buffer with
    // its next block.
    auto keep = [&all, signals](const double* values, int32_t frames) {
        all.insert(all.end(), values, values + static_cast<int64_t>(frames) * signals);
    };
    std::vector<double> values(static_cast<std::size_t>(framesPerCall) * signals);
    if (framesPerCall == 0) {
        std::vector<unsigned char> bytes(fileBytes(record.signalPath));
        readWhole(record.signalPath, bytes);
        // The buffer was created empty for framesPerCall 0, and decodePlain needs room for a full
        // block.
        values.resize(static_cast<std::size_t>(kBlockFrames) * signals);
        decodePlain(record, bytes, values.data(), keep);
    } else {
        test::HeaderPtr header = openSignal(record);
        readLibrary(header.get(), values, framesPerCall, keep);
    }
    return all;
}

// Compares bit patterns, not values: 0.0 and -0.0 count as different. The sizes are compared
// first, so memcmp stays within both arrays.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The record of a shape, written and checked on first use: the library,
// read both ways, must give exactly the baseline's doubles.
const RecordFiles& signalRecord(int32_t format, int32_t signals) {
    // Lives for the whole run, so cases of the same shape share one record. References into a
    // std::map stay valid when other entries are added, so callers may keep the one returned.
    static std::map<std::pair<int32_t, int32_t>, RecordFiles> records;
    auto found = records.find({format, signals});
    if (found != records.end()) return found->second;
    std::string name = "hour" + std::to_string(format) + "s" + std::to_string(signals);
    RecordFiles record = writeRecord(name, {format, signals, 360, kOneHour}, static_cast<uint32_t>(signals));
    std::vector<double> plain = everything(record, 0);
    // The length is checked on the plain result first, 2,592,000 doubles for 2 signals; the two
    // comparisons below then hold the library to that length too.
    requireSame(plain.size() == static_cast<std::size_t>(kOneHour) * signals, name + " frame count");
    requireSame(sameBits(plain, everything(record, kBlockFrames)), name + " in blocks");
    requireSame(sameBits(plain, everything(record, 1)), name + " frame by frame");
    return records.emplace(std::make_pair(format, signals), record).first->second;
}

void libraryCase(benchmark::State& state, int32_t format, int32_t signals, int32_t framesPerCall) {
    // The record is written, checked and opened before the timed loop, so only seeking, reading
    // and decoding are measured.
    test::HeaderPtr header = openSignal(signalRecord(format, signals));
    std::vector<double> values(static_cast<std::size_t>(framesPerCall) * signals);
    int64_t frames = 0;
    for (auto _ : state) {
        readLibrary(header.get(), values, framesPerCall, [&frames](double* block, int32_t got) {
            benchmark::DoNotOptimize(block);
            frames += got;
        });
    }
    // Items are frames, not samples, summed over all iterations.
    state.SetItemsProcessed(frames);
}

void baselineCase(benchmark::State& state, int32_t format, int32_t signals) {
    const RecordFiles& record = signalRecord(format, signals);
    // Allocated once and refilled in each iteration, so the timing covers the file read and the
    // decoding but not the allocation.
    std::vector<unsigned char> bytes(fileBytes(record.signalPath));
    std::vector<double> block(static_cast<std::size_t>(kBlockFrames) * signals);
    int64_t frames = 0;
    for (auto _ : state) {
        readWhole(record.signalPath, bytes);
        decodePlain(record, bytes, block.data(), [&frames](double* values, int32_t got) {
            benchmark::DoNotOptimize(values);
            frames += got;
        });
    }
    state.SetItemsProcessed(frames);
}

// The floor of one stream call per frame: a plain loop that reads each
// frame with its own block read (plainRead) and decodes it as the baseline
// does.
void floorCase(benchmark::State& state, int32_t format, int32_t signals) {
    const RecordFiles& record = signalRecord(format, signals);
    // Must match the frame size that decodePlain works out, so that each call there sees exactly
    // one frame.
    const std::size_t frameBytes = static_cast<std::size_t>(format == 16 ? 2 * signals : 3 * signals / 2);
    std::vector<unsigned char> frame(frameBytes);
    std::vector<double> values(static_cast<std::size_t>(signals));
    int64_t frames = 0;
    for (auto _ : state) {
        std::FILE* file = std::fopen(record.signalPath.c_str(), "rb");
        // A short read, as at the end of the file, ends the pass.
        while (plainRead(frame.data(), frameBytes, file) == frameBytes) {
            decodePlain(record, frame, values.data(), [&frames](double* out, int32_t got) {
                benchmark::DoNotOptimize(out);
                frames += got;
            });
        }
        std::fclose(file);
    }
    state.SetItemsProcessed(frames);
}

// Every sample by TAVOReadSamples (ADC) or TAVOReadPhysicalSamples beside
// the library's own frame read, TAVONextSample, in blocks of the same
// frames: for signals of one sample a frame both give a frame's samples.
void everySampleCase(benchmark::State& state, int32_t format, int32_t signals, bool physical, bool frameRead) {
    test::HeaderPtr header = openSignal(signalRecord(format, signals));
    std::vector<double> values(static_cast<std::size_t>(kBlockFrames) * signals);
    std::vector<int32_t> adc(values.size());
    if (!frameRead) {
        // Checked once: the same samples as the frame read gives.
        std::vector<double> every;
        TAVOSeekFrame(header.get(), 0);
        int32_t got;
        while ((got = TAVOReadPhysicalSamples(header.get(), values.data(), kBlockFrames)) > 0) {
            every.insert(every.end(), values.begin(), values.begin() + static_cast<int64_t>(got) * signals);
        }
        // The comparison data comes from a header of its own, so it does not depend on this one's
        // position.
        requireSame(sameBits(every, everything(signalRecord(format, signals), kBlockFrames)), "every sample");
    }
    int64_t frames = 0;
    for (auto _ : state) {
        // Needed before every pass, the first included, since the check above leaves the header at
        // the end of the record.
        TAVOSeekFrame(header.get(), 0);
        int32_t got;
        if (frameRead) {
            while ((got = TAVONextSample(header.get(), values.data(), kBlockFrames)) > 0) frames += got;
        } else if (physical) {
            while ((got = TAVOReadPhysicalSamples(header.get(), values.data(), kBlockFrames)) > 0) frames += got;
        } else {
            while ((got = TAVOReadSamples(header.get(), adc.data(), kBlockFrames)) > 0) frames += got;
        }
        // Both buffers are kept alive for the optimizer, whichever of the three reads filled one.
        benchmark::DoNotOptimize(values.data());
        benchmark::DoNotOptimize(adc.data());
    }
    state.SetItemsProcessed(frames);
}

}  // namespace

void registerSignalCases() {
    // The reads of every sample: "baseline" here is the library's frame read.
    for (bool physical : {false, true}) {
        std::string prefix = std::string("read/f212/2sig/") + (physical ? "every-physical" : "every-sample") + "/" +
                             std::to_string(kBlockFrames) + "frame/";
        benchmark::RegisterBenchmark((prefix + "library").c_str(), everySampleCase, 212, 2, physical, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // With frameRead true the physical flag has no effect on the reading, so the baselines of
        // both prefixes do the same work.
        benchmark::RegisterBenchmark((prefix + "baseline").c_str(), everySampleCase, 212, 2, physical, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // Gives 16 cases: for each of the four shapes two library reads, one baseline and one stream
    // floor, with names such as read/f212/12sig/1frame/library.
    for (int32_t format : {16, 212}) {
        for (int32_t signals : {2, 12}) {
            std::string prefix = "read/f" + std::to_string(format) + "/" + std::to_string(signals) + "sig/";
            for (int32_t framesPerCall : {1, kBlockFrames}) {
                std::string name = prefix + std::to_string(framesPerCall) + "frame/library";
                benchmark::RegisterBenchmark(name.c_str(), libraryCase, format, signals, framesPerCall)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
            // The name has no frame count because this one case stands beside both library block
            // sizes.
            benchmark::RegisterBenchmark((prefix + "baseline").c_str(), baselineCase, format, signals)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((prefix + "1frame/stream-floor").c_str(), floorCase, format, signals)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace tavo::bench
