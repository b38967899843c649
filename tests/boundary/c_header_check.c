/* The boundary header compiles as C and its exports link from C. */
#include <stdio.h>

#include "tavo.h"

int main(void) {
    AnnotationRecord record;
    double values[4];
    int failures = 0;
    failures += TAVOReadHeader(NULL) != NULL;
    failures += TAVOLoadSignal(NULL, NULL) != 0;
    failures += TAVONextSample(NULL, values, 1) != 0;
    failures += TAVOSeek(NULL, 0) != 0;
    failures += TAVOLoadAnnotation(NULL, NULL) != 0;
    failures += TAVONextAnnotation(NULL, &record) != 0;
    TAVOAnnotationSeekBegin(NULL);
    TAVOFreeHeader(NULL);
    if (failures != 0) {
        fprintf(stderr, "%d null-argument checks failed\n", failures);
        return 1;
    }
    return 0;
}
