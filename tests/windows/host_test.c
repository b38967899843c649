/*
 * A host application's view of tavo.dll: the DLL is loaded at run time by
 * name and every export is reached through a pointer declared with the C
 * calling convention, as hosts written in any language do. The host reads a
 * record that it writes itself: header, signal file and annotations, the
 * amplitudes of another and a stress test of the two. It does so in a
 * locale with a decimal comma, as a host that takes the user's locale has
 * it. It also reads the DLL's version resource, as installers and file
 * properties do.
 *
 *   tavo_host_test tavo.dll
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <locale.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tavo.h"

typedef RecordHeader*(__cdecl* ReadHeaderFn)(const char* path);
typedef void(__cdecl* FreeHeaderFn)(RecordHeader* header);
typedef uint8_t(__cdecl* LoadSignalFn)(const char* directory, RecordHeader* header);
typedef int32_t(__cdecl* NextSampleFn)(RecordHeader* header, double* values, int32_t frames);
typedef uint8_t(__cdecl* SeekFn)(RecordHeader* header, int32_t seconds);
typedef uint8_t(__cdecl* LoadAnnotationFn)(const char* path, RecordHeader* header);
typedef uint8_t(__cdecl* NextAnnotationFn)(RecordHeader* header, AnnotationRecord* record);
typedef void(__cdecl* AnnotationSeekBeginFn)(RecordHeader* header);
typedef double*(__cdecl* SignalAmplitudeFn)(RecordHeader* header, int32_t* count);
typedef double*(__cdecl* SignalAmplitudeExFn)(const char* path, int32_t* count);
typedef void(__cdecl* MemFreeFn)(void* memory);
typedef uint8_t(__cdecl* NoiseTestFn)(const char* cleanPath, const char* noisePath, const char* outputPath,
                                      int32_t snr);
typedef const char*(__cdecl* TextFn)(void);
typedef RecordHeader*(__cdecl* ReadHeaderWFn)(const wchar_t* path);
typedef uint8_t(__cdecl* LoadWFn)(const wchar_t* path, RecordHeader* header);
typedef double*(__cdecl* SignalAmplitudeExWFn)(const wchar_t* path, int32_t* count);
typedef uint8_t(__cdecl* NoiseTestWFn)(const wchar_t* cleanPath, const wchar_t* noisePath, const wchar_t* outputPath,
                                       int32_t snr);
typedef uint8_t(__cdecl* MeasureAmplitudesExWFn)(const wchar_t* path, TAVOAmplitudeReport* report);
typedef TAVOAnnotations*(__cdecl* OpenAnnotationsWFn)(const wchar_t* path, const RecordHeader* header);
typedef int32_t(__cdecl* ReadAnnotationsFn)(TAVOAnnotations* file, AnnotationRecord* records, int32_t count);
typedef void(__cdecl* CloseAnnotationsFn)(TAVOAnnotations* file);
typedef TAVOStressReport*(__cdecl* RunStressTestWFn)(const TAVOStressRequestW* request);
typedef void(__cdecl* FreeStressReportFn)(TAVOStressReport* report);

static struct {
    ReadHeaderFn readHeader;
    FreeHeaderFn freeHeader;
    LoadSignalFn loadSignal;
    NextSampleFn nextSample;
    SeekFn seek;
    LoadAnnotationFn loadAnnotation;
    NextAnnotationFn nextAnnotation;
    AnnotationSeekBeginFn annotationSeekBegin;
    SignalAmplitudeFn signalAmplitude;
    SignalAmplitudeExFn signalAmplitudeEx;
    MemFreeFn memFree;
    NoiseTestFn noiseTest;
    TextFn version;
    TextFn lastError;
    ReadHeaderWFn readHeaderW;
    LoadWFn loadSignalW;
    LoadWFn loadAnnotationW;
    SignalAmplitudeExWFn signalAmplitudeExW;
    NoiseTestWFn noiseTestW;
    MeasureAmplitudesExWFn measureAmplitudesExW;
    OpenAnnotationsWFn openAnnotationsW;
    ReadAnnotationsFn readAnnotations;
    CloseAnnotationsFn closeAnnotations;
    RunStressTestWFn runStressTestW;
    FreeStressReportFn freeStressReport;
} tavo;

static int failures = 0;

#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

/* GetProcAddress gives a FARPROC; the export's own type is the host's. */
static int bindExport(HMODULE dll, const char* name, void* slot) {
    FARPROC address = GetProcAddress(dll, name);
    if (address == NULL) {
        fprintf(stderr, "tavo.dll does not export %s\n", name);
        return 0;
    }
    memcpy(slot, &address, sizeof address);
    return 1;
}

