// Synthetic records: deterministic ECG and noise generators, and writers
// for the files the library reads (header, signal and annotation files) and
// the foreign files it converts (AHA text, EDF).
//
// Everything is a pure function of its seed: the same seed gives the same
// samples, bit for bit, on every run. The generators use their own random
// number generator and distributions, so no standard-library choice can
// change what they make.
#ifndef TAVO_SYNTH_SYNTH_H
#define TAVO_SYNTH_SYNTH_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavo::synth {

class OutputFile;

// xoshiro256** seeded through splitmix64, with Box-Muller normals.
class Random {
public:
    explicit Random(uint64_t seed);
    uint64_t next();
    double uniform();                             // [0, 1)
    double uniform(double low, double high);      // [low, high)
    double normal();                              // mean 0, deviation 1
    double normal(double mean, double deviation);

private:
    uint64_t state_[4];
    double spare_ = 0;
    bool hasSpare_ = false;
};

// A stream of frames in physical units (millivolts), one value per signal.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int signalCount() const = 0;
    virtual void nextFrame(double* values) = 0;
};

// ---- Clean ECG ---------------------------------------------------------

enum class BeatKind { Normal, Ventricular };

struct Beat {
    int64_t frame;  // R peak
    BeatKind kind;
};

struct EcgOptions {
    uint64_t seed = 1;
    int frequency = 360;              // frames per second
    double heartRate = 72;            // mean beats per minute
    double rateVariability = 0.03;    // beat-to-beat deviation of RR, as a fraction
    double ventricularFraction = 0.04; // share of beats that are ventricular premature beats
};

// Two leads, each beat a sum of Gaussian P, Q, R, S and T waves. RR intervals
// follow a respiratory rhythm plus beat-to-beat jitter; wave amplitudes vary
// from beat to beat. A ventricular premature beat comes early, has no P wave,
// a wide QRS and an opposed T wave, and is followed by a compensatory pause.
// The beat schedule for `frames` frames is fixed at construction.
class EcgGenerator : public FrameSource {
public:
    EcgGenerator(const EcgOptions& options, int64_t frames);
    int signalCount() const override { return 2; }
    void nextFrame(double* values) override;
    // Every beat whose R peak lies within the frames, in time order.
    const std::vector<Beat>& beats() const { return beats_; }

    struct Wave {
        double amplitude;  // mV
        double center;     // seconds from the R peak
        double width;      // seconds (Gaussian deviation)
    };
    // The P, Q, R, S and T waves of one beat in each lead.
    struct Shape {
        Wave waves[2][5];
    };

private:
    std::vector<Beat> beats_;
    std::vector<Shape> shapes_;  // one per beat
    int frequency_;
    int64_t frame_ = 0;
    std::size_t firstActive_ = 0;
};

// ---- Noise -------------------------------------------------------------

enum class NoiseKind { BaselineWander, MuscleArtefact, ElectrodeMotion };

// A two-signal noise source of the given kind, in millivolts:
//  - baseline wander: slow drift below 0.5 Hz (respiration, electrode drift);
//  - muscle artefact: broadband noise from 5 Hz up, in bursts that wax and wane;
//  - electrode motion: low-frequency drift with sudden steps that decay, the
//    shape of a disturbed electrode contact; it overlaps the ECG's own band.
std::unique_ptr<FrameSource> makeNoise(NoiseKind kind, uint64_t seed, int frequency);
const char* noiseKindName(NoiseKind kind);  // "baseline wander", ...

// ---- Records -----------------------------------------------------------

struct SignalLayout {
    std::string description;
    double gain = 200;       // ADC units per mV
    int baseline = 0;        // ADC value of 0 mV
    std::string units = "mV";
    int adcResolution = 12;
    int adcZero = 0;
};

struct RecordLayout {
    std::string name;        // record name, also the stem of its files
    int format = 212;        // 212 or 16
    int frequency = 360;
    std::vector<SignalLayout> signals;
    std::string baseTime;    // optional
    std::string baseDate;    // optional, written only with baseTime
};

