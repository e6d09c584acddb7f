# 32-bit Windows cross build with mingw-w64: Capture.dll for a 32-bit JVM.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CAPTURE_MINGW_TRIPLE i686-w64-mingw32)
set(CAPTURE_MINGW_DEPS_NAME mingw-i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# The DLL targets any 32-bit x86 with SSE2: make that the baseline, so the
# pixel kernels' SSE2 path is compiled in and faster ones are picked at run time.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")
