/*
 * tavo: physiological signal records (header, signal and annotation files).
 *
 * This header is the library's whole boundary. It is plain C, usable from C
 * (C89 to C17) and C++ (C++98 on). Every function uses the C calling convention; byte results are 1
 * for success and 0 for failure unless stated otherwise.
 *
 * The records below cross the boundary by pointer, so their layout is fixed:
 * 4-byte packing, the two stream slots are 8-byte integers on every target.
 * The checks at the end of the file hold on 32-bit and 64-bit builds alike.
 */
#ifndef TAVO_H
#define TAVO_H

#include <stddef.h>
#include <stdint.h>

/* The version of this header (the build checks it against the library's own
   version); TAVOVersion tells the version of the library that was loaded. */
#define TAVO_VERSION_MAJOR 1
#define TAVO_VERSION_MINOR 1
#define TAVO_VERSION_PATCH 0
#define TAVO_VERSION_STRING "1.1.0"

#if defined(_WIN32)
#define TAVO_CALL __cdecl
#if defined(TAVO_BUILDING)
#define TAVO_API __declspec(dllexport)
#elif defined(TAVO_STATIC)
#define TAVO_API
#else
#define TAVO_API __declspec(dllimport)
#endif
#else
#define TAVO_CALL
#if defined(TAVO_BUILDING)
#define TAVO_API __attribute__((visibility("default")))
#else
#define TAVO_API
#endif
#endif

/* No function lets an exception out; C++ callers are told so where the
   compiler has noexcept: C++11 on, and Visual C++ 2015 on, whose __cplusplus
   stays 199711L unless /Zc:__cplusplus is given. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1900))
#define TAVO_NOEXCEPT noexcept
#else
#define TAVO_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 4)

/* One signal line of a header file. */
typedef struct SignalSpec {
    char fileName[256];      /* signal file, relative to the record's directory */
    int32_t format;          /* storage format: 16 and 212 can be read */
    int32_t samplesPerFrame; /* at least 1 */
    int32_t skew;            /* in frames; stored for the host only */
    int32_t byteOffset;      /* stored for the host only */
    double gain;             /* ADC units per physical unit, never 0 */
    int32_t baseline;        /* ADC value of physical zero */
    char units;              /* first character of the units text, or 0 */
    int32_t adcResolution;   /* bits */
    int32_t adcZero;
    int32_t initialValue;
    int32_t checksum;
    int32_t blockSize;
    char description[16];
} SignalSpec;

/* A record header as read from its header file, with the record's open files. */
typedef struct RecordHeader {
    char recordName[256];
    int32_t reserved0;
    int32_t signalCount;     /* 0 to 36 */
    int32_t frequency;       /* frames per second */
    int32_t reserved1;
    int32_t reserved2;
    int32_t sampleCount;     /* length in frames */
    char baseTime[16];
    char baseDate[16];
    int64_t signalFile;      /* open signal file stream, 0 when none */
    uint16_t pendingSample;  /* format-212 reading state */
    uint8_t hasPendingSample;
    int64_t annotationFile;  /* open annotation file stream, 0 when none */
    uint8_t reserved3[12];
    SignalSpec signals[36];
} RecordHeader;

#pragma pack(pop)

/* One decoded annotation. */
typedef struct AnnotationRecord {
    int32_t time;            /* frame number */
    uint8_t code;
    int16_t subtype;
    int16_t channel;
    int16_t number;
    char aux[32];            /* NUL-terminated, at most 31 characters */
} AnnotationRecord;

/* ---- Version and failure reasons (1.1) ------------------------------- */

/* The loaded library's version, "MAJOR.MINOR.PATCH" ("1.1.0"). */
TAVO_API const char* TAVO_CALL TAVOVersion(void) TAVO_NOEXCEPT;
/* Why the calling thread's last call of any export failed, naming the file
   and the problem ("clean.atr: cannot be opened: Permission denied"); empty
   after a call that succeeded. Owned by the library, valid until the
   thread's next call into it. Never null. */
