// Diagnostic lines to the Java side's log4j logger "NativeScreenCapture".
#pragma once

#include <jni.h>
#include <stdarg.h>

#if defined(__GNUC__)
#  define VLOGGER_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#  define VLOGGER_PRINTF_FORMAT
#endif

class VLogger {
public:
  // Capacity of one line, terminator included: longer lines are cut.
  static const int MESSAGE_SIZE = 1024;

  // The process-wide logger, created on the first call.
  static VLogger* Instance();

  // One printf-formatted line at debug or error level.
  static void Debug(const char* format, ...) VLOGGER_PRINTF_FORMAT;
  static void Error(const char* format, ...) VLOGGER_PRINTF_FORMAT;

private:
  VLogger();
  VLogger(const VLogger&) = delete;
  VLogger& operator=(const VLogger&) = delete;

  void Log(bool error, const char* format, va_list args);
  void LookUpJava(JNIEnv* env);
  bool SendToJava(JNIEnv* env, bool error);
  void WriteToConsole(bool error);

  char* messageBuffer;
  jclass logManagerClass;
  jclass loggerClass;
  jmethodID getLoggerMethod;
  jmethodID debugMethod;
  jmethodID errorMethod;
  bool javaLookedUp;
};