static int bindAll(HMODULE dll) {
    int ok = 1;
    ok &= bindExport(dll, "TAVOReadHeader", &tavo.readHeader);
    ok &= bindExport(dll, "TAVOFreeHeader", &tavo.freeHeader);
    ok &= bindExport(dll, "TAVOLoadSignal", &tavo.loadSignal);
    ok &= bindExport(dll, "TAVONextSample", &tavo.nextSample);
    ok &= bindExport(dll, "TAVOSeek", &tavo.seek);
    ok &= bindExport(dll, "TAVOLoadAnnotation", &tavo.loadAnnotation);
    ok &= bindExport(dll, "TAVONextAnnotation", &tavo.nextAnnotation);
    ok &= bindExport(dll, "TAVOAnnotationSeekBegin", &tavo.annotationSeekBegin);
    ok &= bindExport(dll, "TAVOSignalAmplitude", &tavo.signalAmplitude);
    ok &= bindExport(dll, "TAVOSignalAmplitudeEx", &tavo.signalAmplitudeEx);
    ok &= bindExport(dll, "TAVOMemFree", &tavo.memFree);
    ok &= bindExport(dll, "TAVONoiseTest", &tavo.noiseTest);
    ok &= bindExport(dll, "TAVOVersion", &tavo.version);
    ok &= bindExport(dll, "TAVOLastError", &tavo.lastError);
    ok &= bindExport(dll, "TAVOReadHeaderW", &tavo.readHeaderW);
    ok &= bindExport(dll, "TAVOLoadSignalW", &tavo.loadSignalW);
    ok &= bindExport(dll, "TAVOLoadAnnotationW", &tavo.loadAnnotationW);
    ok &= bindExport(dll, "TAVOSignalAmplitudeExW", &tavo.signalAmplitudeExW);
    ok &= bindExport(dll, "TAVONoiseTestW", &tavo.noiseTestW);
    ok &= bindExport(dll, "TAVOMeasureAmplitudesExW", &tavo.measureAmplitudesExW);
    ok &= bindExport(dll, "TAVOOpenAnnotationsW", &tavo.openAnnotationsW);
    ok &= bindExport(dll, "TAVOReadAnnotations", &tavo.readAnnotations);
    ok &= bindExport(dll, "TAVOCloseAnnotations", &tavo.closeAnnotations);
    ok &= bindExport(dll, "TAVORunStressTestW", &tavo.runStressTestW);
    ok &= bindExport(dll, "TAVOFreeStressReport", &tavo.freeStressReport);
    return ok;
}

#if defined(__i386__)
/* Calls a two-argument export with null arguments, the caller removing them
 * as the C calling convention has it, and tells whether the stack pointer
 * is back where it was. A callee that removed them itself (stdcall) leaves
 * it 8 bytes higher; the stack pointer is restored either way. */
static int callerRemovesArguments(void* function) {
    uintptr_t before, after;
    __asm__ volatile(
        "movl %%esp, %0\n\t"
        "pushl $0\n\t"
        "pushl $0\n\t"
        "call *%2\n\t"
        "addl $8, %%esp\n\t"
        "movl %%esp, %1\n\t"
        "movl %0, %%esp\n\t"
        : "=&r"(before), "=&r"(after)
        : "r"(function)
        : "eax", "ecx", "edx", "memory", "cc");
    return before == after;
}
#endif

static void checkCallingConvention(void) {
#if defined(__i386__)
    void* function;
    memcpy(&function, &tavo.seek, sizeof function);
    CHECK(callerRemovesArguments(function));
    memcpy(&function, &tavo.loadSignal, sizeof function);
    CHECK(callerRemovesArguments(function));
#else
    printf("calling convention: x86_64 Windows has only one\n");
#endif
}