TAVO_API const char* TAVO_CALL TAVOLastError(void) TAVO_NOEXCEPT;

/* ---- Header files ---------------------------------------------------- */

/* Reads a header file (path used as given). Null on failure. */
TAVO_API RecordHeader* TAVO_CALL TAVOReadHeader(const char* path) TAVO_NOEXCEPT;
/* Closes the header's open files and frees it. Null is accepted. */
TAVO_API void TAVO_CALL TAVOFreeHeader(RecordHeader* header) TAVO_NOEXCEPT;

/* ---- Signal files ---------------------------------------------------- */

/* Opens the signal file named by signal 0, in the given directory. */
TAVO_API uint8_t TAVO_CALL TAVOLoadSignal(const char* directory, RecordHeader* header) TAVO_NOEXCEPT;
/* Reads up to `frames` frames of physical values into values
   (frames x signalCount doubles). Returns the whole frames read. */
TAVO_API int32_t TAVO_CALL TAVONextSample(RecordHeader* header, double* values, int32_t frames) TAVO_NOEXCEPT;
/* Positions the signal file at a whole second; past the end goes to the start. */
TAVO_API uint8_t TAVO_CALL TAVOSeek(RecordHeader* header, int32_t seconds) TAVO_NOEXCEPT;

/* ---- Annotation files ------------------------------------------------ */

/* Opens an annotation file (path used as given) and makes it the
   process-wide annotation stream. */
TAVO_API uint8_t TAVO_CALL TAVOLoadAnnotation(const char* path, RecordHeader* header) TAVO_NOEXCEPT;
/* Delivers the next annotation of the process-wide stream. */
TAVO_API uint8_t TAVO_CALL TAVONextAnnotation(RecordHeader* header, AnnotationRecord* record) TAVO_NOEXCEPT;
/* Rewinds the header's annotation stream to its first annotation. */
TAVO_API void TAVO_CALL TAVOAnnotationSeekBegin(RecordHeader* header) TAVO_NOEXCEPT;

/* ---- Amplitude measurement ------------------------------------------- */

/* One amplitude per signal of the host's record (signal file open), in raw
   ADC units: a trimmed mean of peak-to-peak values at up to 300 annotated
   beats when the annotation file is open, of 300 RMS windows otherwise.
   Writes the signal count to count (when not null). Null, with a count of
   0, on failure. The header stays open; its files are moved. */
TAVO_API double* TAVO_CALL TAVOSignalAmplitude(RecordHeader* header, int32_t* count) TAVO_NOEXCEPT;
/* The same for the record at path (any extension, or none); the record is
   opened and released within the call. */
TAVO_API double* TAVO_CALL TAVOSignalAmplitudeEx(const char* path, int32_t* count) TAVO_NOEXCEPT;
/* Releases an array returned by the two functions above. Null is accepted. */
TAVO_API void TAVO_CALL TAVOMemFree(void* memory) TAVO_NOEXCEPT;

/* ---- Amplitude report (1.1) ----------------------------------------- */

#define TAVO_METHOD_BEATS 1 /* peak-to-peak at annotated beats */
#define TAVO_METHOD_RMS 2   /* RMS of windows of 360 frames */

#pragma pack(push, 4)

/* How one signal's amplitude was measured. Of the 300 slots, `measured`
   hold a measurement; the others count as 0 in the trimmed mean. */
typedef struct TAVOSignalMeasure {
    double amplitude;   /* raw ADC units, as TAVOSignalAmplitude gives it */
    int32_t method;     /* TAVO_METHOD_* */
    int32_t slots;      /* 300 */
    int32_t measured;   /* beats measured, or RMS windows */
    int32_t passedOver; /* beats of a measured code whose window lies outside
                           the record (before frame 0 or past its declared
                           length); 0 for RMS */
} TAVOSignalMeasure;

