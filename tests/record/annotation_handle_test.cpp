// Annotation files by handle: blocks, rewinds, several handles at once,
// and their failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/annotations.h"
#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::TempDir;
using test::Words;

// Tests build annotation files word by word in a temporary directory, open them by handle and
// compare what the block reads return with known values or with what walkStream gets through a
// header. This deleter lets a unique_ptr own each handle, so an ASSERT that leaves a test early
// still closes it. Read calls return the number of records, 0 at the end and -1 on failure, while
// open gives null and rewind gives 0 when refused.
struct HandleCloser {
    void operator()(TAVOAnnotations* file) const { TAVOCloseAnnotations(file); }
};
using Handle = std::unique_ptr<TAVOAnnotations, HandleCloser>;

// Returns an empty Handle when the open fails. Callers declare the directory first, so the handle
// is closed before the directory object is destroyed.
Handle openAt(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    test::writeFile(dir.file(name), bytes);
    return Handle(TAVOOpenAnnotations(dir.file(name).c_str(), nullptr));
}

// Every annotation of the 1.0 stream, one call each.
std::vector<AnnotationRecord> walkStream(const TempDir& dir, const std::string& name) {
    // Only the header text is needed: walk.dat is never written, because no signal is loaded here.
    test::writeText(dir.file("walk.hea"), "walk 1 360 1000\nwalk.dat 16\n");
    test::HeaderPtr header(TAVOReadHeader(dir.file("walk.hea").c_str()));
    std::vector<AnnotationRecord> all;
    AnnotationRecord record;
    // A failed header or load leaves the result empty, and a failure midway ends the loop just as
    // the end does. The caller therefore has to check the size.
    if (header && TAVOLoadAnnotation(dir.file(name).c_str(), header.get()) == 1) {
        while (TAVONextAnnotation(header.get(), &record) == 1) all.push_back(record);
    }
    return all;
}

// Every annotation of a handle, in blocks of a given size.
std::vector<AnnotationRecord> readAll(TAVOAnnotations* file, int32_t block) {
    // block has to be positive: a negative one would turn into a huge vector size.
    std::vector<AnnotationRecord> all, records(static_cast<std::size_t>(block));
    int32_t got;
    while ((got = TAVOReadAnnotations(file, records.data(), block)) > 0) {
        all.insert(all.end(), records.begin(), records.begin() + got);
        // A short block already marks the end. With 3001 records and blocks of 7, 428 full reads
        // give 2996 and the next gives 5; with blocks of 1 no read is short, so a return of 0 ends
        // the loop instead.
        if (got < block) break;
    }
    return all;
}

