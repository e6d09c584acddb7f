# capture.jar: the classes of the Java side and every native library that
# the builds have made, each where VCaptureSession.loadLibrary() looks for
# the one that fits its JVM. Run by the capture_jar target as
#   cmake -DCLASSES_JAR= -DOUTPUT= -DSTAGING= -DJAR_TOOL= -DNATIVES="platform=file|..." -P
# A native whose file is not there (a build not made) is left out and named.
foreach(var CLASSES_JAR OUTPUT STAGING JAR_TOOL NATIVES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "AssembleCaptureJar: ${var} not set")
  endif()
endforeach()

set(root com/velmor/tarnel/capture/natives)
file(REMOVE_RECURSE ${STAGING})
file(MAKE_DIRECTORY ${STAGING})
set(held "")
set(missing "")
string(REPLACE "|" ";" NATIVES "${NATIVES}")
foreach(native IN LISTS NATIVES)
  string(REGEX MATCH "^([^=]+)=(.+)$" _ "${native}")
  set(platform ${CMAKE_MATCH_1})
  set(file ${CMAKE_MATCH_2})
  if(EXISTS ${file})
    get_filename_component(dir ${platform} DIRECTORY)
    file(MAKE_DIRECTORY ${STAGING}/${root}/${dir})
    file(COPY_FILE ${file} ${STAGING}/${root}/${platform})
    file(SIZE ${file} size)
    list(APPEND held "  ${platform}  ${size} bytes  from ${file}")
  else()
    list(APPEND missing "  ${platform}  not built (no ${file})")
  endif()
endforeach()

# Written beside and renamed, so that a failed run leaves no half a jar.
file(COPY_FILE ${CLASSES_JAR} ${OUTPUT}.part)
if(held)
  execute_process(COMMAND ${JAR_TOOL} uf ${OUTPUT}.part -C ${STAGING} com RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE ${OUTPUT}.part)
    message(FATAL_ERROR "AssembleCaptureJar: jar failed (${rc})")
  endif()
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})

list(JOIN held "\n" held)
list(JOIN missing "\n" missing)
message(STATUS "${OUTPUT} holds:\n${held}")
if(missing)
  message(STATUS "and not:\n${missing}")
endif()