/* One measurement of a record. */
typedef struct TAVOAmplitudeReport {
    int32_t signalCount; /* entries of signals in use */
    int32_t method;      /* TAVO_METHOD_* */
    int32_t annotations; /* annotations the beat walk read (it stops after the
                            300th beat measured); 0 for RMS */
    int32_t otherCodes;  /* of those, annotations of codes that are not measured */
    TAVOSignalMeasure signals[36];
} TAVOAmplitudeReport;

#pragma pack(pop)

/* Measures the host's open record as TAVOSignalAmplitude does, into
   report. 1 / 0 (report zeroed; TAVOLastError tells why). The header's
   annotation file is walked through a position of the call's own: the
   process-wide annotation stream is not moved, but the file is; rewind it
   before walking it again. */
TAVO_API uint8_t TAVO_CALL TAVOMeasureAmplitudes(RecordHeader* header, TAVOAmplitudeReport* report) TAVO_NOEXCEPT;
/* The same for the record at path, as TAVOSignalAmplitudeEx opens it. */
TAVO_API uint8_t TAVO_CALL TAVOMeasureAmplitudesEx(const char* path, TAVOAmplitudeReport* report) TAVO_NOEXCEPT;

/* ---- Noise stress test ----------------------------------------------- */

/* Adds noise records to a clean record, each scaled to its signal-to-noise
   ratio (dB) and switched off for the first 300 seconds, then on and off
   every 120 seconds, and writes the result as the record outputPath.hea /
   outputPath.dat (format 212 when every clean signal is in format 212,
   format 16 otherwise). Strings are copied; null counts as empty. */

/* Sets the clean record, a single noise record and the output, and runs.
   Opposite polarity: 1 when the run failed (an empty or null noisePath
   included), 0 when it succeeded or had nothing to run (an empty or null
   cleanPath or outputPath). */
TAVO_API uint8_t TAVO_CALL TAVONoiseTest(const char* cleanPath, const char* noisePath,
                                         const char* outputPath, int32_t snr) TAVO_NOEXCEPT;
/* Sets the clean record of later runs. */
TAVO_API void TAVO_CALL TAVONoiseTestExSetSignal(const char* cleanPath) TAVO_NOEXCEPT;
/* Appends a noise record with its ratio to the list of later runs. */
TAVO_API void TAVO_CALL TAVONoiseTestExAddNoise(const char* noisePath, double snr) TAVO_NOEXCEPT;
/* Empties the list of noise records. */
TAVO_API void TAVO_CALL TAVONoiseTestExResetNoise(void) TAVO_NOEXCEPT;
/* Sets the output record and runs with the current configuration: 1 when
   the run succeeded or had nothing to run, 0 when it failed. */
TAVO_API uint8_t TAVO_CALL TAVONoiseTestExOutput(const char* outputPath) TAVO_NOEXCEPT;

/* ---- Stress test as one call (1.1) ----------------------------------- */

#pragma pack(push, 4)

/* One noise record of a request and its signal-to-noise ratio in dB. */
typedef struct TAVONoiseInput {
    const char* path; /* as for TAVONoiseTestExAddNoise */
    double snr;
} TAVONoiseInput;

/* A whole stress test. The library copies nothing it needs past the call. */
typedef struct TAVOStressRequest {
    const char* cleanPath;
    const char* outputPath;
    const TAVONoiseInput* noises; /* noiseCount entries, mixed in this order */
    int32_t noiseCount;           /* at least 1 */
} TAVOStressRequest;

/* Output frames [start, end) written with the noise off or on. */
typedef struct TAVOStressSegment {
    int32_t start;
    int32_t end;
    int32_t noiseOn; /* 0 or 1 */
} TAVOStressSegment;

