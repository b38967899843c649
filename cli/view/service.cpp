/*
 * Answers the viewer's requests as JSON or as a file of the page. A request passes the target
 * check, then goes to the page's files or, by the last part of its path, to a handler that opens
 * the record afresh, checks the parameters and builds the reply. Handlers signal a bad request by
 * throwing a Refusal, which get turns into a status and message. Summaries, annotations and
 * annotation counts outlive a request in maps keyed by record id, each entry good only while its
 * Stamp matches the files. The maps have no lock of their own: they rely on the one get holds.
 */
#include "service.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "../stress.h"
#include "../output.h"
#include "assets.h"
#include "json.h"

namespace tavo::cli::view {

namespace fs = std::filesystem;

namespace {

// Records are opened for every request, so their warnings would repeat:
// the header reply tells what the signal file holds instead.
constexpr OpenOptions kServed{false, false, true};
// Differs from kServed in the first flag alone. Used where annotations are read, so that the other
// requests do without them.
constexpr OpenOptions kServedWithAnnotations{true, false, true};

// A refusal: status and message, turned into the reply.
struct Refusal {
    // 400 for a bad parameter, 404 for an unknown page or record, 409 for files that changed while
    // being opened.
    int status;
    // The list of records puts this text in the entry's error field and drops the status.
    std::string message;
};

Reply jsonReply(const Json& json) { return {200, "application/json", json.text()}; }

// The reference points into params and lives no longer than it does. A repeated name, as in
// from=1&from=2, is refused rather than one of the values being picked.
const std::string& param(const Params& params, const char* name) {
    auto [first, last] = params.equal_range(name);
    if (first == last) throw Refusal{400, format("%s: missing", name)};
    if (std::next(first) != last) throw Refusal{400, format("%s: given more than once", name)};
    return first->second;
}

// A plain decimal number: digits with an optional sign, point and exponent;
// no hexadecimal, no "inf" or "nan", nothing around it.
bool parseDecimal(const std::string& text, double& number) {
    // from_chars alone would take "inf" and "nan"; their letters are not in this set, so they end
    // here.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, number, std::chars_format::general);
    // Each test catches a different input: "1e999" is out of range and sets ec, while "1.5-2"
    // parses as 1.5 and stops at the '-', short of the end.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(number);
}

double secondsParam(const Params& params, const char* name) {
    const std::string& text = param(params, name);
    double number;
    // number has no value when parsing fails, so the throw has to come before any use of it. The
    // precision in %.40s bounds how much of the request is echoed.
    if (!parseDecimal(text, number)) throw Refusal{400, format("%s: '%.40s' is not a number of seconds", name, text.c_str())};
    return number;
}

int widthParam(const Params& params) {
    const std::string& text = param(params, "width");
    int number = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // An overflowing number sets ec and "800px" stops before the end, so both are refused, as are
    // 1 and 8193. The lower bound also lets callers divide by the width.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || number < 2 || number > Service::kMaxWidth) {
        throw Refusal{400, format("width: '%.40s' is not a whole number of pixels from 2 to %d", text.c_str(), Service::kMaxWidth)};
    }
    return number;
}

// The frames [begin, end) of a range from..to in seconds, checked against
// the record: 0 <= from < to <= duration.
struct FrameRange {
    // The times as requested, echoed in the replies; the frames below are what the handlers work
    // with.
    double from, to;
    int64_t begin, end;
};

// Both range handlers go through here, so they can count on a range of at least one frame that
// lies inside the record.
FrameRange rangeParams(const Params& params, const Record& record) {
    FrameRange range;
    range.from = secondsParam(params, "from");
    range.to = secondsParam(params, "to");
    double duration = record.duration();
    if (range.from < 0) throw Refusal{400, format("from: %g s is before the start of the record", range.from)};
    // Equal times are refused too: a range must have some length.
    if (!(range.from < range.to)) throw Refusal{400, format("from (%g s) is not before to (%g s)", range.from, range.to)};
    if (range.to > duration) {
        throw Refusal{400, format("to: %g s is beyond the end of the record (%g s)", range.to, duration)};
    }
    // Times that are a whole frame but for rounding count as that frame.
    double f = record.frequency();
    // The start rounds down and the end rounds up, so frames touched in part are included: at 250
    // Hz, 1.001 s to 1.009 s is 250.25 to 252.25, hence [250, 253). The 1e-7 undoes rounding in
    // the product: 0.29 * 100 comes out just below 29 and would otherwise give frame 28.
    range.begin = std::clamp<int64_t>(static_cast<int64_t>(std::floor(range.from * f + 1e-7)), 0, record.sampleCount() - 1);
    // begin is at most sampleCount - 1, so begin + 1 is a valid lower bound for the clamp. It
    // keeps very short ranges from being empty: at 250 Hz, 1 s to 1.0000000001 s would give 250
    // for both ends, and the end becomes 251.
    range.end = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(range.to * f - 1e-7)), range.begin + 1, record.sampleCount());
    return range;
}

