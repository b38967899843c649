# 32-bit Linux (i686) on a 64-bit Debian host: the host's compilers with
# -m32 (Debian's g++-multilib; clang for the fuzz targets, with the i386
# runtimes of libclang-rt-14-dev), libraries from the i386 architecture.
# Here size_t and long are 32 bits, as in the 32-bit Windows DLL, so the
# suite and the fuzz targets run under the sanitizers with the product's
# integer widths. The compilers are the defaults unless given.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Doubles in SSE2 registers, as in the 32-bit Windows build: the x87
# unit's 80-bit intermediates would make results depend on spills.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