/* The fixture's files are written by wide paths, which reach any name. */
static int writeBytes(const wchar_t* path, const unsigned char* bytes, size_t size) {
    FILE* file = _wfopen(path, L"wb");
    if (file == NULL) return 0;
    size_t written = fwrite(bytes, 1, size, file);
    return fclose(file) == 0 && written == size;
}

static int writeTextFile(const wchar_t* path, const char* text) {
    FILE* file = _wfopen(path, L"w");
    if (file == NULL) return 0;
    int ok = fputs(text, file) >= 0;
    return fclose(file) == 0 && ok;
}

/* directory\name into path (MAX_PATH wide characters); 0 when too long. */
static int joinPath(wchar_t* path, const wchar_t* directory, const wchar_t* name) {
    if (wcslen(directory) + 1 + wcslen(name) >= MAX_PATH) return 0;
    wcscpy(path, directory);
    wcscat(path, L"\\");
    wcscat(path, name);
    return 1;
}

/* A narrow path in the ANSI code page, as the narrow exports take it, widened. */
static void widen(const char* narrow, wchar_t* wide) {
    if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, MAX_PATH) == 0) wide[0] = L'\0';
}

/* Two signals in format 212, four frames. */
static const int kFirst[4] = {0, 100, -100, 2047};
static const int kSecond[4] = {12, -2048, 500, 13};

static int writeRecord(const wchar_t* directory) {
    wchar_t path[MAX_PATH];
    unsigned char data[12];
    for (int k = 0; k < 4; ++k) {
        unsigned a = (unsigned)kFirst[k] & 0xFFFu, b = (unsigned)kSecond[k] & 0xFFFu;
        data[3 * k] = (unsigned char)(a & 0xFF);
        data[3 * k + 1] = (unsigned char)(((a >> 8) & 0x0F) | ((b >> 4) & 0xF0));
        data[3 * k + 2] = (unsigned char)(b & 0xFF);
    }
    /* N at frame 2; V one frame later, with an aux text "hi"; end. */
    const unsigned char annotations[] = {0x02, 0x04, 0x01, 0x14, 0x02, 0xFC, 'h', 'i', 0x00, 0x00};
    if (!joinPath(path, directory, L"rec.hea") ||
        !writeTextFile(path,
                       "rec 2 250 4 10:20:30 05/06/2007\n"
                       "rec.dat 212 100(-5)/mV 12 0 7 -3 0 lead I\n"
                       "rec.dat 212 250.5(12) 12 0 1 2 0 lead II\n")) {
        return 0;
    }
    if (!joinPath(path, directory, L"rec.dat") || !writeBytes(path, data, sizeof data)) return 0;
    return joinPath(path, directory, L"rec.atr") && writeBytes(path, annotations, sizeof annotations);
}

static int32_t int32At(const RecordHeader* header, size_t offset) {
    int32_t value;
    memcpy(&value, (const char*)header + offset, sizeof value);
    return value;
}

static double doubleAt(const RecordHeader* header, size_t offset) {
    double value;
    memcpy(&value, (const char*)header + offset, sizeof value);
    return value;
}

static int64_t int64At(const RecordHeader* header, size_t offset) {
    int64_t value;
    memcpy(&value, (const char*)header + offset, sizeof value);
    return value;
}

/* The fields at the byte offsets that hosts in other languages rely on,
 * read from memory that the DLL filled. */
