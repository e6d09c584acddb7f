# JNI headers: the installed JDK's jni.h on both builds. The host uses the
# JDK's own jni_md.h and links libjvm for the embedded test JVM; the Windows
# build pairs jni.h with our 32-bit Windows jni_md.h.
find_program(CAPTURE_JAVAC javac REQUIRED)
get_filename_component(_javac_real "${CAPTURE_JAVAC}" REALPATH)
get_filename_component(_jdk_bin "${_javac_real}" DIRECTORY)
get_filename_component(CAPTURE_JDK_HOME "${_jdk_bin}" DIRECTORY)
set(CAPTURE_JDK_HOME "${CAPTURE_JDK_HOME}" CACHE PATH "JDK used for jni.h")

add_library(capture_jni INTERFACE)
if(WIN32)
  target_include_directories(capture_jni SYSTEM INTERFACE
    ${CMAKE_SOURCE_DIR}/native/platform/jni/win32
    ${CAPTURE_JDK_HOME}/include)
else()
  target_include_directories(capture_jni SYSTEM INTERFACE
    ${CAPTURE_JDK_HOME}/include
    ${CAPTURE_JDK_HOME}/include/linux)
  find_library(CAPTURE_JVM_LIBRARY jvm
    PATHS ${CAPTURE_JDK_HOME}/lib/server NO_DEFAULT_PATH REQUIRED)
  add_library(capture_jvm INTERFACE)
  target_link_libraries(capture_jvm INTERFACE capture_jni ${CAPTURE_JVM_LIBRARY})
  get_filename_component(_jvm_dir "${CAPTURE_JVM_LIBRARY}" DIRECTORY)
  set_property(TARGET capture_jvm PROPERTY INTERFACE_LINK_OPTIONS "-Wl,-rpath,${_jvm_dir}")
endif()

set(CAPTURE_LOG4J_JAR /usr/share/java/log4j-1.2.jar CACHE FILEPATH "Apache log4j 1.2 jar")