/* What the run made of one noise record. */
typedef struct TAVONoiseReport {
    TAVOAmplitudeReport amplitudes; /* the noise record's (RMS windows) */
    double scale[36];               /* per clean signal: the factor while on */
    int32_t signalCount;            /* the noise record's; clean signal i takes its signal i mod signalCount */
    int32_t frequency;              /* the noise record's, as declared (not looked at by the mixing) */
    int32_t frames;                 /* the noise record's declared length */
    int32_t restarts;               /* times it started again from its first frame */
} TAVONoiseReport;

/* What a run did, as far as it got. */
typedef struct TAVOStressReport {
    int32_t result;      /* 0 done; -1 the request is incomplete; -4 an input cannot be
                            opened or used; -8 an output cannot be created or written */
    int32_t frequency;   /* of the output, the clean record's */
    int32_t framesWritten;
    int32_t outputFormat; /* 212, or 16 when a clean signal is not in format 212 */
    char error[512];     /* why it failed ("" when done): TAVOLastError's text, cut */
    TAVOAmplitudeReport clean; /* the clean record's measurement */
    int32_t clipped[36]; /* per signal: output samples at the format's limits
                            (+-2047 in format 212, +-32767 in format 16) */
    int32_t noiseCount;
    int32_t segmentCount;
    TAVONoiseReport* noises;     /* noiseCount entries (those opened), or null */
    TAVOStressSegment* segments; /* segmentCount entries, or null */
} TAVOStressReport;

#pragma pack(pop)

/* Runs one stress test, with no process-wide state: separate outputs may
   run at once in threads. Returns a report to free with
   TAVOFreeStressReport, whether the run succeeded or not (see `result`);
   null only when the request is null or memory runs out (TAVOLastError
   tells which). */
TAVO_API TAVOStressReport* TAVO_CALL TAVORunStressTest(const TAVOStressRequest* request) TAVO_NOEXCEPT;
/* Releases a report. Null is accepted. */
TAVO_API void TAVO_CALL TAVOFreeStressReport(TAVOStressReport* report) TAVO_NOEXCEPT;

/* ---- Conversion ------------------------------------------------------ */

/* Converts an AHA text file (path ending in ".txt") into a record in
   outputDirectory: a format-212 signal file and a header file, named by the
   input's record name. 0 when the input is not converted whole. */
TAVO_API uint8_t TAVO_CALL TAVOConvertAHA(const char* inputPath, const char* outputDirectory) TAVO_NOEXCEPT;
/* Converts an EDF file (path ending in ".edf") into a record in
   outputDirectory: one format-16 signal file with every signal, and a
   header file. 0 when the header is refused or a file cannot be written. */
TAVO_API uint8_t TAVO_CALL TAVOConvertEDF(const char* inputPath, const char* outputDirectory) TAVO_NOEXCEPT;

/* ---- Wide-character paths (1.1) -------------------------------------- */

/* A UTF-16 code unit: wchar_t on Windows, a 16-bit integer elsewhere (what
   a .NET host's CharSet.Unicode strings hold on every platform). */
#if defined(_WIN32)
typedef wchar_t TAVOChar16;
#else
typedef uint16_t TAVOChar16;
#endif

/* The W variant of each function that takes paths: the same function, with
   its paths as NUL-terminated UTF-16, so that on Windows a path outside the
   ANSI code page (which the narrow functions take) can be reached. A path
   with an unpaired surrogate is refused with the function's failure result
   (the W setters of the stress test keep it with U+FFFD in the surrogate's
   place, so that the run fails) and TAVOLastError says so. The stress test
   keeps its paths as given: set and run them through one family. */
TAVO_API RecordHeader* TAVO_CALL TAVOReadHeaderW(const TAVOChar16* path) TAVO_NOEXCEPT;
TAVO_API uint8_t TAVO_CALL TAVOLoadSignalW(const TAVOChar16* directory, RecordHeader* header) TAVO_NOEXCEPT;
TAVO_API uint8_t TAVO_CALL TAVOLoadAnnotationW(const TAVOChar16* path, RecordHeader* header) TAVO_NOEXCEPT;
TAVO_API double* TAVO_CALL TAVOSignalAmplitudeExW(const TAVOChar16* path, int32_t* count) TAVO_NOEXCEPT;
TAVO_API uint8_t TAVO_CALL TAVONoiseTestW(const TAVOChar16* cleanPath, const TAVOChar16* noisePath,
                                          const TAVOChar16* outputPath, int32_t snr) TAVO_NOEXCEPT;