static void checkLayout(const RecordHeader* h) {
    const size_t signal0 = 344, signal1 = 344 + 324;
    CHECK(sizeof(RecordHeader) == 12008 && sizeof(SignalSpec) == 324 && sizeof(AnnotationRecord) == 44);
    CHECK(strcmp((const char*)h, "rec") == 0);
    CHECK(int32At(h, 260) == 2);
    CHECK(int32At(h, 264) == 250);
    CHECK(int32At(h, 276) == 4);
    CHECK(strcmp((const char*)h + 280, "10:20:30") == 0);
    CHECK(strcmp((const char*)h + 296, "05/06/2007") == 0);
    CHECK(strcmp((const char*)h + signal0, "rec.dat") == 0);
    CHECK(int32At(h, signal0 + 256) == 212);
    CHECK(int32At(h, signal0 + 260) == 1);
    CHECK(doubleAt(h, signal0 + 272) == 100.0);
    CHECK(int32At(h, signal0 + 280) == -5);
    CHECK(((const char*)h)[signal0 + 284] == 'm');
    CHECK(int32At(h, signal0 + 288) == 12);
    CHECK(int32At(h, signal0 + 296) == 7);
    CHECK(int32At(h, signal0 + 300) == -3);
    CHECK(strcmp((const char*)h + signal0 + 308, "lead I") == 0);
    CHECK(doubleAt(h, signal1 + 272) == 250.5);
    CHECK(int32At(h, signal1 + 280) == 12);
    CHECK(strcmp((const char*)h + signal1 + 308, "lead II") == 0);
    CHECK(int64At(h, 312) == 0 && int64At(h, 324) == 0);
}

static int approximately(double a, double b) { return fabs(a - b) < 1e-9; }

static void checkSignal(RecordHeader* h, const char* directory) {
    double values[2 * 4];
    CHECK(tavo.loadSignal(directory, h) == 1);
    CHECK(int64At(h, 312) != 0);
    CHECK(tavo.nextSample(h, values, 4) == 4);
    for (int k = 0; k < 4; ++k) {
        CHECK(approximately(values[2 * k], (kFirst[k] + 5) / 100.0));
        CHECK(approximately(values[2 * k + 1], (kSecond[k] - 12) / 250.5));
    }
    CHECK(tavo.nextSample(h, values, 1) == 0);
    CHECK(tavo.seek(h, 0) == 1);
    CHECK(tavo.nextSample(h, values, 1) == 1 && approximately(values[0], 0.05));
}

static void checkAnnotations(RecordHeader* h, const char* directory) {
    char path[MAX_PATH];
    AnnotationRecord record;
    snprintf(path, sizeof path, "%s\\rec.atr", directory);
    CHECK(tavo.loadAnnotation(path, h) == 1);
    CHECK(int64At(h, 324) != 0);
    CHECK(tavo.nextAnnotation(h, &record) == 1);
    CHECK(record.time == 2 && record.code == 1 && record.aux[0] == '\0');
    CHECK(tavo.nextAnnotation(h, &record) == 1);
    CHECK(record.time == 3 && record.code == 5 && strcmp(record.aux, "hi") == 0);
    CHECK(tavo.nextAnnotation(h, &record) == 0);
    tavo.annotationSeekBegin(h);
    CHECK(tavo.nextAnnotation(h, &record) == 1 && record.time == 2);
}

/* A record "sq" whose two signals alternate +100/-100 and +37/-37 from
 * frame to frame, long enough for every one of the 300 RMS windows of 360
 * frames: each window's RMS, and so each amplitude, is exactly 100 and 37. */
enum { kSquareFrames = 300 * 360 };

static int writeSquareRecord(const wchar_t* directory) {
    static unsigned char data[3 * kSquareFrames];
    wchar_t path[MAX_PATH];
    for (int k = 0; k < kSquareFrames; ++k) {
        unsigned a = (unsigned)(k % 2 ? -100 : 100) & 0xFFFu, b = (unsigned)(k % 2 ? -37 : 37) & 0xFFFu;
        data[3 * k] = (unsigned char)(a & 0xFF);
        data[3 * k + 1] = (unsigned char)(((a >> 8) & 0x0F) | ((b >> 4) & 0xF0));
        data[3 * k + 2] = (unsigned char)(b & 0xFF);
    }
    if (!joinPath(path, directory, L"sq.hea") ||
        !writeTextFile(path, "sq 2 360 108000\nsq.dat 212 100 12 0 0 0 0 a\nsq.dat 212 250.5 12 0 0 0 0 b\n")) {
        return 0;
    }
    return joinPath(path, directory, L"sq.dat") && writeBytes(path, data, sizeof data);
}