// The header that the library's stress test writes for its output, compared
// with the clean record: the same signals, frequency and length, format 212,
// the clean gains and descriptions, initial value, checksum and block size 0.
bool looksLikeStressOutput(const RecordHeader& clean, const RecordHeader& output) {
    // The order of the arguments matters: the tests against fixed values apply to output alone,
    // and clean may have another format, a base time or a checksum. Equal signal counts also make
    // the index below valid in both headers.
    if (output.signalCount != clean.signalCount || output.frequency != clean.frequency ||
        output.sampleCount != clean.sampleCount || output.baseTime[0] != 0) {
        return false;
    }
    for (int i = 0; i < output.signalCount; ++i) {
        const SignalSpec& o = output.signals[i];
        const SignalSpec& c = clean.signals[i];
        if (o.format != 212 || o.gain != c.gain || std::strcmp(o.description, c.description) != 0 ||
            o.initialValue != 0 || o.checksum != 0 || o.blockSize != 0) {
            return false;
        }
    }
    return true;
}

// The identity of the file behind a stream slot of the header, or of the
// file a name points to now; nothing when there is none.
std::optional<FileId> streamId(int64_t slot) {
    struct stat status;
    // The header carries the stream pointer as a 64-bit integer, so it goes back through intptr_t
    // to become a pointer again.
    auto* stream = reinterpret_cast<std::FILE*>(static_cast<intptr_t>(slot));
    // A slot of 0 holds no stream. fstat asks the open descriptor, which stays with the file being
    // read even if its name now leads elsewhere.
    if (stream == nullptr || ::fstat(fileno(stream), &status) != 0) return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

std::optional<FileId> nameId(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer if the name has become a FIFO, which
    // would hold up every request behind the lock. O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat status;
    // The result is kept so that the descriptor is closed on both paths before returning.
    bool known = ::fstat(fd, &status) == 0;
    ::close(fd);
    if (!known) return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

// Opens the record and checks that the files the library opened are those
// the catalogue checked inside the directory: a name swapped for a link to
// elsewhere between the check and the open is refused, not read. The
// streams the header holds are compared themselves; the header file, which
// the library reads and closes, is compared as its name points after the
// read.
std::unique_ptr<Record> openChecked(const RecordFiles& files, OpenOptions options) {
    // Owned from the start, so the record is released when the comparison below throws.
    auto record = std::make_unique<Record>(files.header, options);
    const RecordHeader& h = *record->header();
    bool same = nameId(files.header) == files.headerId && streamId(h.signalFile) == files.signalId;
    // Compared only when annotations were asked for and the library has a stream open for them; a
    // record without one passes on its header and signal file.
    if (options.annotations && h.annotationFile != 0) same = same && streamId(h.annotationFile) == files.annotationsId;
    if (!same) throw Refusal{409, "record '" + files.id + "': its files changed while it was opened; try again"};
    return record;
}

// Beyond this many, a file's annotations are neither kept nor counted.
constexpr std::size_t kMaxStored = std::size_t{4} << 20;

// Drops the least recently used entries other than keep until the map's
// entries together take at most budget bytes.
template <typename Map>
bool keepWithin(Map& map, std::size_t budget, const std::string& keep) {
    // Tells the caller whether anything was freed, so that releaseFreed runs only when there is
    // something to give back.
    bool dropped = false;
    for (;;) {
        std::size_t total = 0;
        auto oldest = map.end();
        for (auto it = map.begin(); it != map.end(); ++it) {
            total += it->second.bytes();
            // keep counts towards the total but is never chosen, so a caller's reference to that
            // entry survives: erasing from a std::map leaves the other elements in place.
            if (it->first != keep && (oldest == map.end() || it->second.lastUse < oldest->second.lastUse)) oldest = it;
        }
        // With a budget of 64, A of 30 (oldest), B of 30 and keep of 20 total 80: A goes, and 50
        // fits. When keep alone exceeds the budget, all others are dropped and the loop ends with
        // the map still over it.
        if (total <= budget || oldest == map.end()) return dropped;
        map.erase(oldest);
        dropped = true;
    }
}

// Hands memory freed by dropped cache entries back to the system, where
// the C library can: large blocks freed in the middle of the heap would
// otherwise stay with the process.
void releaseFreed() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Works on the target before decoding, because afterwards an encoded '/' looks like a separator.
// The query is cut off first, so a parameter such as clean=a%2Fb is allowed.
bool targetRefused(const std::string& target) {
    std::string path = target.substr(0, target.find('?'));
    for (std::size_t i = path.find('%'); i != std::string::npos; i = path.find('%', i + 1)) {
        // A '%' at the very end gives an empty code and one digit a short code; neither matches.
        std::string code = path.substr(i + 1, 2);
        // Makes %2f and %2F alike. toupper needs a value in the range of unsigned char, hence the
        // inner cast.
        for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (code == "2F" || code == "5C" || code == "00") return true;
    }
    return path.find('\\') != std::string::npos;
}

}  // namespace

// All three files must agree, so a change to any one of them makes the record's cached entries
// stale.
bool Service::Stamp::operator==(const Stamp& other) const {
    return std::equal(std::begin(size), std::end(size), std::begin(other.size)) &&
           std::equal(std::begin(time), std::end(time), std::begin(other.time));
}

Service::Stamp Service::stampOf(const RecordFiles& files) {
    Stamp stamp;
    const std::string* paths[3] = {&files.header, &files.signal, &files.annotations};
    for (int i = 0; i < 3; ++i) {
        std::error_code error;
        // A file the record lacks leaves zeros in its slot, so the stamp changes when, say, an
        // annotation file is added later.
        if (paths[i]->empty()) continue;
        // With an error_code these calls return fixed failure values instead of throwing, so a
        // file that has vanished still yields a stamp, and one unlike that of the file when
        // present.
        stamp.size[i] = fs::file_size(*paths[i], error);
        stamp.time[i] = fs::last_write_time(*paths[i], error);
    }
    return stamp;
}

Service::Service(const std::string& directory) : catalog_(directory) {}

Reply Service::get(const std::string& target, const std::string& path, const Params& params) {
    // Held until the reply is built, because handlers use references into the cache maps, which
    // another request could drop or replace.
    std::lock_guard<std::mutex> hold(lock_);
    try {
        if (targetRefused(target) || path.find('\0') != std::string::npos) throw Refusal{404, "no such page"};
        if (const Asset* asset = findAsset(path == "/" ? "/index.html" : path)) {
            return {200, asset->type, std::string(reinterpret_cast<const char*>(asset->data), asset->size)};
        }
        if (path == "/api/records") return records();
        const std::string prefix = "/api/records/";
        std::size_t slash = path.rfind('/');
        // The last slash ends the id, so ids may hold slashes: /api/records/a/b/header gives id
        // "a/b" and what "header". In /api/records/header the last slash belongs to the prefix, so
        // there is no id and the path ends as 404.
        if (path.compare(0, prefix.size(), prefix) == 0 && slash >= prefix.size()) {
            std::string id = path.substr(prefix.size(), slash - prefix.size());
            std::string what = path.substr(slash + 1);
            // Checked before the catalogue is searched, so an unknown last part costs no lookup. A
            // new kind of reply needs its name here as well as a branch below.
            if (what == "header" || what == "data" || what == "annotations" || what == "stress-test") {
                auto files = catalog_.find(id);
                if (!files) throw Refusal{404, "no record '" + id + "' in " + catalog_.directory()};
                if (what == "header") return header(*files);
                if (what == "data") return data(*files, params);
                if (what == "annotations") return annotations(*files, params);
                return stressTest(*files, params);
            }
        }
        throw Refusal{404, "no such page"};
    } catch (const Refusal& refusal) {
        return {refusal.status, "application/json", errorJson(refusal.message)};
    } catch (const Error& error) {
        // An Error that no handler dealt with, such as a record that cannot be opened, is the
        // server's failure and not the request's.
        return {500, "application/json", errorJson(error.what())};
    }
}

Reply Service::records() {
    bool truncated = false;
    std::vector<RecordFiles> list = catalog_.list(truncated);
    Json json;
    json.beginObject().field("directory", catalog_.directory()).field("truncated", truncated);
    json.key("records").beginArray();
    for (const RecordFiles& files : list) {
        json.beginObject().field("id", files.id);
        // Entries the catalogue refused are listed with the reason and never opened.
        if (!files.refused.empty()) {
            json.field("refused", files.refused).endObject();
            continue;
        }
        // One bad record must not spoil the list, so failures stay inside its entry.
        // annotationCount may open the record a second time; if that throws, the fields already
        // written stay and the error is added beside them.
        try {
            std::unique_ptr<Record> opened = openChecked(files, kServed);
            const Record& record = *opened;
            json.field("name", record.name())
                .field("signals", record.signalCount())
                .field("frequency", record.frequency())
                .field("frames", record.sampleCount())
                .field("dataFrames", record.dataFrames())
                .field("duration", record.duration())
                .field("annotations", annotationCount(files));
        } catch (const Error& error) {
            json.field("error", error.what());
        } catch (const Refusal& refusal) {
            json.field("error", refusal.message);
        }
        json.endObject();
    }
    json.endArray().endObject();
    return jsonReply(json);
}

Reply Service::header(const RecordFiles& files) {
    std::unique_ptr<Record> opened = openChecked(files, kServed);
    const Record& record = *opened;
    const RecordHeader& h = *record.header();
    Json json;
    // blockFrames is the value that data compares its step with to choose between summary and
    // frames.
    json.beginObject()
        .field("id", files.id)
        .field("name", record.name())
        .field("signalCount", record.signalCount())
        .field("frequency", record.frequency())
        .field("frames", record.sampleCount())
        .field("dataFrames", record.dataFrames())
        .field("duration", record.duration())
        .field("baseTime", h.baseTime)
        .field("baseDate", h.baseDate)
        .field("annotations", annotationCount(files))
        .field("blockFrames", Summary::blockFramesFor(record.signalCount(), record.sampleCount()));
    json.key("signals").beginArray();
    for (int i = 0; i < record.signalCount(); ++i) {
        const SignalSpec& s = h.signals[i];
        json.beginObject()
            .field("description", record.description(i))
            .field("units", record.units(i))
            .field("label", record.label(i))
            .field("format", s.format)
            .field("gain", double{s.gain})  // a copy: the field is not 8-byte aligned
            .field("baseline", s.baseline)
            .field("adcResolution", s.adcResolution)
            .field("adcZero", s.adcZero)
            .endObject();
    }
    json.endArray().endObject();
    return jsonReply(json);
}

Summary& Service::summaryOf(const RecordFiles& files, Record& record) {
    Stamp stamp = stampOf(files);
    // Creates an empty entry for a new record; the null summary then forces the build below,
    // whatever the stamp says.
    CachedSummary& cached = summaries_[files.id];
    if (!cached.summary || !(cached.stamp == stamp)) {
        cached.stamp = stamp;
        cached.summary = std::make_unique<Summary>(record.signalCount(), record.sampleCount(),
                                                   Summary::blockFramesFor(record.signalCount(), record.sampleCount()));
    }
    // A running number rather than a clock, shared by both caches. It is set before keepWithin,
    // which compares these values.
    cached.lastUse = ++uses_;
    if (keepWithin(summaries_, kSummaryBytes, files.id)) releaseFreed();
    return *cached.summary;
}

Reply Service::data(const RecordFiles& files, const Params& params) {
    std::unique_ptr<Record> opened = openChecked(files, kServed);
    Record& record = *opened;
    FrameRange range = rangeParams(params, record);
    int width = widthParam(params);
    int64_t block = Summary::blockFramesFor(record.signalCount(), record.sampleCount());
    BucketPlan plan = planBuckets(range.begin, range.end, width, block);
    // Buckets at least a block wide come from the cached summary, narrower ones from the record's
    // frames. The block must be the size summaryOf builds with, so both take it from
    // blockFramesFor with the same arguments.
    Reduction r = plan.step >= block ? summaryOf(files, record).reduce(record, plan) : reduceFrames(record, plan);
    Json json;
    json.beginObject()
        .field("from", range.from)
        .field("to", range.to)
        .field("frequency", record.frequency())
        .field("first", r.plan.first)
        .field("step", r.plan.step)
        .field("count", r.plan.count)
        .field("source", r.fromSummary ? "summary" : "frames")
        .field("framesRead", r.framesRead);
    json.key("signals").beginArray();
    for (std::size_t s = 0; s < r.low.size(); ++s) json.beginObject().field("low", r.low[s]).field("high", r.high[s]).endObject();
    json.endArray().endObject();
    return jsonReply(json);
}

std::size_t Service::Annotations::bytes() const {
    // Capacity, not size, since that is the memory held.
    std::size_t total = items.capacity() * sizeof(Annotation) + texts.capacity() * sizeof(std::string);
    // Strings of up to 15 characters are taken to lie inside the std::string object, already
    // counted above. Longer ones add their own block and its terminator: a capacity of 20 adds 21.
    for (const std::string& text : texts) total += text.capacity() > 15 ? text.capacity() + 1 : 0;
    return total;
}

const Service::Annotations& Service::annotationsOf(const RecordFiles& files) {
    // Taken before the file is read: if the file changes meanwhile, the entry carries the older
    // stamp and the next request reads again.
    Stamp stamp = stampOf(files);
    auto found = annotations_.find(files.id);
    if (found != annotations_.end() && found->second.stamp == stamp) {
        found->second.lastUse = ++uses_;
        return found->second;
    }
    // Filled apart from the cache, so that a failed open leaves no half-read entry behind.
    Annotations read;
    read.stamp = stamp;
    if (!files.annotations.empty()) {
        std::unique_ptr<Record> record = openChecked(files, kServedWithAnnotations);
        // The count, where the list of records has made it, spares the
        // vector's regrowth.
        auto known = counts_.find(files.id);
        // The count was made under the same kMaxStored limit, so the reservation is bounded by it
        // as well.
        if (known != counts_.end() && known->second.stamp == stamp) read.items.reserve(static_cast<std::size_t>(known->second.count));
        AnnotationRecord a;
        while (read.items.size() < kMaxStored && TAVONextAnnotation(record->header(), &a)) {
            uint32_t aux = 0;
            // texts starts with one empty string, so the first real text gets index 1 and index 0
            // can stand for none without a special case when the reply is written.
            if (a.aux[0] != '\0') {
                aux = static_cast<uint32_t>(read.texts.size());
                // The length is bounded by the field, in case the text fills it without a
                // terminating NUL.
                read.texts.emplace_back(a.aux, strnlen(a.aux, sizeof a.aux));
            }
            read.items.push_back({a.time, a.number, a.code, a.subtype, a.channel, aux});
        }
        // The binary searches in annotations need this order. A stable sort keeps annotations on
        // the same frame in the order of the file.
        std::stable_sort(read.items.begin(), read.items.end(),
                         [](const Annotation& x, const Annotation& y) { return x.frame < y.frame; });
        // bytes() charges capacity, so spare room would count against the cache's budget.
        read.items.shrink_to_fit();
    }
    read.lastUse = ++uses_;
    Annotations& cached = annotations_[files.id] = std::move(read);
    // Saves annotationCount a pass over the file, even after this entry has been dropped from the
    // larger cache.
    counts_[files.id] = {stamp, static_cast<int64_t>(cached.items.size())};
    if (keepWithin(annotations_, kAnnotationBytes, files.id)) releaseFreed();
    return cached;
}

int64_t Service::annotationCount(const RecordFiles& files) {
    Stamp stamp = stampOf(files);
    auto found = counts_.find(files.id);
    // Counts are not subject to keepWithin: an entry is one small struct per record.
    if (found != counts_.end() && found->second.stamp == stamp) return found->second.count;
    int64_t count = 0;
    if (!files.annotations.empty()) {
        std::unique_ptr<Record> record = openChecked(files, kServedWithAnnotations);
        AnnotationRecord a;
        while (static_cast<std::size_t>(count) < kMaxStored && TAVONextAnnotation(record->header(), &a)) ++count;
    }
    // Zero is stored too, so a record without annotations is settled by its stamp next time.
    counts_[files.id] = {stamp, count};
    return count;
}

Reply Service::annotations(const RecordFiles& files, const Params& params) {
    std::unique_ptr<Record> opened = openChecked(files, kServed);
    const Record& record = *opened;
    FrameRange range = rangeParams(params, record);
    // Stays valid to the end of this method, as nothing below touches the cache again.
    const Annotations& kept = annotationsOf(files);
    const std::vector<Annotation>& items = kept.items;
    const std::vector<std::string>& texts = kept.texts;
    auto byFrame = [](const Annotation& a, int64_t frame) { return a.frame < frame; };
    // Both searches find the first annotation at or after a frame, which makes the range
    // half-open: one at begin is in, one at end is out.
    auto first = std::lower_bound(items.begin(), items.end(), range.begin, byFrame);
    auto last = std::lower_bound(first, items.end(), range.end, byFrame);
    auto total = static_cast<std::size_t>(last - first);
    // With a width, a range of more annotations than one reply lists is
    // told as counts per bucket and code, beside the list of those that are
    // not normal beats (code 1) when they fit: the page draws the density
    // and every other beat. Without one, the first of them are listed.
    bool counted = params.count("width") > 0 && total > kMaxAnnotations;
    auto listed = [counted](const Annotation& a) { return !counted || a.code != 1; };
    // The reply's truncated flag follows this number, not total: normal beats told as counts are
    // not missing from the list.
    std::size_t wanted = counted ? static_cast<std::size_t>(std::count_if(first, last, listed)) : total;
    Json json;
    json.beginObject()
        .field("from", range.from)
        .field("to", range.to)
        .field("total", static_cast<int64_t>(total))
        .field("truncated", wanted > kMaxAnnotations)
        .field("listed", counted ? "other" : "all");
    if (counted) {
        int width = widthParam(params);
        // Rounded up, so there are never more buckets than pixels: 10000 frames at width 3000 give
        // a step of 4 and 2500 buckets.
        int64_t step = std::max<int64_t>(1, (range.end - range.begin + width - 1) / width);
        auto count = static_cast<std::size_t>((range.end - range.begin + step - 1) / step);
        std::map<int, std::vector<int64_t>> codes;
        for (auto it = first; it != last; ++it) {
            std::vector<int64_t>& counts = codes[it->code];
            // A code gets its row of zeros when first met, so only codes present in the range are
            // sent. count is at least 1, so an empty vector can only mean a new code.
            if (counts.empty()) counts.assign(count, 0);
            // Frames lie in [begin, end), so the index stays below count, which was rounded up to
            // cover a partial last bucket.
            ++counts[static_cast<std::size_t>((it->frame - range.begin) / step)];
        }
        json.key("buckets").beginObject().field("first", range.begin).field("step", step).field("count", static_cast<int64_t>(count));
        json.key("codes").beginArray();
        for (const auto& [code, counts] : codes) {
            json.beginObject().field("code", code).key("counts").beginArray();
            for (int64_t n : counts) json.value(n);
            json.endArray().endObject();
        }
        json.endArray().endObject();
    }
    json.key("annotations").beginArray();
    double f = record.frequency();
    std::size_t sent = 0;
    for (auto it = first; it != last && sent < kMaxAnnotations; ++it) {
        // Skipped beats do not use up the limit, so the search for other annotations goes on to
        // the end of the range.
        if (!listed(*it)) continue;
        ++sent;
        json.beginObject()
            .field("frame", it->frame)
            .field("time", static_cast<double>(it->frame) / f)
            .field("code", it->code)
            .field("subtype", it->subtype)
            .field("channel", it->channel)
            .field("number", it->number)
            .field("aux", texts[it->aux])
            .endObject();
    }
    json.endArray().endObject();
    return jsonReply(json);
}

Reply Service::stressTest(const RecordFiles& files, const Params& params) {
    const std::string& cleanId = param(params, "clean");
    auto cleanFiles = catalog_.find(cleanId);
    if (!cleanFiles) throw Refusal{404, "no record '" + cleanId + "' in " + catalog_.directory()};
    // Both records stay open together, since the two headers are compared below.
    std::unique_ptr<Record> opened = openChecked(files, kServed), cleanOpened = openChecked(*cleanFiles, kServed);
    const Record &output = *opened, &clean = *cleanOpened;
    Json json;
    json.beginObject().field("stressTest", looksLikeStressOutput(*clean.header(), *output.header()));
    json.key("noiseOn").beginArray();
    // The schedule depends on the output's duration alone and is sent even when stressTest is
    // false, so a reader has to look at that flag before using it.
    for (const ScheduleSegment& segment : stressSchedule(output.duration())) {
        if (segment.on) json.beginArray().value(segment.start).value(segment.end).endArray();
    }
    json.endArray().endObject();
    return jsonReply(json);
}

}  // namespace tavo::cli::view
