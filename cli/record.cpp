/*
 * Turns a record path into an open record and hands out its frames. The constructor reads the
 * header, checks it, opens the signal file, works out how many whole frames that file holds, and
 * loads annotations if asked. The frames that can be read are the smaller of the declared and the
 * held count, and seeking and both read methods stay within that limit. They share one position: a
 * seek sets it and a read moves it on, so physical and ADC reads continue from each other.
 */
#include "record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "output.h"

namespace tavo::cli {

namespace fs = std::filesystem;

namespace {

// The formats the library reads, so that a record in another is refused
// with its format named before the library is asked to open it.
bool isReadableFormat(int format) { return format == 16 || format == 212; }

// Whole frames in a signal file of `bytes` bytes, frames of `samples`
// samples, for the warning about a file shorter than its header: format 16
// takes 2 bytes a sample, format 212 3 bytes a pair.
int64_t framesInSignalFile(int format, int64_t bytes, int64_t samples) {
    // A sample count of 0 would divide by zero below; a negative size also counts as no frames.
    if (samples < 1 || bytes < 0) return 0;
    // Dividing before multiplying drops an incomplete 3-byte group: 10 bytes of format 212 give 10
    // / 3 * 2 = 6 samples. At 4 samples a frame that is 1 whole frame, the 2 left over being
    // ignored.
    int64_t whole = format == 212 ? bytes / 3 * 2 : bytes / 2;
    return whole / samples;
}

}  // namespace

// Works on the text of the path alone: "db/100.atr" gives directory "db", name "100" and header
// "100.hea" in "db".
RecordPaths resolveRecord(const std::string& rec) {
    if (rec.empty()) throw UsageError("a record path is empty");
    fs::path path(rec);
    std::string extension = path.extension().string();
    // Only these three extensions are taken off, so a record name with another dot in it, such as
    // "a.b", stays whole.
    if (extension == ".hea" || extension == ".dat" || extension == ".atr") path.replace_extension();
    RecordPaths paths;
    paths.name = path.filename().string();
    paths.directory = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    paths.header = joinPath(paths.directory, paths.name + ".hea");
    // A path that ends in a separator, such as "db/", has no file name and is refused here.
    if (paths.name.empty()) throw Error(rec + ": not a record (no record name)");
    return paths;
}

// When a check throws, the members built so far are destroyed, so header_ frees the library's
// header without any cleanup here.
Record::Record(const std::string& rec, OpenOptions options) : paths_(resolveRecord(rec)) {
    auto warn = [&options](const std::string& message) {
        // The qualifier is needed: plain warn would name the lambda being defined.
        if (!options.quiet) cli::warn(message);
    };
    requireFile(paths_.header, "header file");
    header_.reset(TAVOReadHeader(paths_.header.c_str()));
    if (!header_) {
        throw Error(paths_.header + ": not a header file (its record line needs a name, "
                    "the number of signals, the frequency and the number of frames)");
    }
    text_ = readHeaderText(paths_.header);
    int n = header_->signalCount;
    // The header is read twice, by the library and as text. The text's signal s may stand for the
    // library's signal s only if the counts agree and the file names match at each index;
    // otherwise description() and units() fall back to the library's fields.
    textMatches_ = static_cast<int>(text_.signals.size()) == n;
    for (int s = 0; textMatches_ && s < n; ++s) textMatches_ = text_.signals[s].fileName == header_->signals[s].fileName;
    if (text_.declaredSignals > n) {
        warn(paths_.header + format(": declares %d signals but has %d signal line%s", text_.declaredSignals, n, n == 1 ? "" : "s") +
             (text_.skippedLines > 0 ? format(" (%d line%s without .dat in the file name passed over)", text_.skippedLines,
                                              text_.skippedLines == 1 ? "" : "s")
                                     : std::string()) +
             format("; reading %d", n));
    }
    // Must come before signals[0] is used, here and in signalPath().
    if (n < 1) throw Error(paths_.header + ": the header declares no usable signal");
    int signalFormat = header_->signals[0].format;
    if (!isReadableFormat(signalFormat)) {
        throw Error(paths_.header + ": signal format " + std::to_string(signalFormat) + " cannot be read (formats 16 and 212 can)");
    }
    // The frequency is the divisor wherever frames become seconds, from the short-file warning
    // below onward.
    if (header_->frequency < 1) throw Error(paths_.header + ": the frequency must be at least 1 Hz");
    if (header_->sampleCount < 0) throw Error(paths_.header + ": the header declares a negative number of frames");
    std::string signal = signalPath();
    bool opened = isFile(signal) && TAVOLoadSignal(paths_.directory.c_str(), header_.get());
    if (!opened) {
        if (!options.signalOptional) {
            requireFile(signal, "signal file");
            throw Error(signal + ": cannot open the signal file");
        }
        // fileFrames_ stays 0 on this path, so dataFrames() is 0 and reads return no frames.
        warn(signal + (isFile(signal) ? ": cannot open the signal file" : ": no such signal file") +
             "; showing what the header and annotations say");
    } else {
        // A frame holds the samples of all signals together: two signals with 1 and 4 samples a
        // frame make 5.
        int64_t samples = 0;
        for (int s = 0; s < n; ++s) samples += header_->signals[s].samplesPerFrame;
        fileFrames_ = framesInSignalFile(signalFormat, regularFileSize(signal), samples);
        if (fileFrames_ < sampleCount()) {
            warn(signal + format(": holds %lld frames (%s), fewer than the %d (%s) that the header declares",
                                 static_cast<long long>(fileFrames_), clockTime(static_cast<double>(fileFrames_) / frequency()).c_str(),
                                 sampleCount(), clockTime(duration()).c_str()));
        }
    }
    if (options.annotations) {
        std::string atr = annotationFile();
        if (isFile(atr)) {
            if (TAVOLoadAnnotation(atr.c_str(), header_.get())) {
                // Set only after a successful load, so an empty path means that no annotations are
                // open. A missing file gives no warning.
                annotationPath_ = atr;
            } else {
                warn(atr + ": cannot be read as an annotation file (it is empty or unreadable); going on without annotations");
            }
        }
    }
}

// Uses the record name from inside the header, which can differ from the file stem in paths_.name.
std::string Record::annotationFile() const { return joinPath(paths_.directory, name() + ".atr"); }

double Record::duration() const { return static_cast<double>(sampleCount()) / frequency(); }

// With 1000 frames declared and 900 in the file this is 900. It never exceeds the declared int
// count, which is why frame numbers checked against it fit the library's int32_t.
int64_t Record::dataFrames() const { return std::min<int64_t>(sampleCount(), fileFrames_); }

double Record::dataSeconds() const { return static_cast<double>(dataFrames()) / frequency(); }

std::string Record::signalPath() const { return joinPath(paths_.directory, header_->signals[0].fileName); }

std::vector<std::string> Record::files() const {
    std::vector<std::string> files = {paths_.header, signalPath()};
    if (!annotationPath_.empty()) files.push_back(annotationPath_);
    return files;
}

std::string Record::description(int signal) const {
    return textMatches_ ? text_.signals[signal].description : std::string(header_->signals[signal].description);
}

std::string Record::units(int signal) const {
    // Where the header's own line cannot be matched, the boundary's one
    // character is all there is.
    std::string text = textMatches_ ? text_.signals[signal].units : std::string(1, header_->signals[signal].units);
    // The one-character fallback may hold a NUL, which makes a string of length 1 that empty()
    // does not catch.
    return text.empty() || text[0] == '\0' ? kDefaultUnits : text;
}

std::string Record::label(int signal) const {
    std::string text = description(signal);
    if (text.empty()) text = "signal " + std::to_string(signal);
    return text + " (" + units(signal) + ")";
}

void Record::seekFrame(int64_t frame) {
    // A frame equal to dataFrames() is allowed: it is the end position, from which a read returns
    // 0.
    if (frame < 0 || frame > dataFrames()) {
        std::string limit = format("the record has %lld frames (%s)", static_cast<long long>(dataFrames()), clockTime(dataSeconds()).c_str());
        if (dataFrames() < sampleCount()) limit += format(" in its signal file; the header declares %d", sampleCount());
        throw Error(paths_.header + format(": frame %lld (%s) is past the end of the data: ", static_cast<long long>(frame),
                                           clockTime(static_cast<double>(frame) / frequency()).c_str()) + limit);
    }
    if (!TAVOSeekFrame(header_.get(), static_cast<int32_t>(frame))) throw Error(TAVOLastError());
    // Set only once the library has moved, so a failed seek leaves the old position.
    position_ = frame;
}

int32_t Record::read(std::vector<double>& values, int32_t frames) {
    // At position 990 of 1000, a request for 50 frames becomes 10; a negative request becomes 0.
    // The buffer is sized for this reduced count and not cut to what the library returns, so
    // callers must go by the return value.
    frames = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(frames, dataFrames() - position_)));
    values.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(signalCount()));
    if (frames == 0) return 0;
    int32_t got = TAVONextSample(header_.get(), values.data(), frames);
    position_ += got;
    return got;
}

int32_t Record::readSamples(std::vector<int32_t>& values, int32_t frames) {
    frames = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(frames, dataFrames() - position_)));
    std::size_t width = 0;
    // The row width differs from read(): a signal takes as many values as it has samples in a
    // frame, so frame f starts at f times this sum.
    for (int s = 0; s < signalCount(); ++s) width += static_cast<std::size_t>(header_->signals[s].samplesPerFrame);
    values.resize(static_cast<std::size_t>(frames) * width);
    if (frames == 0) return 0;
    int32_t got = TAVOReadSamples(header_.get(), values.data(), frames);
    // A negative result is an error and must not reach position_.
    if (got < 0) throw Error(TAVOLastError());
    position_ += got;
    return got;
}

std::string clockTime(double seconds) {
    // Rounding once to whole milliseconds, before the split, lets carries run through: 59.9996 s
    // becomes 60000 ms and prints as 1:00.000, not 0:60.000.
    auto millis = static_cast<long long>(std::llround(seconds * 1000));
    long long h = millis / 3600000, m = millis / 60000 % 60, s = millis / 1000 % 60, ms = millis % 1000;
    char text[48];
    if (h > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", h, m, s, ms);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", m, s, ms);
    }
    return text;
}

}  // namespace tavo::cli
