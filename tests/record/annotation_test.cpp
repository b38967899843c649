// Annotation files: words, modifiers, the process-wide cursor and rewinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "record/annotation.h"
#include "support/annotations.h"
#include "support/files.h"
#include "support/records.h"
#include "tavo.h"

namespace tavo {
namespace {

using test::Bytes;
using test::TempDir;

using test::HeaderPtr;
using test::word;
using test::Words;

// Each test writes its own annotation bytes, attaches them to one header through load() and steps
// through them with next(). The position lives in the library and not in the fixture, so a test's
// calls depend on the ones made before them.
class AnnotationTest : public testing::Test {
protected:
    void SetUp() override {
        // One signal at 360 Hz with 1000 samples. The rec.dat it names is never created, because
        // reading a header and its annotations does not need the samples.
        test::writeText(dir_.file("rec.hea"), "rec 1 360 1000\nrec.dat 16\n");
        header_.reset(TAVOReadHeader(dir_.file("rec.hea").c_str()));
        // A fatal failure here keeps the test body from running, so the tests may use header_
        // without checking it.
        ASSERT_TRUE(header_);
    }
    // Every call overwrites the same rec.atr and loads it into the same header, which may still
    // hold the stream of an earlier load.
    bool load(const Bytes& bytes) {
        test::writeFile(dir_.file("rec.atr"), bytes);
        return TAVOLoadAnnotation(dir_.file("rec.atr").c_str(), header_.get()) == 1;
    }
    bool next(AnnotationRecord& record) { return TAVONextAnnotation(header_.get(), &record) == 1; }

    // Declared before header_ and therefore destroyed after it, so the header is released while
    // its directory still exists.
    TempDir dir_;
    HeaderPtr header_;
};

TEST_F(AnnotationTest, SingleAnnotation) {
    // Words are 16 bits, low byte first, with the code in the upper 6 bits and the time increment
    // in the lower 10. 0x0412 gives code 1 and increment 18; the zero word after it ends the file.
    ASSERT_TRUE(load({0x12, 0x04, 0x00, 0x00}));
    AnnotationRecord r;
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.time, 18);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.subtype, 0);
    EXPECT_EQ(r.channel, 0);
    EXPECT_EQ(r.number, 0);
    EXPECT_STREQ(r.aux, "");
    EXPECT_FALSE(next(r));
}

// A lone end word is a valid file with nothing to deliver, whereas a file without one whole word
// is refused. The refusal also clears the handle that the first, successful load had left in the
// header.
TEST_F(AnnotationTest, EndWordOnlyAndEmptyFile) {
    ASSERT_TRUE(load(Words().end().bytes()));
    AnnotationRecord r;
    EXPECT_FALSE(next(r));
    EXPECT_FALSE(load({}));
    EXPECT_EQ(int64_t{header_->annotationFile}, 0);
    EXPECT_FALSE(load({0x12}));  // half a word
    EXPECT_EQ(int64_t{header_->annotationFile}, 0);
}

// Modifier words follow the annotation they belong to. Number and channel stay in force for later
// annotations until changed, while the subtype falls back to 0 for each one.
TEST_F(AnnotationTest, ModifiersAndCarriedFields) {
    ASSERT_TRUE(load(Words()
                         .annotation(1, 18)
                         .add(0xF005)  // number 5
                         .annotation(1, 300)
                         .add(0xF403)  // subtype 3
                         .add(0xF801)  // channel 1
                         .end()
                         .bytes()));
    AnnotationRecord r;
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.time, 18);
    EXPECT_EQ(r.number, 5);
    EXPECT_EQ(r.channel, 0);
    EXPECT_EQ(r.subtype, 0);
    ASSERT_TRUE(next(r));
    // Times are stored as increments: 18 + 300.
    EXPECT_EQ(r.time, 318);
    EXPECT_EQ(r.number, 5);
    EXPECT_EQ(r.channel, 1);
    EXPECT_EQ(r.subtype, 3);
    EXPECT_FALSE(next(r));

    // The rewind resets the time but not the channel, so the first annotation reads differently
    // the second time: channel 1 instead of 0. Its number is 5 again because its own modifier sets
    // it.
    TAVOAnnotationSeekBegin(header_.get());
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.time, 18);
    EXPECT_EQ(r.number, 5);
    EXPECT_EQ(r.channel, 1);  // carried over from before the rewind
    EXPECT_EQ(r.subtype, 0);
}

