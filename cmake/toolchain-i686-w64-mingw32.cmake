# 32-bit Windows (i686), Debian's g++-mingw-w64-i686.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TAVO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Doubles in SSE2 registers: the x87 unit's 80-bit intermediates would make
# results depend on where the compiler spills, so they would differ from
# the 64-bit builds'. And assume only the 4-byte stack alignment that the
# 32-bit Windows calling convention guarantees: a host built with another
# compiler may call the exports so aligned.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
