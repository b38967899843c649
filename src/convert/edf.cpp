// EDF files into records: every EDF signal becomes a signal of one
// format-16 signal file, at the frame frequency that all rates share.
//
// EDF and format 16 store the same 16-bit little-endian samples, so data
// records are only rearranged into frames: in each frame, each signal's
// samples of that frame in turn. The EDF scaling becomes each signal's gain
// and baseline. Headers that cannot be laid out in whole frames without
// loss are refused before any output file is created.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/edf_annotations.h"
#include "convert/edf_header.h"
#include "convert/edf.h"
#include "record/annotation_writer.h"
#include "record/header.h"
#include "record/paths.h"
#include "record/streams.h"
#include "record/writer.h"
#include "tavo.h"

namespace tavo {
namespace {

constexpr std::size_t kSampleBytes = 2;
// A data record is held whole and rearranged into a buffer of its size:
// both must fit in the address space together, where size_t may be 32 bits.
constexpr int64_t kMaxRecordBytes = std::numeric_limits<std::ptrdiff_t>::max() / 2;
// The longest EDF+ data record whose nanoseconds a 64-bit count holds.
constexpr double kMaxRecordSeconds = 9e9;
// What a half-way baseline may fall short of a half by rounding alone.
constexpr double kHalfAllowance = 1e-6;
// The first piece of a data record read in one go; later pieces double.
constexpr std::size_t kFirstPiece = std::size_t{1} << 16;

// One EDF signal as it is laid out in frames and described in the header.
struct EdfSignalLayout {
    int64_t samplesPerRecord = 0;
    int64_t blockOffset = 0;  // byte offset of its block in a data record
    SignalLine line;
};

struct EdfRecordLayout {
    int32_t frameFrequency = 0;
    int64_t framesPerRecord = 0;
    int64_t recordBytes = 0;  // in the EDF file
    int64_t frameBytes = 0;   // in the signal file
    std::vector<EdfSignalLayout> signals;
    // EDF+ only: the annotation signals' blocks, which are no signals of the record.
    bool edfPlus = false;
    std::vector<EdfAnnotationBlock> annotationBlocks;
};

constexpr char kAnnotationLabel[] = "EDF Annotations";

// EDF+ files (continuous or not) say so at the start of the reserved field.
bool isEdfPlus(const EdfHeaderImage& image) {
    const std::string reserved = edfFieldText(image, EdfFixedPart::fixedReserved);
    return reserved.rfind("EDF+C", 0) == 0 || reserved.rfind("EDF+D", 0) == 0;
}

bool fitsInt32(double value) { return value >= INT32_MIN && value <= INT32_MAX; }

// Field text safe for one signal line: control characters, and in the
// units also white space, would end a token or the line itself.
std::string lineSafe(std::string text, bool replaceSpaces) {
    for (char& c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || (replaceSpaces && c == ' ')) c = '_';
    }
    return text;
}

// The number of times the digital range halves before it is 1 or less.
int32_t resolutionBits(int64_t range) {
    int32_t bits = 0;
    for (; range > 1; range /= 2) ++bits;
    return bits;
}

// "signal N (LABEL)", N counted from 1 as EDF files are read.
std::string signalName(const EdfHeaderImage& image, int32_t s) {
    return "signal " + std::to_string(s + 1) + " (" +
           edfFieldText(image, EdfSignalSlot::of(s, EdfSignalSlot::label)) + ")";
}

std::string fieldText(const EdfHeaderImage& image, int32_t s, EdfField field) {
    return "'" + edfFieldText(image, EdfSignalSlot::of(s, field)) + "'";
}

// Gain, baseline, ADC zero and resolution from the EDF scaling of signal s.
bool describeScaling(const std::string& inputPath, const EdfHeaderImage& image, int32_t s, SignalLine& line) {
    int64_t digitalMin = edfFieldInteger(image, EdfSignalSlot::of(s, EdfSignalSlot::digitalMinimum));
    int64_t digitalMax = edfFieldInteger(image, EdfSignalSlot::of(s, EdfSignalSlot::digitalMaximum));
    double physicalMin = edfFieldReal(image, EdfSignalSlot::of(s, EdfSignalSlot::physicalMinimum));
    double physicalMax = edfFieldReal(image, EdfSignalSlot::of(s, EdfSignalSlot::physicalMaximum));
    const std::string signal = signalName(image, s);
    // Eight characters keep the digital values far inside 32 bits.
    if (digitalMax <= digitalMin || !fitsInt32(static_cast<double>(digitalMin)) ||
        !fitsInt32(static_cast<double>(digitalMax))) {
        return refuse(inputPath, signal + ": the digital maximum " +
                                     fieldText(image, s, EdfSignalSlot::digitalMaximum) +
                                     " is not above the digital minimum " +
                                     fieldText(image, s, EdfSignalSlot::digitalMinimum));
    }
    if (!std::isfinite(physicalMin) || !std::isfinite(physicalMax) || physicalMax == physicalMin) {
        return refuse(inputPath, signal + ": the physical minimum " +
                                     fieldText(image, s, EdfSignalSlot::physicalMinimum) + " and maximum " +
                                     fieldText(image, s, EdfSignalSlot::physicalMaximum) +
                                     " are not two different finite numbers");
    }
    double gain = static_cast<double>(digitalMax - digitalMin) / (physicalMax - physicalMin);
    // The digital value of physical 0, digital max - gain x physical max, in
    // the form that gives exactly 0 or a half for the usual ranges (where
    // the physical limits are not exact in binary), taken to the nearest
    // whole number, halves upward: read back, every value is then within
    // half a step of EDF's own scaling. The allowance keeps a half that
    // rounding left a hair below one a half.
    double offset = (static_cast<double>(digitalMin) * physicalMax - static_cast<double>(digitalMax) * physicalMin) /
                    (physicalMax - physicalMin);
    double baseline = std::floor(offset + 0.5 + kHalfAllowance);
    // The header reader takes a gain that is not a normal number for the default.
    if (!std::isnormal(gain) || !fitsInt32(baseline)) {
        return refuse(inputPath, signal + ": its scaling gives " +
                                     (std::isnormal(gain) ? "a baseline beyond 32 bits" : "a gain too small to write"));
    }
    line.gain = gain;
    line.baseline = static_cast<int32_t>(baseline);
    line.adcZero = static_cast<int32_t>((digitalMax + digitalMin + 1) / 2);
    line.adcResolution = resolutionBits(digitalMax - digitalMin);
    return true;
}

// The frame frequency, cut to a whole number; none, the reason set, unless
// it is at least 1 and fits the header's 32-bit frequency.
std::optional<int32_t> frameFrequencyOf(const std::string& inputPath, const EdfHeaderImage& image,
                                        const std::vector<int32_t>& signals, double duration) {
    if (!(duration > 0)) {
        refuse(inputPath, "the data record duration '" + edfFieldText(image, EdfFixedPart::dataRecordDuration) +
                              "' is not a positive number of seconds");
        return std::nullopt;
    }
    for (int32_t s : signals) {
        double frequency = edfSignalFrequency(image, s);
        if (!std::isfinite(frequency) || !(frequency > 0)) {
            refuse(inputPath, signalName(image, s) + ": " + fieldText(image, s, EdfSignalSlot::samplesPerRecord) +
                                  " samples in a data record of '" +
                                  edfFieldText(image, EdfFixedPart::dataRecordDuration) +
                                  "' s give no sampling frequency");
            return std::nullopt;
        }
    }
    double frequency = std::trunc(edfFrameFrequency(image, signals));
    if (!(frequency >= 1) || !fitsInt32(frequency)) {
        refuse(inputPath, "the signals' rates share no frame frequency from 1 to 2147483647 Hz");
        return std::nullopt;
    }
    return static_cast<int32_t>(frequency);
}

// The record that the header describes, or none, the reason set, when its
// samples cannot all be placed in whole frames, its scaling cannot be
// written, a header cannot hold its signals or its data records do not fit
// in memory.
std::optional<EdfRecordLayout> describeRecord(const std::string& inputPath, const EdfHeaderImage& image,
                                              const std::string& name) {
    EdfRecordLayout layout;
    layout.edfPlus = isEdfPlus(image);
    // The signals of the record: in EDF+, all but the annotation signals.
    std::vector<int32_t> dataSignals;
    for (int32_t s = 0; s < image.signalCount; ++s) {
        const bool annotations =
            layout.edfPlus && edfFieldText(image, EdfSignalSlot::of(s, EdfSignalSlot::label)) == kAnnotationLabel;
        if (!annotations) dataSignals.push_back(s);
    }
    if (dataSignals.empty()) {
        refuse(inputPath, "holds annotation signals only; a record needs at least one signal");
        return std::nullopt;
    }
    if (dataSignals.size() > static_cast<std::size_t>(kMaxSignals)) {
        refuse(inputPath, "has " + std::to_string(dataSignals.size()) + " signals; a record holds at most " +
                              std::to_string(kMaxSignals));
        return std::nullopt;
    }
    const double duration = edfFieldReal(image, EdfFixedPart::dataRecordDuration);
    std::optional<int32_t> frameFrequency = frameFrequencyOf(inputPath, image, dataSignals, duration);
    if (!frameFrequency) return std::nullopt;
    layout.frameFrequency = *frameFrequency;
    layout.signals.resize(dataSignals.size());
    std::size_t next = 0;  // the next data signal
    for (int32_t s = 0; s < image.signalCount; ++s) {
        const int64_t samplesPerRecord =
            edfFieldInteger(image, EdfSignalSlot::of(s, EdfSignalSlot::samplesPerRecord));
        if (next == dataSignals.size() || dataSignals[next] != s) {
            // An annotation signal: its block is read for its lists only.
            if (samplesPerRecord <= 0) {
                refuse(inputPath, signalName(image, s) + ": an annotation signal without bytes in a data record");
                return std::nullopt;
            }
            layout.annotationBlocks.push_back(
                {layout.recordBytes, samplesPerRecord * static_cast<int64_t>(kSampleBytes)});
            layout.recordBytes += samplesPerRecord * static_cast<int64_t>(kSampleBytes);
            continue;
        }
        const bool first = next == 0;
        EdfSignalLayout& signal = layout.signals[next++];
        signal.samplesPerRecord = samplesPerRecord;
        double perFrame = std::floor(static_cast<double>(signal.samplesPerRecord) / duration /
                                     layout.frameFrequency + 0.5);
        // More samples per frame than per record cannot fill a frame.
        if (signal.samplesPerRecord <= 0 || !(perFrame >= 1) ||
            perFrame > static_cast<double>(signal.samplesPerRecord)) {
            refuse(inputPath, signalName(image, s) + ": its rate is not a whole multiple of the frame frequency " +
                                  std::to_string(layout.frameFrequency) + " Hz");
            return std::nullopt;
        }
        signal.line.samplesPerFrame = static_cast<int32_t>(perFrame);
        if (first) layout.framesPerRecord = signal.samplesPerRecord / signal.line.samplesPerFrame;
        if (layout.framesPerRecord * signal.line.samplesPerFrame != signal.samplesPerRecord) {
            refuse(inputPath, signalName(image, s) + ": its " + std::to_string(signal.samplesPerRecord) +
                                  " samples per data record do not fill the " +
                                  std::to_string(layout.framesPerRecord) + " frames of a data record evenly");
            return std::nullopt;
        }
        if (!describeScaling(inputPath, image, s, signal.line)) return std::nullopt;
        signal.blockOffset = layout.recordBytes;
        layout.recordBytes += signal.samplesPerRecord * static_cast<int64_t>(kSampleBytes);
        layout.frameBytes += signal.line.samplesPerFrame * static_cast<int64_t>(kSampleBytes);
        signal.line.fileName = name + ".dat";
        signal.line.format = 16;
        signal.line.writeUnits = true;
        signal.line.units =
            lineSafe(edfFieldText(image, EdfSignalSlot::of(s, EdfSignalSlot::physicalDimension)), true);
        // An omitted baseline is adcZero, unless the units bring a bracket
        // into the gain token, where the reader would take it for one.
        signal.line.writeBaseline = signal.line.baseline != signal.line.adcZero ||
                                    signal.line.units.find_first_of("()") != std::string::npos;
        signal.line.description = lineSafe(edfFieldText(image, EdfSignalSlot::of(s, EdfSignalSlot::label)), false);
    }
    if (layout.recordBytes > kMaxRecordBytes) {
        refuse(inputPath, "its data records of " + std::to_string(layout.recordBytes) +
                              " bytes are too large to be held in memory");
        return std::nullopt;
    }
    return layout;
}

// Reads one whole data record. The buffer grows with the data that arrives,
// so a header that declares huge records costs no more memory than the file
// holds. False when the file ends inside the record.
bool readRecord(std::FILE* input, int64_t bytes, std::vector<unsigned char>& record) {
    const uint64_t total = static_cast<uint64_t>(bytes);
    if (record.size() == total) return readBytes(record.data(), record.size(), input) == record.size();
    std::size_t have = 0;
    while (have < total) {
        uint64_t piece = std::min<uint64_t>(total - have, std::max(have, kFirstPiece));
        record.resize(have + static_cast<std::size_t>(piece));
        std::size_t got = readBytes(record.data() + have, static_cast<std::size_t>(piece), input);
        have += got;
        if (got < piece) return false;
    }
    return true;
}

// Copies one signal's block into its place in each frame: frames pieces of
// N bytes, read one after the other and written a frame apart.
template <std::size_t N>
void placeBlock(const unsigned char* block, unsigned char* out, std::size_t frames, std::size_t frameBytes) {
    for (std::size_t k = 0; k < frames; ++k, block += N, out += frameBytes) std::memcpy(out, block, N);
}

// Rearranges a data record's signal blocks into frames, one signal at a
// time. The usual one, two and four samples a frame are copied with copies
// of known size, which the compiler makes moves in place of a library call
// per sample group (a call costs far more than the move on some runtimes).
void interleave(const EdfRecordLayout& layout, const unsigned char* record, unsigned char* out) {
    // describeRecord keeps the record, and so every offset in it, within size_t.
    const std::size_t frames = static_cast<std::size_t>(layout.framesPerRecord);
    const std::size_t frameBytes = static_cast<std::size_t>(layout.frameBytes);
    std::size_t place = 0;  // the signal's offset within a frame
    for (const EdfSignalLayout& signal : layout.signals) {
        const unsigned char* block = record + static_cast<std::size_t>(signal.blockOffset);
        const std::size_t bytes = static_cast<std::size_t>(signal.line.samplesPerFrame) * kSampleBytes;
        switch (bytes) {
            case 2: placeBlock<2>(block, out + place, frames, frameBytes); break;
            case 4: placeBlock<4>(block, out + place, frames, frameBytes); break;
            case 8: placeBlock<8>(block, out + place, frames, frameBytes); break;
            default:
                for (std::size_t k = 0; k < frames; ++k) {
                    std::memcpy(out + place + k * frameBytes, block + k * bytes, bytes);
                }
        }
        place += bytes;
    }
}

// True at the end of the input; false, the reason set, on a read error.
bool readToTheEnd(const std::string& inputPath, std::FILE* input) {
    return std::ferror(input) == 0 || refuseErrno(inputPath, "cannot be read", errno);
}

// Data records of up to this size are converted in batches of about as
// many bytes: one stream call to read a batch and one to write it, rather
// than a pass through both streams' small buffers for every record.
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

// Counts the frames of one more data record; false, the reason set, when a
// header could no longer declare them.
bool countFrames(const std::string& inputPath, const EdfRecordLayout& layout, int64_t& frames) {
    if (frames > INT32_MAX - layout.framesPerRecord) {
        return refuse(inputPath, "holds more frames than a header can count (2147483647)");
    }
    frames += layout.framesPerRecord;
    return true;
}

// Writes frames that hold no sample: every sample the format-16 "no
// sample" value, -32768, which readers of the format know as such.
void writeGap(OutputFile& signal, const EdfRecordLayout& layout, int64_t frames) {
    const std::size_t frameBytes = static_cast<std::size_t>(layout.frameBytes);
    std::vector<unsigned char> gap(std::max<std::size_t>(kFirstPiece / frameBytes, 1) * frameBytes);
    for (std::size_t k = 0; k < gap.size(); k += kSampleBytes) {
        gap[k] = 0x00;
        gap[k + 1] = 0x80;
    }
    for (int64_t left = frames; left > 0 && signal.good();) {
        const int64_t piece = std::min<int64_t>(left, static_cast<int64_t>(gap.size() / frameBytes));
        signal.write(gap.data(), static_cast<std::size_t>(piece) * frameBytes);
        left -= piece;
    }
}

// Lays data records into frames one after the other: in EDF+ each at the
// frame of its time, after frames of no sample where its time leaves a gap.
// What it lays waits in a buffer until written.
class RecordPlacer {
public:
    RecordPlacer(const std::string& inputPath, const EdfRecordLayout& layout, EdfPlusTimeline* timeline,
                 OutputFile& signal, int64_t& frames)
        : inputPath_(inputPath), layout_(layout), timeline_(timeline), signal_(signal), frames_(frames) {}

