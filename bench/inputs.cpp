/*
 * Makes the benchmarks' input files: synthetic signals with seeded noise, encoded into a signal
 * file with a text header beside it, and a stream of 16-bit annotation words. They all go into one
 * shared directory, created on first use. The gains and baselines chosen for a record are kept in
 * its returned description, and the header text is made from that same description, so both scale
 * samples alike. The stress inputs are built once per process and handed out by reference.
 */
#include "inputs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace tavo::bench {
namespace {

// A small deterministic generator, so that every run reads the same bytes.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    int32_t next(int32_t span) {
        state_ = state_ * 1664525u + 1013904223u;
        // The low eight bits are dropped because in a generator that wraps at a power of two they
        // repeat after short periods. A span of 25 takes the remainder modulo 51, giving -25 to
        // 25.
        return static_cast<int32_t>((state_ >> 8) % static_cast<uint32_t>(2 * span + 1)) - span;
    }

private:
    uint32_t state_;
};

// One beat a second: a narrow spike over a slow wave, in ADC units.
int32_t waveAt(int64_t frame, int32_t frequency, int32_t signal) {
    int64_t phase = frame % frequency;
    double t = static_cast<double>(phase) / frequency;
    double slow = 60.0 * std::sin(2.0 * kPi * (t + 0.1 * signal));
    // Half a sine over the first thirtieth of the beat: at 360 Hz it covers frames 0 to 11 and
    // peaks at 900 on frame 6.
    double spike = phase < frequency / 30 ? 900.0 * std::sin(kPi * 30.0 * t) : 0.0;
    return static_cast<int32_t>(slow + spike) / (signal % 3 + 1);
}

// The header of a record of that shape, its samples left out.
test::RecordDef headerOf(const std::string& name, const RecordShape& shape, const RecordFiles& files) {
    test::RecordDef record{name, shape.frequency, shape.format, {}, shape.frames};
    for (int32_t i = 0; i < shape.signals; ++i) {
        char fields[96];
        // Signal 1, for example, gives "225(-28)/mV 12 0 0 0 0 lead1".
        std::snprintf(fields, sizeof fields, "%g(%d)/mV 12 0 0 0 0 lead%d", files.gains[i], files.baselines[i], i);
        record.signals.push_back({{}, fields});
    }
    return record;
}

}  // namespace

const test::TempDir& inputDirectory() {
    // Read on the first call and kept, so a later change of the variable has no effect.
    static const char* base = std::getenv("TAVO_BENCH_DIR");
    static test::TempDir directory = base != nullptr && *base != '\0' ? test::TempDir(base) : test::TempDir();
    return directory;
}

RecordFiles writeRecord(const std::string& name, const RecordShape& shape, uint32_t seed) {
    RecordFiles files;
    files.shape = shape;
    files.directory = inputDirectory().str();
    files.headerPath = inputDirectory().file(name + ".hea");
    files.signalPath = inputDirectory().file(name + ".dat");
    for (int32_t i = 0; i < shape.signals; ++i) {
        files.gains.push_back(200.0 + 25.0 * i);
        files.baselines.push_back(i % 2 == 0 ? 0 : 12 * i - 40);
    }
    // Written a megabyte at a time: a week-long record does not fit in
    // the memory of a 32-bit process.
    std::FILE* out = std::fopen(files.signalPath.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + files.signalPath);
    auto flush = [&](test::Bytes& bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            std::fclose(out);
            throw std::runtime_error("cannot write " + files.signalPath);
        }
        bytes.clear();
    };
    Noise noise(seed);
    test::Bytes data;
    // Samples are encoded a frame or two at a time: a whole day of them
    // would not be held as integers first.
    test::Samples pending;
    for (int64_t k = 0; k < shape.frames; ++k) {
        for (int32_t i = 0; i < shape.signals; ++i) {
            // One generator serves all signals, so the order of these loops is part of what fixes
            // the bytes. The seed also shifts the wave: seed 3 starts it 21 frames in.
            pending.push_back(files.baselines[i] + waveAt(k + 7 * seed, shape.frequency, i) + noise.next(25));
        }
        // Format 212 packs two samples into three bytes, so encoding waits for an even count and
        // no pair is split. With three signals that is every second frame, six samples at a time.
        if (pending.size() % 2 == 0) {
            test::appendSamples(data, shape.format, pending);
            pending.clear();
        }
        if (data.size() >= (1u << 20)) flush(data);
    }
    test::appendSamples(data, shape.format, pending);
    flush(data);
    // Buffered bytes may reach the disk as late as the close, so a write error can first show
    // here.
    if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + files.signalPath);
    test::writeText(files.headerPath, test::headerTextOf(headerOf(name, shape, files)));
    return files;
}

