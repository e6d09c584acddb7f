// Diagnostic lines to the Java side's log4j logger "NativeScreenCapture".
#pragma once

#include <jni.h>
#include <stdarg.h>

// Argument `f` is a printf format whose arguments start at `a`.
#if defined(__GNUC__)
#define VLOGGER_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define VLOGGER_FORMAT(f, a)
#endif
#define VLOGGER_PRINTF_FORMAT VLOGGER_FORMAT(1, 2)

class VLogger {
public:
  // Capacity of one line, terminator included: longer lines are cut.
  static const int MESSAGE_SIZE = 1024;

  // The process-wide logger, created on the first call.
  static VLogger* Instance();

  // One printf-formatted line at debug or error level.
  static void Debug(const char* format, ...) VLOGGER_PRINTF_FORMAT;
  static void Error(const char* format, ...) VLOGGER_PRINTF_FORMAT;
  // Error for a caller that was handed the format and its arguments.
  static void ErrorV(const char* format, va_list args) VLOGGER_FORMAT(1, 0);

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
