# 32-bit Windows cross build with mingw-w64. The -posix compilers carry
# std::thread/std::mutex; the win32-thread variant does not.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(MINGW_PREFIX /usr/i686-w64-mingw32)
# Statically built libpng lives in a cache outside the source tree.
if(DEFINED ENV{CAPTURE_CACHE})
  set(_capture_cache "$ENV{CAPTURE_CACHE}")
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(_capture_cache "$ENV{HOME}/.cache/capture")
else()
  set(_capture_cache "/root/.cache/capture")
endif()
set(CAPTURE_MINGW_DEPS "${_capture_cache}/mingw-i686" CACHE PATH "mingw libpng prefix")
set(CMAKE_FIND_ROOT_PATH ${MINGW_PREFIX} ${CAPTURE_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The import library libz.dll.a sits beside libz.a: link zlib statically.
set(ZLIB_LIBRARY ${MINGW_PREFIX}/lib/libz.a CACHE FILEPATH "static zlib")
set(ZLIB_INCLUDE_DIR ${MINGW_PREFIX}/include CACHE PATH "zlib headers")

# The DLL targets any 32-bit x86 with SSE2: make that the baseline, so the
# pixel kernels' SSE2 path is compiled in and faster ones are picked at run time.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")