static void checkAmplitudeArray(double* amplitudes, int32_t count) {
    CHECK(amplitudes != NULL && count == 2);
    if (amplitudes != NULL && count == 2) CHECK(amplitudes[0] == 100.0 && amplitudes[1] == 37.0);
    tavo.memFree(amplitudes); /* the DLL's heap: only the DLL frees it */
}

static void checkAmplitudes(const char* directory) {
    char path[MAX_PATH];
    wchar_t wide[MAX_PATH];
    int32_t count = -1;
    widen(directory, wide);
    CHECK(writeSquareRecord(wide));
    snprintf(path, sizeof path, "%s\\sq", directory);
    double* amplitudes = tavo.signalAmplitudeEx(path, &count);
    checkAmplitudeArray(amplitudes, count);

    snprintf(path, sizeof path, "%s\\sq.hea", directory);
    RecordHeader* header = tavo.readHeader(path);
    CHECK(header != NULL);
    if (header == NULL) return;
    count = -1;
    CHECK(tavo.loadSignal(directory, header) == 1);
    amplitudes = tavo.signalAmplitude(header, &count);
    checkAmplitudeArray(amplitudes, count);
    CHECK(tavo.signalAmplitude(NULL, &count) == NULL && count == 0);
    tavo.freeHeader(header);
}

/* The stress test of sq with itself as the noise (rec is too short to
 * measure an amplitude, which the DLL refuses): its header carries the
 * gains of sq, 100 and 250.5, written and read back with a decimal point. */
static void checkStressTest(const char* directory) {
    char clean[MAX_PATH], noise[MAX_PATH], output[MAX_PATH], path[MAX_PATH];
    snprintf(clean, sizeof clean, "%s\\sq", directory);
    snprintf(noise, sizeof noise, "%s\\sq", directory);
    snprintf(output, sizeof output, "%s\\out", directory);
    CHECK(tavo.noiseTest(clean, noise, output, 6) == 0);
    snprintf(path, sizeof path, "%s\\out.hea", directory);
    RecordHeader* header = tavo.readHeader(path);
    CHECK(header != NULL);
    if (header == NULL) return;
    CHECK(doubleAt(header, 344 + 272) == 100.0 && doubleAt(header, 344 + 324 + 272) == 250.5);
    tavo.freeHeader(header);
}

/* The locale of a host in Germany, where numbers have a decimal comma: the
 * host's own output has it; the DLL's header files must not. */
static void useGermanLocale(void) {
    char text[8];
    CHECK(setlocale(LC_ALL, "German") != NULL);
    snprintf(text, sizeof text, "%.1f", 2.5);
    CHECK(strcmp(text, "2,5") == 0);
}

/* The version resource says what the header's macros say. */
static void checkVersionResource(const char* dllPath) {
    static char data[4096];
    DWORD size = GetFileVersionInfoSizeA(dllPath, NULL);
    CHECK(size != 0 && size <= sizeof data);
    if (size == 0 || size > sizeof data || !GetFileVersionInfoA(dllPath, 0, size, data)) {
        fprintf(stderr, "%s has no version resource\n", dllPath);
        ++failures;
        return;
    }
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    CHECK(VerQueryValueA(data, "\\", (void**)&fixed, &length) && length >= sizeof *fixed);
    if (fixed != NULL) {
        CHECK(fixed->dwFileVersionMS == ((TAVO_VERSION_MAJOR << 16) | TAVO_VERSION_MINOR));
        CHECK(fixed->dwFileVersionLS == (TAVO_VERSION_PATCH << 16));
        CHECK(fixed->dwProductVersionMS == fixed->dwFileVersionMS);
    }
    static const char* const names[] = {"FileVersion", "ProductVersion", "ProductName"};
    static const char* const expected[] = {TAVO_VERSION_STRING, TAVO_VERSION_STRING, "tavo"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        char key[64];
        char* value = NULL;
        snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", names[i]);
        length = 0;
        int found = VerQueryValueA(data, key, (void**)&value, &length) && value != NULL;
        if (!found || strcmp(value, expected[i]) != 0) {
            fprintf(stderr, "version resource %s: '%s', expected '%s'\n", names[i], found ? value : "(none)",
                    expected[i]);
            ++failures;
        }
    }
}