// A skip adds to the time without being delivered: 10 + 100000 + 20 = 100030. A word with code 0
// and a nonzero increment is still an annotation; only the all-zero word ends the file.
TEST_F(AnnotationTest, TimeSkipAndCodeZero) {
    ASSERT_TRUE(load(Words().annotation(1, 10).skip(100000).annotation(5, 20).annotation(0, 7).end().bytes()));
    AnnotationRecord r;
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.time, 10);
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.time, 100030);
    EXPECT_EQ(r.code, 5);
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.time, 100037);
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(next(r));
}

TEST_F(AnnotationTest, SkipBytesAreHighHalfFirst) {
    Bytes bytes = Words().annotation(1, 10).bytes();
    // The skip word 0xEC00, then 0x0001 as the high half and 0x86A0 as the low half: 65536 + 34464
    // = 100000. Each half still has its low byte first.
    for (int b : {0x00, 0xEC, 0x01, 0x00, 0xA0, 0x86}) bytes.push_back(static_cast<uint8_t>(b));
    // Held in a variable so that both iterators below come from the same object.
    Words tail = Words().annotation(1, 0).end();
    bytes.insert(bytes.end(), tail.bytes().begin(), tail.bytes().end());
    ASSERT_TRUE(load(bytes));
    AnnotationRecord r;
    ASSERT_TRUE(next(r));
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.time, 100010);
}

TEST_F(AnnotationTest, AuxTexts) {
    ASSERT_TRUE(load(Words()
                         .annotation(1, 1).aux("abc")
                         .annotation(2, 1).aux(std::string(40, 'q'))
                         .annotation(3, 1).aux("")
                         .annotation(4, 1)
                         .annotation(5, 1).aux("the first text").aux("2nd")
                         .end()
                         .bytes()));
    AnnotationRecord r;
    ASSERT_TRUE(next(r));
    EXPECT_STREQ(r.aux, "abc");
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.code, 2);
    // The field keeps 31 characters and a terminator. The other 9 must still be consumed, or the
    // next annotation would be read from the middle of this text.
    EXPECT_EQ(std::string(r.aux), std::string(31, 'q'));
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.code, 3);  // an empty text is read and reading goes on
    EXPECT_STREQ(r.aux, "");
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.code, 4);
    EXPECT_STREQ(r.aux, "");  // text is not carried
    ASSERT_TRUE(next(r));
    // A later text replaces the whole field, as a host comparing records sees it.
    EXPECT_EQ(std::string(r.aux, sizeof r.aux), "2nd" + std::string(sizeof r.aux - 3, '\0'));
    EXPECT_FALSE(next(r));
}

// Some 200 KB of annotations with every kind of modifier in patterns of
// coprime periods, so that words, skips and texts fall at every place
// against the ends of the stream's buffer: each record is compared whole
// with the one that the words stand for.
TEST_F(AnnotationTest, LongFileAcrossBufferEnds) {
    Words words;
    std::vector<AnnotationRecord> expected;
    int32_t time = 0;
    int16_t number = 0, channel = 0;
    for (int n = 0; n < 30000; ++n) {
        AnnotationRecord r;
        // Clears any padding and the tail of aux as well, since the records are compared byte by
        // byte with memcmp.
        std::memset(&r, 0, sizeof r);
        // The remainder keeps the increment within its 10 bits, and the codes below run from 1 to
        // 58, short of the modifier codes that start at 59.
        const int increment = n * 37 % 1024;
        words.annotation(1 + n % 58, increment);
        r.time = time += increment;
        r.code = static_cast<uint8_t>(1 + n % 58);
        if (n % 3 == 1) words.add(word(SetNumber, number = static_cast<int16_t>(n % 1024)));
        // Assigned to r alone, unlike number and channel, whose variables outlive the loop pass
        // and so carry over.
        if (n % 5 == 2) words.add(word(SetSubtype, r.subtype = static_cast<int16_t>(n % 7)));
        if (n % 7 == 3) words.add(word(SetChannel, channel = static_cast<int16_t>(n % 4)));
        r.number = number;
        r.channel = channel;
        if (n % 11 == 4) {
            // Lengths run from 0 to 40, so some texts are empty and some exceed the 31 characters
            // that are kept.
            const std::string text(static_cast<std::size_t>(n % 41), static_cast<char>('a' + n % 26));
            if (n % 2 == 0) words.aux("an earlier, longer text of the same annotation");
            words.aux(text);
            std::memcpy(r.aux, text.data(), std::min<std::size_t>(text.size(), sizeof r.aux - 1));
        }
        // The skip comes after this annotation's modifiers and moves only the later ones, so
        // r.time stays as it is. It is negative while n is below 7143, at n = 5 for instance 35 -
        // 50000 = -49965, so times also run backwards.
        if (n % 13 == 5) {
            const int32_t skip = n * 7 - 50000;
            words.skip(skip);
            time += skip;
        }
        expected.push_back(r);
    }
    // end() appends the end word to words itself, so this check also completes the file that is
    // loaded next. Without it the last annotation would not be delivered.
    ASSERT_GT(words.end().bytes().size(), 50u * 4096u);
    ASSERT_TRUE(load(words.bytes()));
    AnnotationRecord r;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(next(r)) << i;
        ASSERT_EQ(std::memcmp(&r, &expected[i], sizeof r), 0) << "annotation " << i << ", time " << r.time;
    }
    EXPECT_FALSE(next(r));
}

