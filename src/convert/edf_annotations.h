// EDF+ annotation signals ("EDF Annotations"): in each data record, lists
// of time-stamped annotations. The first list of a data record gives the
// record's own time; the others, and the texts after that first, are the
// annotations. They place each data record on the record's frames and
// become the record's annotation file.
#ifndef TAVO_CONVERT_EDF_ANNOTATIONS_H
#define TAVO_CONVERT_EDF_ANNOTATIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/annotation_writer.h"

namespace tavo {

// The code of the annotations written: a comment, whose aux text holds the
// annotation's text.
constexpr uint8_t kNoteCode = 22;

// An annotation signal's block in a data record.
struct EdfAnnotationBlock {
    int64_t offset = 0;  // bytes from the start of the data record
    int64_t bytes = 0;
};

// Times and annotations of an EDF+ file's data records, read one data
// record after the other.
class EdfPlusTimeline {
public:
    // blocks in signal order (the first holds the records' times); a data
    // record is framesPerRecord frames of recordNanoseconds.
    EdfPlusTimeline(std::string inputPath, std::vector<EdfAnnotationBlock> blocks, int64_t framesPerRecord,
                    int64_t recordNanoseconds, int64_t declaredRecords);

    // Reads the annotation lists of data record index (from 0) and gives
    // the frame at which it starts: its time after the first record's, in
    // frames, which must be whole and not before nextFrame (the end of the
    // record before). None, the reason set, when a list is malformed, the
    // record has no time, or it cannot be placed there.
    std::optional<int64_t> readRecord(const unsigned char* record, int64_t index, int64_t nextFrame);

    // The annotations read so far, in time order, each at the frame of its
    // onset, as comments whose aux text is the annotation's text and its
    // duration ("Apnea (12.5 s)"), cut to what an aux text holds.
    std::vector<AnnotationEntry> annotations() const;

private:
    struct List;
    bool parseBlock(const unsigned char* bytes, int64_t size, int64_t index, std::vector<List>& lists) const;
    bool addAnnotation(const List& list, const std::string& text);
    std::string recordText(int64_t index) const;

    std::string inputPath_;
    std::vector<EdfAnnotationBlock> blocks_;
    int64_t framesPerRecord_;
    int64_t recordNanoseconds_;
    int64_t declaredRecords_;
    int64_t firstTime_ = 0;  // nanoseconds: the first data record's time
    std::vector<AnnotationEntry> annotations_;
};

}  // namespace tavo

#endif
