// The boundary header in a C++ host of any standard from C++98 on: it
// compiles, its functions link, and from C++11 on they are noexcept.
#include <cstdio>
#include <cstring>

#include "tavo.h"

#if __cplusplus >= 201103L
static_assert(noexcept(TAVOVersion()) && noexcept(TAVOReadHeader(nullptr)), "the exports are noexcept");
#endif

int main() {
    int failures = 0;
    failures += std::strcmp(TAVOVersion(), TAVO_VERSION_STRING) != 0;
    failures += TAVOReadHeader(NULL) != NULL;
    failures += TAVOLastError() == NULL;
    TAVOFreeHeader(NULL);
    if (failures != 0) {
        std::fprintf(stderr, "%d boundary checks failed in C++ %ld\n", failures, static_cast<long>(__cplusplus));
        return 1;
    }
    return 0;
}