/* Windows refuses to delete a file that is still open, so removing the
 * fixture also shows that the DLL closed everything it opened. */
static void removeRecord(const char* directory) {
    static const char* const names[] = {"rec.hea", "rec.dat", "rec.atr", "sq.hea", "sq.dat", "out.hea", "out.dat"};
    char path[MAX_PATH];
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        snprintf(path, sizeof path, "%s\\%s", directory, names[i]);
        CHECK(DeleteFileA(path));
    }
    CHECK(RemoveDirectoryA(directory));
}

/* The stress test of one noise at 6 dB as one request with wide paths. */
static TAVOStressReport* runStressTestW(const wchar_t* clean, const wchar_t* noise, const wchar_t* output) {
    TAVONoiseInputW input;
    TAVOStressRequestW request;
    input.path = noise;
    input.snr = 6;
    request.cleanPath = clean;
    request.outputPath = output;
    request.noises = &input;
    request.noiseCount = 1;
    return tavo.runStressTestW(&request);
}

/* The 1.1 exports of a W variant in directory: the amplitude report of sq,
 * rec's annotations by handle and the stress test of sq with itself as one
 * request, into req. */
static void checkWideReports(const wchar_t* directory) {
    wchar_t path[MAX_PATH], noise[MAX_PATH], output[MAX_PATH];
    TAVOAmplitudeReport report;
    AnnotationRecord records[4];
    CHECK(joinPath(noise, directory, L"sq"));
    CHECK(tavo.measureAmplitudesExW(noise, &report) == 1);
    CHECK(report.signalCount == 2 && report.method == TAVO_METHOD_RMS);
    CHECK(report.signals[0].amplitude == 100.0 && report.signals[1].amplitude == 37.0);

    CHECK(joinPath(path, directory, L"rec.atr"));
    TAVOAnnotations* file = tavo.openAnnotationsW(path, NULL);
    CHECK(file != NULL);
    if (file != NULL) {
        CHECK(tavo.readAnnotations(file, records, 4) >= 1 && records[0].time == 2);
        tavo.closeAnnotations(file);
    }

    CHECK(joinPath(output, directory, L"req"));
    TAVOStressReport* stress = runStressTestW(noise, noise, output);
    CHECK(stress != NULL);
    if (stress != NULL) {
        CHECK(stress->result == 0 && stress->framesWritten == kSquareFrames && stress->noiseCount == 1);
        tavo.freeStressReport(stress);
    }
    CHECK(joinPath(path, directory, L"req.hea"));
    RecordHeader* header = tavo.readHeaderW(path);
    CHECK(header != NULL && int32At(header, 276) == kSquareFrames);
    tavo.freeHeader(header);
}

/* Records under directories named outside ASCII, and outside the ANSI code
 * page: the W exports read, measure and write them; the narrow ones, given
 * the UTF-8 bytes of such a path, do not reach it. Every file is removed
 * again, which shows that the DLL closed it. */
