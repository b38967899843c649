/*
 * Reduces frames to the lowest and highest value per signal and bucket. planBuckets fixes the
 * grid; the plan then goes either to reduceFrames, which reads the frames themselves, or to
 * Summary::reduce, which merges stored blocks and first has fill read the chunks still missing.
 * Both read through readFrames, start from the infinities of emptyReduction and end in trimEmpty.
 * A Summary keeps its chunks between calls, so it must be used with the same record throughout.
 */
#include "reduce.h"

#include <algorithm>
#include <limits>

namespace tavo::cli::view {

namespace {

constexpr int32_t kReadFrames = 4096;

// Rounds up for a of 0 or more and b above 0: ceilDiv(130, 64) is 193 / 64 = 3.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Reads the frames [begin, end) a block at a time and gives each block to
// consume(firstFrame, values, frames). The library positions at whole
// seconds, so the frames from that second up to begin are read and dropped
// on the way. Returns the frames read, dropped ones included; reading stops
// where the signal file ends.
template <typename Consume>
int64_t readFrames(Record& record, int64_t begin, int64_t end, Consume consume) {
    end = std::min(end, record.dataFrames());
    if (begin >= end) return 0;
    record.seekFrame(begin);
    // Starts at the frames dropped on the way from the whole second: at 250 frames per second,
    // begin 1010 counts 10 of them.
    int64_t read = begin % record.frequency();
    std::vector<double> values;
    for (int64_t frame = begin; frame < end;) {
        int32_t got = record.read(values, static_cast<int32_t>(std::min<int64_t>(kReadFrames, end - frame)));
        // Without this the loop would never end, since frame would stop advancing.
        if (got <= 0) break;
        consume(frame, values.data(), got);
        read += got;
        frame += got;
    }
    return read;
}

// The infinities let the first value replace both bounds without a special case, and low > high
// marks a bucket that got nothing.
Reduction emptyReduction(const BucketPlan& plan, int signals) {
    Reduction r;
    r.plan = plan;
    r.low.assign(static_cast<std::size_t>(signals), std::vector<double>(static_cast<std::size_t>(plan.count), std::numeric_limits<double>::infinity()));
    r.high.assign(static_cast<std::size_t>(signals), std::vector<double>(static_cast<std::size_t>(plan.count), -std::numeric_limits<double>::infinity()));
    return r;
}

// Drops the buckets at the end that got no frame (the signal file ended).
void trimEmpty(Reduction& r) {
    int64_t count = r.plan.count;
    while (count > 0 && !(r.low[0][static_cast<std::size_t>(count - 1)] <= r.high[0][static_cast<std::size_t>(count - 1)])) --count;
    // Keeps plan.count equal to the length of the vectors.
    r.plan.count = count;
    for (auto& v : r.low) v.resize(static_cast<std::size_t>(count));
    for (auto& v : r.high) v.resize(static_cast<std::size_t>(count));
}

}  // namespace

// For the frames [1010, 5010), width 101 and blocks of 64, step is 4000 / 100 = 40, first is 1000
// and count is ceil(4010 / 40) = 101. With width 41, step 100 is rounded up to 128, first is 896
// and count is 33. An empty range gives step 1 and count 0.
BucketPlan planBuckets(int64_t begin, int64_t end, int width, int64_t blockFrames) {
    BucketPlan plan;
    // With first on the step's grid, the buckets reach back up to step - 1
    // frames before begin; a step of span / (width - 1) keeps them within width.
    plan.step = std::max<int64_t>(1, ceilDiv(end - begin, width - 1));
    if (plan.step >= blockFrames) plan.step = ceilDiv(plan.step, blockFrames) * blockFrames;
    plan.first = begin / plan.step * plan.step;
    plan.count = ceilDiv(end - plan.first, plan.step);
    return plan;
}

Reduction reduceFrames(Record& record, const BucketPlan& plan) {
    const int n = record.signalCount();
    Reduction r = emptyReduction(plan, n);
    // The last bucket is read to its full width, even beyond the range asked for, so its values do
    // not change as the view is panned; the end of the record alone cuts it short.
    int64_t end = std::min<int64_t>(plan.first + plan.count * plan.step, record.sampleCount());
    r.framesRead = readFrames(record, plan.first, end, [&](int64_t frame, const double* values, int32_t frames) {
        for (int32_t f = 0; f < frames; ++f) {
            auto bucket = static_cast<std::size_t>((frame + f - plan.first) / plan.step);
            const double* row = values + static_cast<std::ptrdiff_t>(f) * n;
            for (int s = 0; s < n; ++s) {
                double& low = r.low[static_cast<std::size_t>(s)][bucket];
                double& high = r.high[static_cast<std::size_t>(s)][bucket];
                // The argument order matters: with low and high first, a NaN compares false and
                // leaves the bounds as they were.
                low = std::min(low, row[s]);
                high = std::max(high, row[s]);
            }
        }
    });
    trimEmpty(r);
    return r;
}

Summary::Summary(int signals, int64_t frames, int64_t blockFrames)
    : signals_(signals), frames_(frames), blockFrames_(blockFrames),
      chunks_(static_cast<std::size_t>(ceilDiv(ceilDiv(frames, blockFrames), kChunkBlocks))) {}

int64_t Summary::blockFramesFor(int signals, int64_t frames) {
    constexpr int64_t kLimit = int64_t{64} << 20;
    // A block costs 16 bytes per signal. With 2 signals, 2097152 blocks fit in 64 MiB, so blocks
    // stay at 64 frames up to 134217728 frames and double beyond that.
    int64_t block = 64;
    while (ceilDiv(frames, block) * signals * 2 * static_cast<int64_t>(sizeof(double)) > kLimit) block *= 2;
    return block;
}

// Expects chunks that are still empty: resizing is what marks a chunk as read, and filling one
// again would count its bytes twice. The last chunk also gets all 256 blocks; those past the end
// of the record keep their infinities, which change no minimum or maximum.
int64_t Summary::fill(Record& record, int64_t firstChunk, int64_t endChunk) {
    const auto width = static_cast<std::size_t>(signals_) * 2;
    const int64_t chunkFrames = kChunkBlocks * blockFrames_;
    for (int64_t chunk = firstChunk; chunk < endChunk; ++chunk) {
        std::vector<double>& cells = chunks_[static_cast<std::size_t>(chunk)];
        cells.resize(static_cast<std::size_t>(kChunkBlocks) * width);
        for (std::size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = std::numeric_limits<double>::infinity();
            cells[i + 1] = -std::numeric_limits<double>::infinity();
        }
        bytes_ += cells.size() * sizeof(double);
    }
    const int64_t begin = firstChunk * chunkFrames;
    const int64_t end = std::min(frames_, endChunk * chunkFrames);
    return readFrames(record, begin, end, [&](int64_t frame, const double* values, int32_t frames) {
        for (int32_t f = 0; f < frames; ++f) {
            int64_t at = frame + f;
            // With blocks of 64 frames a chunk spans 16384, so frame 20000 falls in chunk 1, block
            // 3616 / 64 = 56.
            double* block = chunks_[static_cast<std::size_t>(at / chunkFrames)].data() +
                            static_cast<std::size_t>(at % chunkFrames / blockFrames_) * width;
            const double* row = values + static_cast<std::ptrdiff_t>(f) * signals_;
            for (int s = 0; s < signals_; ++s) {
                block[2 * s] = std::min(block[2 * s], row[s]);
                block[2 * s + 1] = std::max(block[2 * s + 1], row[s]);
            }
        }
    });
}

// Needs a plan made with this summary's blockFrames and a step of at least one block: a narrower
// step makes perBucket 0, the divisor below. As first is a multiple of step, buckets begin exactly
// on blocks.
Reduction Summary::reduce(Record& record, const BucketPlan& plan) {
    Reduction r = emptyReduction(plan, signals_);
    r.fromSummary = true;
    const int64_t blocks = ceilDiv(frames_, blockFrames_);
    const int64_t perBucket = plan.step / blockFrames_;
    const int64_t firstBlock = plan.first / blockFrames_;
    const int64_t endBlock = std::min(blocks, firstBlock + plan.count * perBucket);
    // Runs of chunks that no request has read yet are read in one pass each.
    const int64_t endChunk = ceilDiv(endBlock, kChunkBlocks);
    for (int64_t chunk = firstBlock / kChunkBlocks; chunk < endChunk;) {
        if (!chunks_[static_cast<std::size_t>(chunk)].empty()) {
            ++chunk;
            continue;
        }
        // With chunks 0, 1 and 3 empty and 2 filled, this gives fill(0, 2) and then fill(3, 4).
        // When none is empty, framesRead stays 0.
        int64_t run = chunk;
        while (run < endChunk && chunks_[static_cast<std::size_t>(run)].empty()) ++run;
        r.framesRead += fill(record, chunk, run);
        chunk = run;
    }
    const auto width = static_cast<std::size_t>(signals_) * 2;
    for (int64_t block = firstBlock; block < endBlock; ++block) {
        auto bucket = static_cast<std::size_t>((block - firstBlock) / perBucket);
        const double* cell = chunks_[static_cast<std::size_t>(block / kChunkBlocks)].data() +
                             static_cast<std::size_t>(block % kChunkBlocks) * width;
        for (int s = 0; s < signals_; ++s) {
            double& low = r.low[static_cast<std::size_t>(s)][bucket];
            double& high = r.high[static_cast<std::size_t>(s)][bucket];
            low = std::min(low, cell[2 * s]);
            high = std::max(high, cell[2 * s + 1]);
        }
    }
    trimEmpty(r);
    return r;
}

}  // namespace tavo::cli::view
