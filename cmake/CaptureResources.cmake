# Module resources (icons, cursor, sounds). The Windows build compiles the .rc
# script with windres; the host build embeds the same files as byte arrays that
# the virtual desktop serves through FindResourceA/LoadImageA/LoadCursorA.
set(CAPTURE_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/native/capture/windows/resources)
set(CAPTURE_HOST_RESOURCE_SOURCES "")
if(NOT WIN32)
  include(${CAPTURE_RESOURCE_DIR}/resources.cmake)
endif()