    // False, the reason set, when the record cannot be placed.
    bool place(const unsigned char* record) {
        if (timeline_ != nullptr) {
            std::optional<int64_t> start = timeline_->readRecord(record, index_, frames_);
            if (!start) return false;
            if (*start > frames_) {
                flush();
                writeGap(signal_, layout_, *start - frames_);
                frames_ = *start;
            }
        }
        ++index_;
        if (!countFrames(inputPath_, layout_, frames_)) return false;
        // The buffer grows with the records that arrive, as the reading does.
        const std::size_t bytes = static_cast<std::size_t>(layout_.framesPerRecord * layout_.frameBytes);
        if (interleaved_.size() < pending_ + bytes) interleaved_.resize(pending_ + bytes);
        interleave(layout_, record, interleaved_.data() + pending_);
        pending_ += bytes;
        return true;
    }

    // Writes what waits; false once a write has failed.
    bool flush() {
        signal_.write(interleaved_.data(), pending_);
        pending_ = 0;
        return signal_.good();
    }

private:
    const std::string& inputPath_;
    const EdfRecordLayout& layout_;
    EdfPlusTimeline* timeline_;
    OutputFile& signal_;
    int64_t& frames_;
    int64_t index_ = 0;
    std::vector<unsigned char> interleaved_;
    std::size_t pending_ = 0;
};

// Converts every whole data record; a record that the file holds only in
// part is dropped. Counts the frames written. False, the reason set, on a
// read error, a failed write, an EDF+ record that cannot be placed, or more
// frames than a header can declare.
bool convertRecords(const std::string& inputPath, std::FILE* input, const EdfRecordLayout& layout,
                    EdfPlusTimeline* timeline, ConversionOutput& files, int64_t& frames) {
    RecordPlacer placer(inputPath, layout, timeline, files.signal(), frames);
    errno = 0;
    // describeRecord keeps the size within kMaxRecordBytes, which size_t holds.
    const std::size_t recordBytes = static_cast<std::size_t>(layout.recordBytes);
    std::vector<unsigned char> records;
    if (recordBytes > kBatchBytes) {
        while (readRecord(input, layout.recordBytes, records)) {
            if (!placer.place(records.data())) return false;
            if (!placer.flush()) return files.signalWritten();
        }
        return readToTheEnd(inputPath, input);
    }
    records.resize(kBatchBytes / recordBytes * recordBytes);
    for (;;) {
        std::size_t got = readBytes(records.data(), records.size(), input);
        std::size_t whole = got / recordBytes;
        for (std::size_t r = 0; r < whole; ++r) {
            if (!placer.place(records.data() + r * recordBytes)) return false;
        }
        if (!placer.flush()) return files.signalWritten();
        if (got < records.size()) return readToTheEnd(inputPath, input);
    }
}

std::string headerText(const EdfRecordLayout& layout, const std::string& name, int64_t frames) {
    std::string text =
        recordLine(name, static_cast<int32_t>(layout.signals.size()), layout.frameFrequency, frames);
    for (const EdfSignalLayout& signal : layout.signals) text += signalLine(signal.line);
    return text;
}

}  // namespace