TAVO_API void TAVO_CALL TAVONoiseTestExSetSignalW(const TAVOChar16* cleanPath) TAVO_NOEXCEPT;
TAVO_API void TAVO_CALL TAVONoiseTestExAddNoiseW(const TAVOChar16* noisePath, double snr) TAVO_NOEXCEPT;
TAVO_API uint8_t TAVO_CALL TAVONoiseTestExOutputW(const TAVOChar16* outputPath) TAVO_NOEXCEPT;
TAVO_API uint8_t TAVO_CALL TAVOConvertAHAW(const TAVOChar16* inputPath,
                                           const TAVOChar16* outputDirectory) TAVO_NOEXCEPT;
TAVO_API uint8_t TAVO_CALL TAVOConvertEDFW(const TAVOChar16* inputPath,
                                           const TAVOChar16* outputDirectory) TAVO_NOEXCEPT;
TAVO_API uint8_t TAVO_CALL TAVOMeasureAmplitudesExW(const TAVOChar16* path,
                                                    TAVOAmplitudeReport* report) TAVO_NOEXCEPT;
/* The handle's type is declared with the functions that read it, below. */
TAVO_API struct TAVOAnnotations* TAVO_CALL TAVOOpenAnnotationsW(const TAVOChar16* path,
                                                                const RecordHeader* header) TAVO_NOEXCEPT;

#pragma pack(push, 4)

/* TAVONoiseInput and TAVOStressRequest with wide paths. */
typedef struct TAVONoiseInputW {
    const TAVOChar16* path;
    double snr;
} TAVONoiseInputW;
typedef struct TAVOStressRequestW {
    const TAVOChar16* cleanPath;
    const TAVOChar16* outputPath;
    const TAVONoiseInputW* noises; /* noiseCount entries, mixed in this order */
    int32_t noiseCount;
} TAVOStressRequestW;

#pragma pack(pop)

/* A request with a refused path runs nothing: its report's result is -4
   (-8 when the output path is the one refused) and its error the refusal. */
TAVO_API TAVOStressReport* TAVO_CALL TAVORunStressTestW(const TAVOStressRequestW* request) TAVO_NOEXCEPT;

/* ---- Reads of every sample (1.1) ------------------------------------ */

/* Reads up to `frames` frames from the current position, every sample of
   each: a signal of k samples a frame gives k values, signal after signal
   within the frame, so values holds frames x (sum of samplesPerFrame).
   ADC units as the file holds them. Returns the whole frames read (0 at the
   end), -1 on failure. */
TAVO_API int32_t TAVO_CALL TAVOReadSamples(RecordHeader* header, int32_t* values, int32_t frames) TAVO_NOEXCEPT;
/* The same in physical units, (ADC - baseline) / gain. */
TAVO_API int32_t TAVO_CALL TAVOReadPhysicalSamples(RecordHeader* header, double* values,
                                                   int32_t frames) TAVO_NOEXCEPT;
/* Positions the signal file at a frame, 0 to sampleCount (a record that
   declares no length: 0 to the frames the file holds). 1 / 0. */
TAVO_API uint8_t TAVO_CALL TAVOSeekFrame(RecordHeader* header, int32_t frame) TAVO_NOEXCEPT;
/* The frame the next read starts at, -1 on failure. */
TAVO_API int32_t TAVO_CALL TAVOTellFrame(RecordHeader* header) TAVO_NOEXCEPT;

/* ---- Annotation files by handle (1.1) -------------------------------- */

/* An annotation file opened into a handle of its own: any number may be
   open at once, each read by one thread at a time. The process-wide stream
   of TAVOLoadAnnotation is not touched. */