std::string writeAnnotations(const std::string& name, int32_t count) {
    test::Bytes data;
    // The code takes the upper six bits and the value the lower ten, so a value above 1023 would
    // spill into the code. Code 1 with value 360 gives 1384.
    auto word = [&data](uint32_t code, uint32_t value) { test::put16(data, static_cast<int32_t>(code << 10 | value)); };
    const uint32_t beatCodes[] = {1, 1, 1, 5, 1, 8, 1, 1, 12, 1};
    Noise noise(7);
    for (int32_t n = 0; n < count; ++n) {
        // The step from the previous annotation is 240 to 480 frames, which fits ten bits. The
        // modifier words below must come after this word: decodeAnnotations applies them to the
        // record already begun.
        word(beatCodes[n % 10], static_cast<uint32_t>(360 + noise.next(120)));
        if (n % 10 == 3) word(60, static_cast<uint32_t>(n % 1000));  // number
        if (n % 7 == 2) word(61, static_cast<uint32_t>(n % 5));      // subtype
        // The decoder carries the channel forward, so one word sets it for 25 annotations: 0 from
        // n = 0, 1 from n = 25, 0 again from n = 50.
        if (n % 25 == 0) word(62, static_cast<uint32_t>(n / 25 % 2)); // channel
        if (n % 50 == 17) {                                           // text, odd length padded
            const char text[] = "(VT";
            word(63, 3);
            data.insert(data.end(), text, text + 3);
            data.push_back(0);
        }
        if (n % 200 == 199) {                                         // a skip of 100000 frames
            word(59, 0);
            // The high 16-bit half comes first, each half low byte first: 0x0001 then 0x86A0.
            const unsigned char skip[] = {0x01, 0x00, 0xA0, 0x86};
            data.insert(data.end(), skip, skip + 4);
        }
    }
    // A zero word ends the decoder's loop.
    word(0, 0);
    std::string path = inputDirectory().file(name + ".atr");
    test::writeFile(path, data);
    return path;
}

const StressInputs& stressInputs() {
    static const StressInputs inputs = [] {
        StressInputs made;
        made.clean = writeRecord("day", {212, 2, 360, 24 * 3600 * 360}, 3);
        // The same seed as the day record makes these 21600 frames equal to its first minute.
        made.shortClean = writeRecord("minute", {212, 2, 360, 60 * 360}, 3);
        made.noise = writeRecord("noise", {212, 2, 360, 30 * 60 * 360}, 9);
        made.annotationPath = writeAnnotations("day", 24 * 3600);
        std::filesystem::copy_file(made.annotationPath, inputDirectory().file("minute.atr"));
        made.annotationBytes = fileBytes(made.annotationPath);
        return made;
    }();
    return inputs;
}

void EdfWaves::nextFrame(double* values) {
    const double t = static_cast<double>(frame_++) / 360.0;
    const double waves[3] = {std::sin(2 * kPi * 1.2 * t), 0.5 * std::sin(2 * kPi * 1.2 * t + 0.3),
                             2.0 * std::sin(2 * kPi * 0.25 * t)};
    // The table holds three waves, so signals_ must not exceed 3.
    for (int i = 0; i < signals_; ++i) values[i] = waves[i];
}

std::size_t fileBytes(const std::string& path) {
    uintmax_t size = std::filesystem::file_size(path);
    // Half the range of size_t is the limit: just under 2 GiB in a 32-bit process.
    if (size > std::numeric_limits<std::size_t>::max() / 2) throw std::runtime_error(path + " is too large to hold");
    return static_cast<std::size_t>(size);
}

// The caller sets the size of bytes beforehand, for instance from fileBytes. A shorter file
// throws; anything beyond that size is left unread.
void readWhole(const std::string& path, std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != bytes.size()) throw std::runtime_error("short read of " + path);
}

}  // namespace tavo::bench
