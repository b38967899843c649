// Reading EDF+ annotation lists: "+ONSET" or "-ONSET" in seconds, then
// byte 21 and a duration when there is one, byte 20, texts each ended by
// byte 20, and byte 0 at the end of the list. Unused bytes of a block are 0.
#include "convert/edf_annotations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "convert/conversion.h"

namespace tavo {
namespace {

constexpr unsigned char kDurationMark = 21;
constexpr unsigned char kTextEnd = 20;
constexpr int64_t kNanosecondsPerSecond = 1000000000;
// Whole seconds of a time: 9 x 10^9 s keep its nanoseconds inside 64 bits.
constexpr int64_t kMaxSeconds = 9000000000;
// How far from a whole frame a data record may start and still be placed
// on it: rounding in the times that writers print, not a real offset.
constexpr double kFrameTolerance = 0.001;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A decimal number of seconds, "DIGITS[.DIGITS]" (digits after the ninth
// decimal dropped), read from p up to end into nanoseconds. False when
// there is no digit first or it is too large.
bool parseSeconds(const unsigned char*& p, const unsigned char* end, int64_t& nanoseconds) {
    if (p == end || !isDigit(*p)) return false;
    int64_t seconds = 0;
    for (; p != end && isDigit(*p); ++p) {
        seconds = seconds * 10 + (*p - '0');
        if (seconds > kMaxSeconds) return false;
    }
    int64_t fraction = 0;
    int64_t scale = kNanosecondsPerSecond;
    if (p != end && *p == '.') {
        for (++p; p != end && isDigit(*p); ++p) {
            if (scale > 1) {
                scale /= 10;
                fraction += (*p - '0') * scale;
            }
        }
    }
    nanoseconds = seconds * kNanosecondsPerSecond + fraction;
    return true;
}

// A duration as the file writes it, without trailing zeros of its fraction.
std::string durationText(std::string text) {
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

// Where a time after the first data record's falls on the record's frames:
// the whole frames before it and the part of a frame beyond them.
struct FramePosition {
    int64_t whole = 0;
    double part = 0;
};

// None when the time lies beyond any 32-bit frame number.
std::optional<FramePosition> framePosition(int64_t nanoseconds, int64_t framesPerRecord, int64_t recordNanoseconds) {
    const int64_t records = nanoseconds / recordNanoseconds;
    const int64_t rest = nanoseconds % recordNanoseconds;
    if (records > INT32_MAX) return std::nullopt;
    FramePosition position;
    position.whole = records * framesPerRecord;
    if (rest <= std::numeric_limits<int64_t>::max() / framesPerRecord) {
        const int64_t scaled = rest * framesPerRecord;  // exact
        position.whole += scaled / recordNanoseconds;
        position.part = static_cast<double>(scaled % recordNanoseconds) / static_cast<double>(recordNanoseconds);
    } else {
        const double frames =
            static_cast<double>(rest) * static_cast<double>(framesPerRecord) / static_cast<double>(recordNanoseconds);
        position.whole += static_cast<int64_t>(std::floor(frames));
        position.part = frames - std::floor(frames);
    }
    if (position.whole > INT32_MAX) return std::nullopt;
    return position;
}

}  // namespace

// One annotation list as read.
struct EdfPlusTimeline::List {
    std::string onsetText;  // as written, sign included
    int64_t onset = 0;      // nanoseconds
    std::string duration;   // as written; empty when none
    std::vector<std::string> texts;
};

EdfPlusTimeline::EdfPlusTimeline(std::string inputPath, std::vector<EdfAnnotationBlock> blocks, int64_t framesPerRecord,
                                 int64_t recordNanoseconds, int64_t declaredRecords)
    : inputPath_(std::move(inputPath)),
      blocks_(std::move(blocks)),
      framesPerRecord_(framesPerRecord),
      recordNanoseconds_(recordNanoseconds),
      declaredRecords_(declaredRecords) {}

std::string EdfPlusTimeline::recordText(int64_t index) const {
    std::string text = "data record " + std::to_string(index + 1);
    if (declaredRecords_ > 0) text += " of " + std::to_string(declaredRecords_);
    return text;
}

bool EdfPlusTimeline::parseBlock(const unsigned char* bytes, int64_t size, int64_t index,
                                 std::vector<List>& lists) const {
    const unsigned char* const start = bytes;
    const unsigned char* const end = bytes + size;
    const unsigned char* p = start;
    auto malformed = [&](const unsigned char* at) {
        return refuse(inputPath_, recordText(index) + ": the annotation list at byte " + std::to_string(at - start) +
                                      " of its annotation signal is not well formed");
    };
    for (;;) {
        while (p != end && *p == 0) ++p;
        if (p == end) return true;
        const unsigned char* const listStart = p;
        List list;
        if (*p != '+' && *p != '-') return malformed(listStart);
        const bool negative = *p++ == '-';
        if (!parseSeconds(p, end, list.onset)) return malformed(listStart);
        if (negative) list.onset = -list.onset;
        list.onsetText.assign(listStart, p);
        if (p != end && *p == kDurationMark) {
            const unsigned char* const durationStart = ++p;
            int64_t ignored = 0;
            if (!parseSeconds(p, end, ignored)) return malformed(listStart);
            list.duration = durationText(std::string(durationStart, p));
        }
        if (p == end || *p != kTextEnd) return malformed(listStart);
        ++p;
        // Texts, each ended by byte 20, up to the byte 0 that ends the list.
        for (;;) {
            if (p == end) return malformed(listStart);
            if (*p == 0) break;
            const unsigned char* textEnd =
                std::find_if(p, end, [](unsigned char c) { return c == kTextEnd || c == 0; });
            if (textEnd == end || *textEnd == 0) return malformed(listStart);
            list.texts.emplace_back(p, textEnd);
            p = textEnd + 1;
        }
        ++p;
        lists.push_back(std::move(list));
    }
}

bool EdfPlusTimeline::addAnnotation(const List& list, const std::string& text) {
    if (text.empty()) return true;
    const int64_t after = list.onset - firstTime_;
    std::optional<FramePosition> position;
    if (after >= 0) position = framePosition(after, framesPerRecord_, recordNanoseconds_);
    if (!position) {
        return refuse(inputPath_,
                      "the annotation '" + cutToCharacters(text, 40) + "' at " + list.onsetText + " s lies " +
                          (after < 0 ? "before the first data record" : "beyond the frames a header can count"));
    }
    AnnotationEntry entry;
    entry.time = static_cast<int32_t>(position->whole);
    entry.code = kNoteCode;
    if (list.duration.empty()) {
        entry.aux = cutToCharacters(text, kAuxTextMax);
    } else {
        const std::string suffix = " (" + list.duration + " s)";
        entry.aux = suffix.size() < kAuxTextMax ? cutToCharacters(text, kAuxTextMax - suffix.size()) + suffix
                                                : cutToCharacters(text + suffix, kAuxTextMax);
    }
    annotations_.push_back(std::move(entry));
    return true;
}

std::optional<int64_t> EdfPlusTimeline::readRecord(const unsigned char* record, int64_t index, int64_t nextFrame) {
    std::vector<List> lists;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (!parseBlock(record + blocks_[b].offset, blocks_[b].bytes, index, lists)) return std::nullopt;
        if (b == 0) {
            // The record's time: the first list of the first annotation
            // signal, whose first text is empty.
            if (lists.empty() || (!lists[0].texts.empty() && !lists[0].texts[0].empty())) {
                refuse(inputPath_, recordText(index) + " does not begin with its time");
                return std::nullopt;
            }
        }
    }
    const List& time = lists[0];
    if (index == 0) firstTime_ = time.onset;
    int64_t start = 0;
    if (index > 0) {
        const int64_t after = time.onset - firstTime_;
        std::optional<FramePosition> position;
        if (after >= 0) position = framePosition(after, framesPerRecord_, recordNanoseconds_);
        if (!position || position->whole > INT32_MAX - framesPerRecord_) {
            refuse(inputPath_,
                   recordText(index) + " starts at " + time.onsetText + " s, " +
                       (after < 0 ? "before the first data record" : "beyond the frames a header can count"));
            return std::nullopt;
        }
        if (position->part > kFrameTolerance && position->part < 1 - kFrameTolerance) {
            refuse(inputPath_, recordText(index) + " starts at " + time.onsetText + " s, between two frames");
            return std::nullopt;
        }
        start = position->whole + (position->part >= 1 - kFrameTolerance ? 1 : 0);
        if (start < nextFrame) {
            refuse(inputPath_, recordText(index) + " starts at " + time.onsetText + " s, before data record " +
                                   std::to_string(index) + " ends");
            return std::nullopt;
        }
    }
    for (std::size_t l = 0; l < lists.size(); ++l) {
        // The time list's first text is the record's time, not an annotation.
        for (std::size_t t = l == 0 ? 1 : 0; t < lists[l].texts.size(); ++t) {
            if (!addAnnotation(lists[l], lists[l].texts[t])) return std::nullopt;
        }
    }
    return start;
}

std::vector<AnnotationEntry> EdfPlusTimeline::annotations() const {
    // In time order; annotations of one frame in the order read.
    std::vector<std::size_t> order(annotations_.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return annotations_[a].time != annotations_[b].time ? annotations_[a].time < annotations_[b].time : a < b;
    });
    std::vector<AnnotationEntry> sorted;
    sorted.reserve(order.size());
    for (std::size_t k : order) sorted.push_back(annotations_[k]);
    return sorted;
}

}  // namespace tavo
