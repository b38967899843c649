/* What a C host does to get a whole record or every annotation, timed from
 * inside, for the Python package's benchmark to set beside its own calls.
 *
 *   tavo_bench_host read HEADER DIRECTORY   one bulk read of every frame
 *   tavo_bench_host walk HEADER ANNOTATIONS the annotation walk to its end
 *
 * Prints the milliseconds the work took and a checksum of what it
 * delivered: the sum of every value, or of every annotation's fields.
 *
 * The frames go into memory taken as NumPy takes a large array (aligned
 * to 2 MiB and marked for huge pages), so that both sides pay the same for
 * the first touch of their pages. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include "tavo.h"

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* Every frame the signal file holds: the header declares how many. */
static int readRecord(const char* headerPath, const char* directory) {
    double start = nowMs();
    RecordHeader* header = TAVOReadHeader(headerPath);
    if (header == NULL || !TAVOLoadSignal(directory, header)) {
        fprintf(stderr, "%s: cannot open the record\n", headerPath);
        TAVOFreeHeader(header);
        return 1;
    }
    size_t signals = (size_t)header->signalCount;
    int32_t frames = header->sampleCount;
    size_t bytes = (size_t)frames * signals * sizeof(double);
    double* values = NULL;
    if (posix_memalign((void**)&values, (size_t)2 << 20, bytes) != 0) values = NULL;
#ifdef MADV_HUGEPAGE
    if (values != NULL) madvise(values, bytes, MADV_HUGEPAGE);
#endif
    if (values == NULL) {
        TAVOFreeHeader(header);
        return 1;
    }
    int32_t got = TAVONextSample(header, values, frames);
    TAVOFreeHeader(header);
    double elapsed = nowMs() - start;
    double sum = 0;
    for (size_t i = 0; i < (size_t)got * signals; ++i) sum += values[i];
    free(values);
    printf("%.6f %d %.17g\n", elapsed, got, sum);
    return got == frames ? 0 : 1;
}

static int walkAnnotations(const char* headerPath, const char* annotationPath) {
    RecordHeader* header = TAVOReadHeader(headerPath);
    if (header == NULL) return 1;
    double start = nowMs();
    if (!TAVOLoadAnnotation(annotationPath, header)) {
        fprintf(stderr, "%s: cannot open the annotations\n", annotationPath);
        TAVOFreeHeader(header);
        return 1;
    }
    AnnotationRecord record;
    long long count = 0, sum = 0;
    while (TAVONextAnnotation(header, &record)) {
        ++count;
        sum += record.time + record.code + record.subtype + record.channel + record.number + record.aux[0];
    }
    double elapsed = nowMs() - start;
    TAVOFreeHeader(header);
    printf("%.6f %lld %lld\n", elapsed, count, sum);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "read") == 0) return readRecord(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "walk") == 0) return walkAnnotations(argv[2], argv[3]);
    fprintf(stderr, "usage: %s read HEADER DIRECTORY | walk HEADER ANNOTATIONS\n", argv[0]);
    return 2;
}
