# Capture.dll: the same objects, libpng and zlib linked statically, exports
# from a generated .def, resources from the .rc script, and a check of the
# resulting export table.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt _export_lines REGEX "^[^#].*@[0-9]+")
set(_def "LIBRARY Capture.dll\nEXPORTS\n")
set(CAPTURE_EXPORTS "")
foreach(_name IN LISTS _export_lines)
  string(STRIP "${_name}" _name)
  string(APPEND _def "  _${_name} = ${_name}\n")
  list(APPEND CAPTURE_EXPORTS "_${_name}")
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/Capture.def CONTENT "${_def}")

add_library(Capture SHARED $<TARGET_OBJECTS:capture_objects> ${CMAKE_CURRENT_BINARY_DIR}/Capture.def
  ${CAPTURE_RESOURCE_DIR}/Capture.rc)
target_link_libraries(Capture PRIVATE capture_usage)
set_target_properties(Capture PROPERTIES PREFIX "" OUTPUT_NAME Capture
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
target_link_options(Capture PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup)

find_program(CAPTURE_OBJDUMP NAMES i686-w64-mingw32-objdump objdump REQUIRED)
add_custom_command(TARGET Capture POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:Capture> -DOBJDUMP=${CAPTURE_OBJDUMP}
          "-DEXPECTED=${CAPTURE_EXPORTS}" -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake
  VERBATIM)