// Compares raw bytes, so every byte of a record counts, not just the fields the other tests look
// at. The empty check keeps memcmp from being handed null pointers.
bool same(const std::vector<AnnotationRecord>& a, const std::vector<AnnotationRecord>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

// A file of every kind of word: skips, texts, carried channel and number,
// subtypes, more words than one stream buffer holds.
Bytes everyKind() {
    // The periods 11, 13, 17 and 19 share no factor, so the extra words meet in changing
    // combinations: k = 0 gets all four, k = 143 a number and a subtype only. Times stay
    // ascending, since neighbours lie 301 or 294 apart.
    Words words;
    words.add(test::word(SetChannel, 2));
    for (int k = 0; k < 3000; ++k) {
        words.at(k % 49 + 1, 300 * k + (k % 7));
        // k = 1023 is a multiple of 11, so the largest number the modulus allows, 1023, does
        // occur.
        if (k % 11 == 0) words.add(test::word(SetNumber, k % 1024));
        if (k % 13 == 0) words.add(test::word(SetSubtype, k % 5));
        if (k % 17 == 0) words.aux("note " + std::to_string(k));
        if (k % 19 == 0) words.add(test::word(SetChannel, k % 4));
    }
    words.at(1, 4000000);  // a skip
    return words.end().bytes();
}

// Blocks of any size give what the 1.0 walk gives, the end gives 0 for
// good, and a rewind gives it all again.
TEST(AnnotationHandles, BlocksGiveWhatTheStreamGives) {
    TempDir dir;
    Handle file = openAt(dir, "rec.atr", everyKind());
    ASSERT_TRUE(file);
    const std::vector<AnnotationRecord> expected = walkStream(dir, "rec.atr");
    // 3000 from the loop and the last one after the skip; channel, number, subtype and text words
    // add to an annotation and do not count as records. This also shows that the walk did not fail
    // early.
    ASSERT_EQ(expected.size(), 3001u);
    for (int32_t block : {1, 7, 1000, 5000}) {
        // The first round rewinds a handle that was never read, the later ones a handle that
        // stands at its end.
        ASSERT_EQ(TAVORewindAnnotations(file.get()), 1);
        EXPECT_TRUE(same(readAll(file.get(), block), expected)) << "block " << block;
        AnnotationRecord record;
        EXPECT_EQ(TAVOReadAnnotations(file.get(), &record, 1), 0);
        EXPECT_EQ(TAVOReadAnnotations(file.get(), &record, 0), 0);
    }
}

// A rewind starts as an open does: channel and number 0 again, where the
// 1.0 rewind keeps those last seen.
TEST(AnnotationHandles, RewindIsAFreshStart) {
    TempDir dir;
    // The channel word follows the annotation it belongs to, so the reader must look past an
    // annotation before it can deliver it.
    Handle file = openAt(dir, "rec.atr", Words().annotation(1, 10).add(test::word(SetChannel, 3)).end().bytes());
    ASSERT_TRUE(file);
    AnnotationRecord record;
    ASSERT_EQ(TAVOReadAnnotations(file.get(), &record, 1), 1);
    EXPECT_EQ(record.channel, 3);
    ASSERT_EQ(TAVORewindAnnotations(file.get()), 1);
    ASSERT_EQ(TAVOReadAnnotations(file.get(), &record, 1), 1);
    // The file stores intervals, so a time sum kept over the rewind would give 20 here.
    EXPECT_EQ(record.time, 10);
    EXPECT_EQ(record.channel, 3);  // its own channel word
    Handle other = openAt(dir, "two.atr", Words().annotation(1, 10).add(test::word(SetChannel, 3)).annotation(2, 5).end().bytes());
    AnnotationRecord two[2];
    ASSERT_EQ(TAVOReadAnnotations(other.get(), two, 2), 2);
    ASSERT_EQ(TAVORewindAnnotations(other.get()), 1);
    ASSERT_EQ(TAVOReadAnnotations(other.get(), two, 2), 2);
    EXPECT_EQ(two[0].channel, 3);
    // The second annotation has no channel word and takes over the 3 of the first; its time is 10
    // + 5 = 15.
    EXPECT_EQ(two[1].channel, 3);
    EXPECT_EQ(two[1].time, 15);
}

// Handles interleaved with each other and with the 1.0 stream: each reads
// its own file from its own place.
TEST(AnnotationHandles, InterleavedHandlesAndTheStreamKeepTheirPlaces) {
    TempDir dir;
    // Intervals add up, so a holds times 10, 20 and 30, b holds 100 and 200, and the stream below
    // holds 7 and 14. The values differ, so a mixed-up place shows.
    Handle a = openAt(dir, "a.atr", Words().annotation(1, 10).annotation(2, 10).annotation(3, 10).end().bytes());
    Handle b = openAt(dir, "b.atr", Words().annotation(4, 100).annotation(5, 100).end().bytes());
    ASSERT_TRUE(a && b);
    test::writeText(dir.file("s.hea"), "s 1 360 1000\ns.dat 16\n");
    test::writeFile(dir.file("s.atr"), Words().annotation(6, 7).annotation(7, 7).end().bytes());
    test::HeaderPtr header(TAVOReadHeader(dir.file("s.hea").c_str()));
    ASSERT_TRUE(header);
    ASSERT_EQ(TAVOLoadAnnotation(dir.file("s.atr").c_str(), header.get()), 1);
    AnnotationRecord r;
    ASSERT_EQ(TAVOReadAnnotations(a.get(), &r, 1), 1);
    EXPECT_EQ(r.time, 10);
    ASSERT_EQ(TAVONextAnnotation(header.get(), &r), 1);
    EXPECT_EQ(r.code, 6);
    ASSERT_EQ(TAVOReadAnnotations(b.get(), &r, 1), 1);
    EXPECT_EQ(r.time, 100);
    // Between the two reads of a, both the stream and b have moved on; a must still continue with
    // its own second annotation.
    ASSERT_EQ(TAVOReadAnnotations(a.get(), &r, 1), 1);
    EXPECT_EQ(r.time, 20);
    EXPECT_EQ(r.code, 2);
    ASSERT_EQ(TAVONextAnnotation(header.get(), &r), 1);
    EXPECT_EQ(r.time, 14);
    ASSERT_EQ(TAVOReadAnnotations(b.get(), &r, 1), 1);
    EXPECT_EQ(r.time, 200);
}

// A file cut inside an annotation: the annotations before the cut, then -1
// with the reason, until a rewind.
TEST(AnnotationHandles, CutFileDeliversWhatCameBeforeThenFails) {
    TempDir dir;
    Bytes bytes = Words().annotation(1, 10).annotation(2, 20).aux("abcdef").end().bytes();
    // Two of the four bytes are the end word, the other two come off the text, which is then
    // shorter than its stated length.
    bytes.resize(bytes.size() - 4);  // into the text
    Handle file = openAt(dir, "cut.atr", bytes);
    ASSERT_TRUE(file);
    AnnotationRecord records[4];
    // Four are asked for and one comes back: the failure waits for the next call, so the complete
    // annotation is not lost, and the one with the cut text is not delivered.
    EXPECT_EQ(TAVOReadAnnotations(file.get(), records, 4), 1);
    EXPECT_EQ(records[0].time, 10);
    EXPECT_EQ(TAVOReadAnnotations(file.get(), records, 4), -1);
    EXPECT_EQ(TAVOLastError(), dir.file("cut.atr") + ": ends inside an annotation");
    // The failure stays: a repeated read must not turn into 0, which would look like a normal end.
    EXPECT_EQ(TAVOReadAnnotations(file.get(), records, 4), -1);
    ASSERT_EQ(TAVORewindAnnotations(file.get()), 1);
    // A successful rewind clears the message, yet the cut is still in the file, so the second read
    // below fails again.
    EXPECT_STREQ(TAVOLastError(), "");
    EXPECT_EQ(TAVOReadAnnotations(file.get(), records, 1), 1);
    EXPECT_EQ(TAVOReadAnnotations(file.get(), records, 1), -1);
}

// Each refusal is followed at once by its message, because the next call may replace or clear it.
TEST(AnnotationHandles, RefusalsAndTheirReasons) {
    TempDir dir;
    test::writeFile(dir.file("empty.atr"), {});
    const std::string missing = dir.file("missing.atr");
    EXPECT_EQ(TAVOOpenAnnotations(missing.c_str(), nullptr), nullptr);
    EXPECT_EQ(TAVOLastError(), missing + ": cannot be opened: No such file or directory");
    EXPECT_EQ(TAVOOpenAnnotations(dir.file("empty.atr").c_str(), nullptr), nullptr);
    EXPECT_EQ(TAVOLastError(), dir.file("empty.atr") + ": is empty: it holds not even the end word");
    EXPECT_EQ(TAVOOpenAnnotations(dir.str().c_str(), nullptr), nullptr);
    EXPECT_EQ(TAVOLastError(), dir.str() + ": is a directory, not an annotation file");
    EXPECT_EQ(TAVOOpenAnnotations(nullptr, nullptr), nullptr);
    EXPECT_STREQ(TAVOLastError(), "the annotation path is null");
    AnnotationRecord record;
    EXPECT_EQ(TAVOReadAnnotations(nullptr, &record, 1), -1);
    EXPECT_STREQ(TAVOLastError(), "the annotation handle is null");
    Handle file = openAt(dir, "end.atr", Words().end().bytes());
    ASSERT_TRUE(file);
    // The successful open has cleared the message about the null handle.
    EXPECT_STREQ(TAVOLastError(), "");
    EXPECT_EQ(TAVOReadAnnotations(file.get(), nullptr, 1), -1);
    EXPECT_STREQ(TAVOLastError(), "the records array is null");
    EXPECT_EQ(TAVOReadAnnotations(file.get(), &record, -1), -1);
    EXPECT_STREQ(TAVOLastError(), "a negative count (-1)");
    // The two refused reads before this did not spoil the handle, which still reads to its end.
    EXPECT_EQ(TAVOReadAnnotations(file.get(), &record, 1), 0);  // only the end word
    EXPECT_EQ(TAVORewindAnnotations(nullptr), 0);
    EXPECT_STREQ(TAVOLastError(), "the annotation handle is null");
    // A unique_ptr does not call its deleter for null, so only this direct call tries closing a
    // null handle.
    TAVOCloseAnnotations(nullptr);
}

}  // namespace
}  // namespace tavo
