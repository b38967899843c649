/*
 * Reads a record through the tavo library: its header, five frames from
 * the 300th second (or the start, when the record is shorter), a count of
 * its annotations by code, and the amplitude of every signal.
 *
 *   read_record RECORD        RECORD is the header file, with or without .hea
 *
 * The annotations are RECORD.atr beside the header, when there is one. It
 * first prints the version of the library it loaded, and each failure with
 * the library's reason for it.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tavo.h"

enum { kFrames = 5, kSeekSeconds = 300 };

/* The library's reason for the call that just failed, as ": REASON", or
 * nothing when it gave none. */
static void printReason(void) {
    const char* reason = TAVOLastError();
    fprintf(stderr, "%s%s\n", reason[0] != '\0' ? ": " : "", reason);
}

/* RECORD without ".hea", and its directory ("." when it names none). */
static int splitRecordPath(const char* record, char* base, size_t baseSize, char* directory,
                           size_t directorySize) {
    size_t length = strlen(record);
    if (length >= 4 && strcmp(record + length - 4, ".hea") == 0) length -= 4;
    if (length == 0 || length + 5 > baseSize || length + 1 > directorySize) return 0;
    memcpy(base, record, length);
    base[length] = '\0';
    size_t end = length;
    while (end > 0 && base[end - 1] != '/' && base[end - 1] != '\\') --end;
    /* "dir/name" gives "dir", "/name" gives "/", "name" gives ".". */
    size_t directoryLength = end > 1 ? end - 1 : end;
    if (directoryLength == 0) {
        strcpy(directory, ".");
    } else {
        memcpy(directory, base, directoryLength);
        directory[directoryLength] = '\0';
    }
    return 1;
}

static void printSignals(const RecordHeader* header) {
    printf("record %s: %d signals at %d Hz, %d frames\n", header->recordName, header->signalCount,
           header->frequency, header->sampleCount);
    for (int i = 0; i < header->signalCount; ++i) {
        const SignalSpec* signal = &header->signals[i];
        printf("signal %d \"%s\": format %d, gain %.6f, baseline %d\n", i, signal->description, signal->format,
               signal->gain, signal->baseline);
    }
}

static int printFrames(RecordHeader* header, const char* directory) {
    if (!TAVOLoadSignal(directory, header)) {
        fprintf(stderr, "read_record: cannot open the signal file %s in %s", header->signals[0].fileName,
                directory);
        printReason();
        return 0;
    }
    int32_t seconds = header->sampleCount / header->frequency > kSeekSeconds ? kSeekSeconds : 0;
    double* values = malloc(sizeof(double) * kFrames * (size_t)header->signalCount);
    if (values == NULL || !TAVOSeek(header, seconds)) {
        free(values);
        fprintf(stderr, "read_record: cannot position the signal file at %d s\n", seconds);
        return 0;
    }
    int32_t frames = TAVONextSample(header, values, kFrames);
    printf("frames from %d s (physical units):\n", seconds);
    for (int32_t k = 0; k < frames; ++k) {
        printf("  %d:", seconds * header->frequency + k);
        for (int i = 0; i < header->signalCount; ++i) printf(" %.6f", values[k * header->signalCount + i]);
        printf("\n");
    }
    free(values);
    return 1;
}

/* Counts by code; the annotation stream is the process's one. */
static void printAnnotations(RecordHeader* header, const char* base) {
    char path[4096 + 4];
    long counts[256] = {0};
    long total = 0;
    AnnotationRecord annotation;
    snprintf(path, sizeof path, "%s.atr", base);
    if (!TAVOLoadAnnotation(path, header)) {
        printf("annotations: none\n");
        return;
    }
    while (TAVONextAnnotation(header, &annotation)) {
        ++counts[annotation.code];
        ++total;
    }
    printf("annotations: %ld\n", total);
    for (int code = 0; code < 256; ++code) {
        if (counts[code] != 0) printf("  code %d: %ld\n", code, counts[code]);
    }
}

/* Without annotations the measurement reads its windows from where the
 * signal file stands: rewind it first, so that they start at frame 0. */
static int printAmplitudes(RecordHeader* header) {
    TAVOAmplitudeReport report = {0};
    if (!TAVOSeek(header, 0) || !TAVOMeasureAmplitudes(header, &report)) {
        fprintf(stderr, "read_record: the amplitudes cannot be measured");
        printReason();
        return 0;
    }
    printf("amplitudes (ADC units):");
    for (int32_t i = 0; i < report.signalCount; ++i) printf(" %.6f", report.signals[i].amplitude);
    /* How many of the 300 measurements each amplitude comes from: fewer
     * make it smaller than the signal's, as the empty slots count as 0. */
    printf("\nmeasured (%s, of %d):", report.method == TAVO_METHOD_BEATS ? "beats" : "RMS windows",
           (int)report.signals[0].slots);
    for (int32_t i = 0; i < report.signalCount; ++i) printf(" %d", (int)report.signals[i].measured);
    printf("\n");
    return 1;
}

int main(int argc, char** argv) {
    char base[4096], directory[4096], path[sizeof base + 4];
    if (argc != 2) {
        fprintf(stderr, "usage: read_record RECORD\n");
        return 2;
    }
    if (!splitRecordPath(argv[1], base, sizeof base, directory, sizeof directory)) {
        fprintf(stderr, "read_record: not a record path: %s\n", argv[1]);
        return 2;
    }
    snprintf(path, sizeof path, "%s.hea", base);
    RecordHeader* header = TAVOReadHeader(path);
    if (header == NULL) {
        fprintf(stderr, "read_record: cannot read the header file %s", path);
        printReason();
        return 1;
    }
    /* The library loaded may be newer than the header this was built with. */
    printf("library: tavo %s\n", TAVOVersion());
    printSignals(header);
    int ok = header->signalCount > 0 && header->frequency > 0 && printFrames(header, directory);
    if (ok) {
        printAnnotations(header, base);
        ok = printAmplitudes(header);
    } else if (header->signalCount <= 0 || header->frequency <= 0) {
        fprintf(stderr, "read_record: %s has no signals to read\n", path);
    }
    TAVOFreeHeader(header); /* closes the signal and annotation files */
    return ok ? 0 : 1;
}
