# Capture.dll: the same objects, libpng and zlib linked statically, exports
# from a generated .def, resources from the .rc script, and a check of the
# resulting export table, machine type and imports.
#
# exports.txt lists NAME@ARGBYTES. A 32-bit JVM looks up the stdcall-decorated
# _NAME@ARGBYTES; on x86-64 there is one calling convention and no decoration,
# so a 64-bit JVM looks up NAME.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt _export_lines REGEX "^[^#].*@[0-9]+")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CAPTURE_DLL_MACHINE x86-64)
else()
  set(CAPTURE_DLL_MACHINE i386)
endif()
set(_def "LIBRARY Capture.dll\nEXPORTS\n")
set(CAPTURE_EXPORTS "")
foreach(_name IN LISTS _export_lines)
  string(STRIP "${_name}" _name)
  if(CAPTURE_DLL_MACHINE STREQUAL "x86-64")
    string(REGEX REPLACE "@[0-9]+$" "" _name "${_name}")
    string(APPEND _def "  ${_name}\n")
    list(APPEND CAPTURE_EXPORTS "${_name}")
  else()
    string(APPEND _def "  _${_name} = ${_name}\n")
    list(APPEND CAPTURE_EXPORTS "_${_name}")
  endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/Capture.def CONTENT "${_def}")

add_library(Capture SHARED $<TARGET_OBJECTS:capture_objects> ${CMAKE_CURRENT_BINARY_DIR}/Capture.def
  ${CAPTURE_RESOURCE_DIR}/Capture.rc)
target_link_libraries(Capture PRIVATE capture_usage)
set_target_properties(Capture PROPERTIES PREFIX "" OUTPUT_NAME Capture
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
target_link_options(Capture PRIVATE -static -static-libgcc -static-libstdc++)
if(CAPTURE_DLL_MACHINE STREQUAL "i386")
  target_link_options(Capture PRIVATE -Wl,--enable-stdcall-fixup)
endif()

# The DLLs of Windows itself that Capture.dll may import; anything else (the
# compiler's runtime, libpng, zlib) must be linked in.
set(CAPTURE_SYSTEM_DLLS kernel32.dll user32.dll gdi32.dll shell32.dll winmm.dll
  advapi32.dll ole32.dll msvcrt.dll)
find_program(CAPTURE_OBJDUMP NAMES ${CAPTURE_MINGW_TRIPLE}-objdump REQUIRED)
add_custom_command(TARGET Capture POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:Capture> -DOBJDUMP=${CAPTURE_OBJDUMP}
          "-DEXPECTED=${CAPTURE_EXPORTS}" -DMACHINE=${CAPTURE_DLL_MACHINE}
          "-DSYSTEM_DLLS=${CAPTURE_SYSTEM_DLLS}" -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake
  VERBATIM)