typedef struct TAVOAnnotations TAVOAnnotations;

/* Opens an annotation file (path used as given) at its first annotation.
   header is not read and may be null. Null on failure. */
TAVO_API TAVOAnnotations* TAVO_CALL TAVOOpenAnnotations(const char* path,
                                                        const RecordHeader* header) TAVO_NOEXCEPT;
/* Up to `count` next annotations into records; returns how many (0 at the
   end), -1 on failure. */
TAVO_API int32_t TAVO_CALL TAVOReadAnnotations(TAVOAnnotations* file, AnnotationRecord* records,
                                               int32_t count) TAVO_NOEXCEPT;
/* Back to the first annotation, as just opened. 1 / 0. */
TAVO_API uint8_t TAVO_CALL TAVORewindAnnotations(TAVOAnnotations* file) TAVO_NOEXCEPT;
/* Closes the file and frees the handle. Null is accepted. */
TAVO_API void TAVO_CALL TAVOCloseAnnotations(TAVOAnnotations* file) TAVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

/* ---- Layout checks --------------------------------------------------- */

/* The compiler's static assertion where it has one (C11, C++11, Visual C++
   2010 on); elsewhere (C89, C99, C++98) an array type of negative size,
   named by its line, stops the build when a check fails. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define TAVO_LAYOUT_CHECK(cond, msg) static_assert(cond, msg)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TAVO_LAYOUT_CHECK(cond, msg) _Static_assert(cond, msg)
#else
#define TAVO_LAYOUT_CHECK_JOIN(name, line) name##line
#define TAVO_LAYOUT_CHECK_NAME(line) TAVO_LAYOUT_CHECK_JOIN(tavo_layout_check_, line)
#define TAVO_LAYOUT_CHECK(cond, msg) typedef char TAVO_LAYOUT_CHECK_NAME(__LINE__)[(cond) ? 1 : -1]
#endif

TAVO_LAYOUT_CHECK(sizeof(SignalSpec) == 324, "SignalSpec is 324 bytes");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, fileName) == 0, "SignalSpec.fileName");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, format) == 256, "SignalSpec.format");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, samplesPerFrame) == 260, "SignalSpec.samplesPerFrame");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, skew) == 264, "SignalSpec.skew");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, byteOffset) == 268, "SignalSpec.byteOffset");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, gain) == 272, "SignalSpec.gain");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, baseline) == 280, "SignalSpec.baseline");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, units) == 284, "SignalSpec.units");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, adcResolution) == 288, "SignalSpec.adcResolution");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, adcZero) == 292, "SignalSpec.adcZero");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, initialValue) == 296, "SignalSpec.initialValue");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, checksum) == 300, "SignalSpec.checksum");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, blockSize) == 304, "SignalSpec.blockSize");
TAVO_LAYOUT_CHECK(offsetof(SignalSpec, description) == 308, "SignalSpec.description");

TAVO_LAYOUT_CHECK(sizeof(RecordHeader) == 12008, "RecordHeader is 12008 bytes");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, recordName) == 0, "RecordHeader.recordName");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, reserved0) == 256, "RecordHeader.reserved0");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, signalCount) == 260, "RecordHeader.signalCount");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, frequency) == 264, "RecordHeader.frequency");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, reserved1) == 268, "RecordHeader.reserved1");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, reserved2) == 272, "RecordHeader.reserved2");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, sampleCount) == 276, "RecordHeader.sampleCount");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, baseTime) == 280, "RecordHeader.baseTime");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, baseDate) == 296, "RecordHeader.baseDate");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, signalFile) == 312, "RecordHeader.signalFile");
TAVO_LAYOUT_CHECK(sizeof(((RecordHeader*)0)->signalFile) == 8, "RecordHeader.signalFile is 8 bytes");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, pendingSample) == 320, "RecordHeader.pendingSample");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, hasPendingSample) == 322, "RecordHeader.hasPendingSample");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, annotationFile) == 324, "RecordHeader.annotationFile");
TAVO_LAYOUT_CHECK(sizeof(((RecordHeader*)0)->annotationFile) == 8, "RecordHeader.annotationFile is 8 bytes");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, reserved3) == 332, "RecordHeader.reserved3");
TAVO_LAYOUT_CHECK(offsetof(RecordHeader, signals) == 344, "RecordHeader.signals");

TAVO_LAYOUT_CHECK(sizeof(AnnotationRecord) == 44, "AnnotationRecord is 44 bytes");
TAVO_LAYOUT_CHECK(offsetof(AnnotationRecord, time) == 0, "AnnotationRecord.time");
TAVO_LAYOUT_CHECK(offsetof(AnnotationRecord, code) == 4, "AnnotationRecord.code");
TAVO_LAYOUT_CHECK(offsetof(AnnotationRecord, subtype) == 6, "AnnotationRecord.subtype");
TAVO_LAYOUT_CHECK(offsetof(AnnotationRecord, channel) == 8, "AnnotationRecord.channel");
TAVO_LAYOUT_CHECK(offsetof(AnnotationRecord, number) == 10, "AnnotationRecord.number");
TAVO_LAYOUT_CHECK(offsetof(AnnotationRecord, aux) == 12, "AnnotationRecord.aux");

TAVO_LAYOUT_CHECK(sizeof(TAVOSignalMeasure) == 24, "TAVOSignalMeasure is 24 bytes");
TAVO_LAYOUT_CHECK(offsetof(TAVOSignalMeasure, amplitude) == 0, "TAVOSignalMeasure.amplitude");
TAVO_LAYOUT_CHECK(offsetof(TAVOSignalMeasure, method) == 8, "TAVOSignalMeasure.method");
TAVO_LAYOUT_CHECK(offsetof(TAVOSignalMeasure, slots) == 12, "TAVOSignalMeasure.slots");
TAVO_LAYOUT_CHECK(offsetof(TAVOSignalMeasure, measured) == 16, "TAVOSignalMeasure.measured");
TAVO_LAYOUT_CHECK(offsetof(TAVOSignalMeasure, passedOver) == 20, "TAVOSignalMeasure.passedOver");
TAVO_LAYOUT_CHECK(sizeof(TAVOAmplitudeReport) == 880, "TAVOAmplitudeReport is 880 bytes");
TAVO_LAYOUT_CHECK(offsetof(TAVOAmplitudeReport, signalCount) == 0, "TAVOAmplitudeReport.signalCount");
TAVO_LAYOUT_CHECK(offsetof(TAVOAmplitudeReport, method) == 4, "TAVOAmplitudeReport.method");
TAVO_LAYOUT_CHECK(offsetof(TAVOAmplitudeReport, annotations) == 8, "TAVOAmplitudeReport.annotations");
TAVO_LAYOUT_CHECK(offsetof(TAVOAmplitudeReport, otherCodes) == 12, "TAVOAmplitudeReport.otherCodes");
TAVO_LAYOUT_CHECK(offsetof(TAVOAmplitudeReport, signals) == 16, "TAVOAmplitudeReport.signals");

TAVO_LAYOUT_CHECK(offsetof(TAVONoiseInput, path) == 0, "TAVONoiseInput.path");
TAVO_LAYOUT_CHECK(offsetof(TAVONoiseInput, snr) == sizeof(void*), "TAVONoiseInput.snr");
TAVO_LAYOUT_CHECK(sizeof(TAVONoiseInput) == sizeof(void*) + 8, "TAVONoiseInput is a pointer and 8 bytes");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressRequest, cleanPath) == 0, "TAVOStressRequest.cleanPath");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressRequest, outputPath) == sizeof(void*), "TAVOStressRequest.outputPath");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressRequest, noises) == 2 * sizeof(void*), "TAVOStressRequest.noises");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressRequest, noiseCount) == 3 * sizeof(void*), "TAVOStressRequest.noiseCount");
TAVO_LAYOUT_CHECK(sizeof(TAVOStressRequest) == 3 * sizeof(void*) + 4, "TAVOStressRequest is 3 pointers and 4 bytes");
TAVO_LAYOUT_CHECK(offsetof(TAVONoiseInputW, path) == 0, "TAVONoiseInputW.path");
TAVO_LAYOUT_CHECK(offsetof(TAVONoiseInputW, snr) == sizeof(void*), "TAVONoiseInputW.snr");
TAVO_LAYOUT_CHECK(sizeof(TAVONoiseInputW) == sizeof(void*) + 8, "TAVONoiseInputW is a pointer and 8 bytes");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressRequestW, cleanPath) == 0, "TAVOStressRequestW.cleanPath");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressRequestW, outputPath) == sizeof(void*), "TAVOStressRequestW.outputPath");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressRequestW, noises) == 2 * sizeof(void*), "TAVOStressRequestW.noises");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressRequestW, noiseCount) == 3 * sizeof(void*), "TAVOStressRequestW.noiseCount");
TAVO_LAYOUT_CHECK(sizeof(TAVOStressRequestW) == 3 * sizeof(void*) + 4, "TAVOStressRequestW is 3 pointers and 4 bytes");
TAVO_LAYOUT_CHECK(sizeof(TAVOStressSegment) == 12, "TAVOStressSegment is 12 bytes");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressSegment, end) == 4, "TAVOStressSegment.end");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressSegment, noiseOn) == 8, "TAVOStressSegment.noiseOn");
TAVO_LAYOUT_CHECK(sizeof(TAVONoiseReport) == 1184, "TAVONoiseReport is 1184 bytes");
TAVO_LAYOUT_CHECK(offsetof(TAVONoiseReport, amplitudes) == 0, "TAVONoiseReport.amplitudes");
TAVO_LAYOUT_CHECK(offsetof(TAVONoiseReport, scale) == 880, "TAVONoiseReport.scale");
TAVO_LAYOUT_CHECK(offsetof(TAVONoiseReport, signalCount) == 1168, "TAVONoiseReport.signalCount");
TAVO_LAYOUT_CHECK(offsetof(TAVONoiseReport, frequency) == 1172, "TAVONoiseReport.frequency");
TAVO_LAYOUT_CHECK(offsetof(TAVONoiseReport, frames) == 1176, "TAVONoiseReport.frames");
TAVO_LAYOUT_CHECK(offsetof(TAVONoiseReport, restarts) == 1180, "TAVONoiseReport.restarts");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressReport, result) == 0, "TAVOStressReport.result");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressReport, frequency) == 4, "TAVOStressReport.frequency");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressReport, framesWritten) == 8, "TAVOStressReport.framesWritten");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressReport, outputFormat) == 12, "TAVOStressReport.outputFormat");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressReport, error) == 16, "TAVOStressReport.error");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressReport, clean) == 528, "TAVOStressReport.clean");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressReport, clipped) == 1408, "TAVOStressReport.clipped");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressReport, noiseCount) == 1552, "TAVOStressReport.noiseCount");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressReport, segmentCount) == 1556, "TAVOStressReport.segmentCount");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressReport, noises) == 1560, "TAVOStressReport.noises");
TAVO_LAYOUT_CHECK(offsetof(TAVOStressReport, segments) == 1560 + sizeof(void*), "TAVOStressReport.segments");
TAVO_LAYOUT_CHECK(sizeof(TAVOStressReport) == 1560 + 2 * sizeof(void*), "TAVOStressReport is 1560 bytes and 2 pointers");

#undef TAVO_LAYOUT_CHECK
#undef TAVO_LAYOUT_CHECK_NAME
#undef TAVO_LAYOUT_CHECK_JOIN

#endif /* TAVO_H */
