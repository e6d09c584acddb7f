# 64-bit Windows cross build with mingw-w64: Capture.dll for a 64-bit JVM.
# SSE2 is part of x86-64 itself.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CAPTURE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CAPTURE_MINGW_DEPS_NAME mingw-x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