bool convertEdf(const std::string& inputPath, const std::string& outputDirectory) {
    const std::string name = recordNameOf(inputPath, ".edf");
    if (name.empty()) return false;
    InputStream input(openInput(inputPath, "rb"));
    if (!input) return false;
    std::string problem;
    errno = 0;
    std::optional<EdfHeaderImage> image = readEdfHeader(input.get(), &problem);
    if (!image) {
        if (std::ferror(input.get())) return refuseErrno(inputPath, "cannot be read", errno);
        return refuse(inputPath, problem);
    }
    std::optional<EdfRecordLayout> layout = describeRecord(inputPath, *image, name);
    if (!layout) return false;

    ConversionOutput files(outputDirectory, name, OnHeaderFailure::keepSignalIfNotCreated);
    if (!files.outputsAreNotTheInput(inputPath)) return false;
    // EDF+ annotations become the record's annotation file.
    std::optional<EdfPlusTimeline> timeline;
    const std::string annotationPath = pathInDirectory(outputDirectory, name, ".atr");
    if (layout->edfPlus) {
        if (isSameFile(annotationPath, inputPath)) {
            return refuse(annotationPath, "is the input file; writing it would destroy it");
        }
        const double duration = edfFieldReal(*image, EdfFixedPart::dataRecordDuration);
        if (!(duration <= kMaxRecordSeconds)) {
            return refuse(inputPath, "the data record duration '" +
                                         edfFieldText(*image, EdfFixedPart::dataRecordDuration) + "' is too long");
        }
        timeline.emplace(inputPath, layout->annotationBlocks, layout->framesPerRecord,
                         std::max<int64_t>(std::llround(duration * 1e9), 1),
                         edfFieldInteger(*image, EdfFixedPart::dataRecordCount));
    }
    // Both files are created before any data is read; a header that cannot
    // be created leaves the empty signal file, as it always has.
    if (!files.createSignal() || !files.createHeader()) return false;
    // The header text follows the data: it declares the frames actually written.
    int64_t frames = 0;
    if (!convertRecords(inputPath, input.get(), *layout, timeline ? &*timeline : nullptr, files, frames)) {
        return false;
    }
    // Written before the record is completed, so that a failure leaves none
    // of the three; an EDF+ file without annotations leaves no annotation file.
    std::optional<OutputFile> annotations;
    if (timeline) {
        const std::vector<AnnotationEntry> entries = timeline->annotations();
        if (!entries.empty()) {
            errno = 0;
            annotations.emplace(annotationPath, "wb");
            if (!annotations->isOpen()) return refuseErrno(annotationPath, "cannot be created", errno);
            const std::vector<unsigned char> bytes = encodeAnnotations(entries);
            annotations->write(bytes.data(), bytes.size());
            if (!annotations->finish()) return refuseErrno(annotationPath, "cannot be written", errno);
        }
    }
    if (!files.complete(headerText(*layout, name, frames))) return false;
    if (annotations) annotations->keep();
    return true;
}

}  // namespace tavo
