// Signal data reduced for drawing: a range of frames cut into buckets of
// whole frames, each bucket giving every signal's lowest and highest value.
// Buckets lie on a grid of their own width from frame 0, so panning shows
// the same buckets at the same places. Buckets of at least one block come
// from a summary of the record (the minimum and maximum of every block,
// each block read once in the life of the summary); narrower ones are
// reduced from the frames of the range, read once.
#ifndef TAVO_CLI_VIEW_REDUCE_H
#define TAVO_CLI_VIEW_REDUCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../record.h"

namespace tavo::cli::view {

struct BucketPlan {
    int64_t first = 0;  // frame where bucket 0 begins
    int64_t step = 1;   // frames per bucket
    int64_t count = 0;
};

// Buckets for the frames [begin, end), at most width of them (width >= 2):
// the fewest frames per bucket that keep within width, rounded up to a
// whole number of blocks once a bucket is a block or wider.
BucketPlan planBuckets(int64_t begin, int64_t end, int width, int64_t blockFrames);

struct Reduction {
    BucketPlan plan;                       // count: buckets that hold frames
    std::vector<std::vector<double>> low;  // [signal][bucket], physical units
    std::vector<std::vector<double>> high;
    int64_t framesRead = 0;                // frames read from the signal file for it
    bool fromSummary = false;
};

// The minimum and maximum of every block of a record's frames, filled a
// chunk of blocks at a time as requests need them.
class Summary {
public:
    Summary(int signals, int64_t frames, int64_t blockFrames);

    // Blocks of 64 frames, doubled until the summary of the whole record
    // takes at most 64 MiB.
    static int64_t blockFramesFor(int signals, int64_t frames);

    int64_t blockFrames() const { return blockFrames_; }
    std::size_t bytes() const { return bytes_; }

    // The buckets of plan (whose step is a whole number of blocks), reading
    // the chunks of blocks that no earlier request read.
    Reduction reduce(Record& record, const BucketPlan& plan);

private:
    static constexpr int64_t kChunkBlocks = 256;
    // Reads the chunks [firstChunk, endChunk); returns the frames read.
    int64_t fill(Record& record, int64_t firstChunk, int64_t endChunk);

    int signals_;
    int64_t frames_;
    int64_t blockFrames_;
    std::vector<std::vector<double>> chunks_;  // per chunk: [block][signal][low, high]; empty until read
    std::size_t bytes_ = 0;
};

// The buckets of plan, reduced from the record's frames (read once, from the
// whole second at or before plan.first).
Reduction reduceFrames(Record& record, const BucketPlan& plan);

}  // namespace tavo::cli::view

#endif