// The ADC value that a physical value is stored as: rounded to nearest and
// held within the format's range (12 or 16 bits, two's complement).
int32_t toAdc(double physical, const SignalLayout& signal, int format);

// What a written record holds: its file paths and first value and 16-bit
// checksum of every signal (both also written into the header file).
struct WrittenRecord {
    std::string headerPath;
    std::string signalPath;
    std::vector<int32_t> initialValues;
    std::vector<int32_t> checksums;
};

// Writes NAME.dat and then NAME.hea in directory, frames frames from
// source (which must have as many signals as the layout). Throws
// std::runtime_error naming the file when a file cannot be written.
WrittenRecord writeRecord(const std::string& directory, const RecordLayout& layout,
                          FrameSource& source, int64_t frames);

// ---- Annotations -------------------------------------------------------

constexpr uint8_t kNormalBeatCode = 1;
constexpr uint8_t kVentricularBeatCode = 5;
constexpr uint8_t kNoteCode = 22;  // a note: no beat, its text in aux

struct Annotation {
    int64_t frame = 0;
    uint8_t code = 0;        // 1 to 58
    int subtype = 0;         // 0 to 1023
    int channel = 0;         // 0 to 1023, carried into later annotations
    int number = 0;          // 0 to 1023, carried into later annotations
    std::string aux;         // at most 255 bytes
};

std::vector<Annotation> beatAnnotations(const std::vector<Beat>& beats);

// Writes an annotation file: one word per annotation (code and time
// increment), a time skip before any increment beyond 10 bits, modifier
// words for subtype, text and for channel and number where they change,
// and the end word. Annotations must be in time order.
void writeAnnotations(const std::string& path, const std::vector<Annotation>& annotations);

// ---- Foreign files -----------------------------------------------------

// Writes an AHA text file: one line per frame of a two-signal source,
// "a,b,"L"" with the samples as integers (physical value times gain,
// rounded, held within -2048..2047) and the label of the beat whose R
// peak falls on that frame ('N' normal, 'V' ventricular) or '-' elsewhere.
void writeAhaText(const std::string& path, FrameSource& source, int64_t frames,
                  const std::vector<Beat>& beats, double gain = 400);

struct EdfSignal {
    std::string label;
    std::string dimension = "mV";
    double physicalMinimum = -10;
    double physicalMaximum = 10;
    int digitalMinimum = -32768;
    int digitalMaximum = 32767;
    int samplesPerRecord = 360;
    std::string transducer;
    std::string prefiltering;
};

struct EdfLayout {
    std::string patient = "X X X X";
    std::string recording = "Startdate X X X X";
    std::string startDate = "01.01.00";
    std::string startTime = "00.00.00";
    double recordDuration = 1;   // seconds
    int64_t recordCount = -1;    // written as is; -1 means unknown
    std::vector<EdfSignal> signals;
};

// The digital value of a physical one by the signal's linear scaling,
// rounded and held within the digital range.
int16_t edfDigital(double physical, const EdfSignal& signal);

// Writes an EDF file record by record: the header at construction, then
// one data record per call, each holding every signal's samplesPerRecord
// samples. Throws std::runtime_error naming the file on a write failure.
class EdfWriter {
public:
    EdfWriter(const std::string& path, const EdfLayout& layout);
    ~EdfWriter();
    EdfWriter(const EdfWriter&) = delete;
    EdfWriter& operator=(const EdfWriter&) = delete;
    void writeRecord(const std::vector<std::vector<int16_t>>& blocks);
    void close();

private:
    EdfLayout layout_;
    std::unique_ptr<OutputFile> out_;
};

// Writes an EDF file of recordCount data records whose signals are the
// source's signals, each sampled samplesPerRecord times per data record
// (the source is read once per sample of the fastest signal; a slower
// signal takes every n-th value). The layout's recordCount is ignored.
void writeEdf(const std::string& path, const EdfLayout& layout, FrameSource& source,
              int64_t recordCount);

}  // namespace tavo::synth

#endif
