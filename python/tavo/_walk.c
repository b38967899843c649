/* The package's one native piece: the annotation walk's loop.
 *
 * The library delivers one annotation per call. From Python each call is a
 * foreign-function call, some 25 times the cost of decoding the annotation,
 * so this loop makes the calls from C and Python pays one call per block.
 * It links to nothing: the caller passes the library's own export, so it
 * serves whichever library the package loaded. It is plain C loaded with
 * ctypes, not an extension module. */
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define WALK_EXPORT __declspec(dllexport)
#else
#define WALK_EXPORT __attribute__((visibility("default")))
#endif

/* TAVONextAnnotation: a header and an annotation record, 1 when it filled it. */
typedef uint8_t (*NextAnnotation)(void *header, void *record);

/* Fills up to `capacity` records of `size` bytes each, one call of `next`
 * per record, and stops at the first call that fills none. Returns how
 * many were filled. */
WALK_EXPORT int32_t tavoWalkAnnotations(NextAnnotation next, void *header, unsigned char *records,
                                        int32_t size, int32_t capacity)
{
    int32_t count = 0;
    while (count < capacity && next(header, records + (size_t)count * (size_t)size))
        count++;
    return count;
}