// Before the first annotation, skip, channel and number still take effect, but a subtype or text
// has no annotation to belong to and is dropped. The second round shows that a rewind applies the
// skip afresh: the time is 1005 again and does not build on the earlier pass.
TEST_F(AnnotationTest, LeadingModifiersApplyToTheCursor) {
    Bytes bytes = Words()
                      .skip(1000)
                      .add(0xF803)  // channel 3
                      .add(0xF009)  // number 9
                      .add(0xF407)  // subtype: no annotation to go to
                      .aux("xy")
                      .annotation(1, 5)
                      .end()
                      .bytes();
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {
            ASSERT_TRUE(load(bytes));
        } else {
            TAVOAnnotationSeekBegin(header_.get());
        }
        AnnotationRecord r;
        ASSERT_TRUE(next(r)) << round;
        EXPECT_EQ(r.time, 1005);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.channel, 3);
        EXPECT_EQ(r.number, 9);
        EXPECT_EQ(r.subtype, 0);
        EXPECT_STREQ(r.aux, "");
        EXPECT_FALSE(next(r));
    }
}

// An annotation is complete only once the word after its modifiers has been read. When the file
// ends before that, even the fully stored annotation at time 5 is withheld, although the load
// itself succeeds.
TEST_F(AnnotationTest, TruncatedFilesStopWithZero) {
    const std::vector<Bytes> files = {
        Words().annotation(1, 5).bytes(),                    // no end word
        Words().annotation(1, 5).add(word(TimeSkip, 0)).bytes(),  // ends inside a skip
        Words().annotation(1, 5).add(word(AuxText, 9)).add(0x4141).bytes(),  // inside a text
        Words().skip(3).bytes(),                              // a leading skip, then nothing
    };
    for (const Bytes& bytes : files) {
        ASSERT_TRUE(load(bytes));
        AnnotationRecord r;
        // The limit of ten in the loop ends the test with a failure, not a hang, should the reader
        // keep delivering.
        int delivered = 0;
        while (next(r) && delivered < 10) ++delivered;
        EXPECT_EQ(delivered, 0);
    }
}

TEST_F(AnnotationTest, RefusesNullsAndOtherHeaders) {
    ASSERT_TRUE(load(Words().annotation(1, 5).end().bytes()));
    AnnotationRecord r{};
    // A marker value that shows whether a refused call writes to the record.
    r.time = 77;
    HeaderPtr other(TAVOReadHeader(dir_.file("rec.hea").c_str()));
    EXPECT_EQ(TAVONextAnnotation(other.get(), &r), 0);  // no annotation file of its own
    EXPECT_EQ(r.time, 77);
    EXPECT_EQ(TAVONextAnnotation(nullptr, &r), 0);
    EXPECT_EQ(TAVONextAnnotation(header_.get(), nullptr), 0);
    EXPECT_EQ(TAVOLoadAnnotation(nullptr, header_.get()), 0);
    EXPECT_EQ(TAVOLoadAnnotation(dir_.file("rec.atr").c_str(), nullptr), 0);
    // Unlike a file that is too short, one that cannot be opened leaves the earlier stream
    // attached, as the last read below relies on.
    EXPECT_EQ(TAVOLoadAnnotation(dir_.file("missing.atr").c_str(), header_.get()), 0);
    TAVOAnnotationSeekBegin(nullptr);
    TAVOAnnotationSeekBegin(other.get());
    // None of the refused calls or foreign rewinds has moved the cursor, so the first annotation
    // is still the next one.
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.time, 5);
}

// Nothing is read between the loads, so the first stream is still open when the second replaces
// it, and reading then starts with the second file's annotation.
TEST_F(AnnotationTest, LoadTwiceClosesTheFirstStream) {
    ASSERT_TRUE(load(Words().annotation(1, 5).end().bytes()));
    ASSERT_TRUE(load(Words().annotation(2, 9).end().bytes()));  // the fd check shows no leak
    AnnotationRecord r;
    ASSERT_TRUE(next(r));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.time, 9);
}

}  // namespace
}  // namespace tavo
