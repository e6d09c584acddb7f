# Shared part of the mingw-w64 cross toolchains. The including file sets
# CAPTURE_MINGW_TRIPLE (i686-w64-mingw32, x86_64-w64-mingw32) and
# CAPTURE_MINGW_DEPS_NAME (the cache folder of that architecture's libpng).
# The -posix compilers carry std::thread/std::mutex; the win32-thread
# variant does not.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${CAPTURE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CAPTURE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CAPTURE_MINGW_TRIPLE}-windres)

set(MINGW_PREFIX /usr/${CAPTURE_MINGW_TRIPLE})
# Statically built libpng lives in a cache outside the source tree.
if(DEFINED ENV{CAPTURE_CACHE})
  set(_capture_cache "$ENV{CAPTURE_CACHE}")
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(_capture_cache "$ENV{HOME}/.cache/capture")
else()
  set(_capture_cache "/root/.cache/capture")
endif()
set(CAPTURE_MINGW_DEPS "${_capture_cache}/${CAPTURE_MINGW_DEPS_NAME}" CACHE PATH "mingw libpng prefix")
set(CMAKE_FIND_ROOT_PATH ${MINGW_PREFIX} ${CAPTURE_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The import library libz.dll.a sits beside libz.a: link zlib statically.
set(ZLIB_LIBRARY ${MINGW_PREFIX}/lib/libz.a CACHE FILEPATH "static zlib")
set(ZLIB_INCLUDE_DIR ${MINGW_PREFIX}/include CACHE PATH "zlib headers")