static void checkWidePaths(const wchar_t* base) {
    static const wchar_t* const names[] = {L"caf\u00e9", L"\u0141\u00f3d\u017a", L"\u65e5\u672c"};
    static const wchar_t* const files[] = {L"rec.hea", L"rec.dat", L"rec.atr", L"sq.hea", L"sq.dat",
                                           L"out.hea", L"out.dat", L"req.hea", L"req.dat"};
    for (size_t n = 0; n < sizeof names / sizeof names[0]; ++n) {
        wchar_t directory[MAX_PATH], path[MAX_PATH], noise[MAX_PATH], output[MAX_PATH];
        char utf8[3 * MAX_PATH];
        double values[2 * 4];
        AnnotationRecord record;
        int32_t count = 0;
        CHECK(joinPath(directory, base, names[n]) && CreateDirectoryW(directory, NULL));
        CHECK(writeRecord(directory) && writeSquareRecord(directory));
        CHECK(joinPath(path, directory, L"rec.hea"));
        RecordHeader* header = tavo.readHeaderW(path);
        CHECK(header != NULL);
        if (header != NULL) {
            CHECK(tavo.loadSignalW(directory, header) == 1);
            CHECK(tavo.nextSample(header, values, 4) == 4 && approximately(values[2], (kFirst[1] + 5) / 100.0));
            CHECK(joinPath(path, directory, L"rec.atr") && tavo.loadAnnotationW(path, header) == 1);
            CHECK(tavo.nextAnnotation(header, &record) == 1 && record.time == 2);
            tavo.freeHeader(header);
        }
        CHECK(joinPath(noise, directory, L"sq"));
        double* amplitudes = tavo.signalAmplitudeExW(noise, &count);
        checkAmplitudeArray(amplitudes, count);
        CHECK(joinPath(output, directory, L"out"));
        CHECK(tavo.noiseTestW(noise, noise, output, 6) == 0);
        CHECK(joinPath(path, directory, L"out.hea"));
        header = tavo.readHeaderW(path);
        CHECK(header != NULL && int32At(header, 276) == kSquareFrames);
        tavo.freeHeader(header);
        checkWideReports(directory);

        /* The narrow export takes the ANSI code page: the UTF-8 bytes of the
         * path name another file. */
        CHECK(joinPath(path, directory, L"rec.hea"));
        CHECK(WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, NULL, NULL) > 0);
        if (GetACP() != CP_UTF8) {
            CHECK(tavo.readHeader(utf8) == NULL);
        }
        for (size_t f = 0; f < sizeof files / sizeof files[0]; ++f) {
            CHECK(joinPath(path, directory, files[f]) && DeleteFileW(path));
        }
        CHECK(RemoveDirectoryW(directory));
    }
    {
        /* An unpaired surrogate is refused, and the reason says so. */
        const wchar_t unpaired[] = {L'b', (wchar_t)0xD800, L'd', 0};
        CHECK(tavo.readHeaderW(unpaired) == NULL && strstr(tavo.lastError(), "UTF-16") != NULL);
        CHECK(tavo.openAnnotationsW(unpaired, NULL) == NULL && strstr(tavo.lastError(), "UTF-16") != NULL);
        TAVOStressReport* stress = runStressTestW(unpaired, unpaired, unpaired);
        CHECK(stress != NULL && stress->result == -4 && strstr(stress->error, "UTF-16") != NULL);
        tavo.freeStressReport(stress);
    }
}

int main(int argc, char** argv) {
    char directory[MAX_PATH], path[MAX_PATH];
    if (argc != 2) {
        fprintf(stderr, "usage: %s tavo.dll\n", argv[0]);
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == NULL) {
        fprintf(stderr, "cannot load %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    if (!bindAll(dll)) return 1;
    CHECK(strcmp(tavo.version(), TAVO_VERSION_STRING) == 0);
    checkCallingConvention();
    {
        char loaded[MAX_PATH];
        DWORD length = GetModuleFileNameA(dll, loaded, sizeof loaded);
        CHECK(length != 0 && length < sizeof loaded);
        if (length != 0 && length < sizeof loaded) checkVersionResource(loaded);
    }

    useGermanLocale();
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return 1;
    snprintf(directory, sizeof directory, "%stavo-host-%lu", temp, (unsigned long)GetCurrentProcessId());
    wchar_t wideDirectory[MAX_PATH];
    widen(directory, wideDirectory);
    if (!CreateDirectoryA(directory, NULL) || !writeRecord(wideDirectory)) {
        fprintf(stderr, "cannot write the record in %s\n", directory);
        return 1;
    }

    snprintf(path, sizeof path, "%s\\rec.hea", directory);
    RecordHeader* header = tavo.readHeader(path);
    CHECK(header != NULL);
    if (header != NULL) {
        checkLayout(header);
        checkSignal(header, directory);
        checkAnnotations(header, directory);
        tavo.freeHeader(header);
    }
    CHECK(tavo.readHeader(NULL) == NULL);
    checkAmplitudes(directory);
    checkStressTest(directory);
    checkWidePaths(wideDirectory);
    removeRecord(directory);
    FreeLibrary(dll);

    printf("%d-bit host: %s\n", (int)(8 * sizeof(void*)), failures == 0 ? "all checks passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
