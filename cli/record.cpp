#include "record.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tavo::cli {

namespace fs = std::filesystem;

RecordPaths resolveRecord(const std::string& rec) {
    if (rec.empty()) throw Error("a record path is empty");
    fs::path path(rec);
    std::string extension = path.extension().string();
    if (extension == ".hea" || extension == ".dat" || extension == ".atr") path.replace_extension();
    RecordPaths paths;
    paths.name = path.filename().string();
    paths.directory = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    paths.header = joinPath(paths.directory, paths.name + ".hea");
    if (paths.name.empty()) throw Error(rec + ": not a record (no record name)");
    return paths;
}

Record::Record(const std::string& rec, bool withAnnotations) : paths_(resolveRecord(rec)) {
    if (!isFile(paths_.header)) throw Error(paths_.header + ": no such header file");
    header_.reset(TAVOReadHeader(paths_.header.c_str()));
    if (!header_) {
        throw Error(paths_.header + ": not a header file (its record line needs a name, "
                    "the number of signals, the frequency and the number of frames)");
    }
    if (header_->signalCount < 1) throw Error(paths_.header + ": the header declares no usable signal");
    int format = header_->signals[0].format;
    if (format != 16 && format != 212) {
        throw Error(paths_.header + ": signal format " + std::to_string(format) +
                    " cannot be read (formats 16 and 212 can)");
    }
    if (header_->frequency < 1) throw Error(paths_.header + ": the frequency must be at least 1 Hz");
    if (!TAVOLoadSignal(paths_.directory.c_str(), header_.get())) {
        throw Error(signalPath() + ": cannot open the signal file");
    }
    if (withAnnotations) {
        std::string atr = annotationFile();
        if (isFile(atr) && TAVOLoadAnnotation(atr.c_str(), header_.get())) annotationPath_ = atr;
    }
}

std::string Record::annotationFile() const { return joinPath(paths_.directory, name() + ".atr"); }

double Record::duration() const { return static_cast<double>(sampleCount()) / frequency(); }

std::string Record::signalPath() const {
    return joinPath(paths_.directory, header_->signals[0].fileName);
}

std::vector<std::string> Record::files() const {
    std::vector<std::string> files = {paths_.header, signalPath()};
    if (!annotationPath_.empty()) files.push_back(annotationPath_);
    return files;
}

std::string Record::description(int signal) const { return header_->signals[signal].description; }

std::string Record::units(int signal) const { return unitsName(header_->signals[signal].units); }

std::string Record::label(int signal) const {
    std::string text = description(signal);
    if (text.empty()) text = "signal " + std::to_string(signal);
    return text + " (" + units(signal) + ")";
}

void Record::seek(double seconds) {
    if (!(seconds >= 0) || seconds > duration()) {
        char text[160];
        std::snprintf(text, sizeof text, ": %g s is outside the record (0 to %g s)", seconds, duration());
        throw Error(paths_.header + text);
    }
    double whole = std::floor(seconds);
    if (!TAVOSeek(header_.get(), static_cast<int32_t>(whole))) throw Error(signalPath() + ": cannot position the signal file");
    auto skip = static_cast<int32_t>(std::llround((seconds - whole) * frequency()));
    std::vector<double> values;
    if (skip > 0 && read(values, skip) != skip) throw Error(signalPath() + ": the signal file ends early");
}

int32_t Record::read(std::vector<double>& values, int32_t frames) {
    values.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(signalCount()));
    return TAVONextSample(header_.get(), values.data(), frames);
}

std::string unitsName(char units) {
    switch (units) {
        case 0:
        case 'm': return "mV";
        case 'u': return "uV";
        default: return std::string(1, units);
    }
}

std::string clockTime(double seconds) {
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
