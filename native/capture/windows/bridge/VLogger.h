// Diagnostic lines to the Java side's log4j logger "NativeScreenCapture", or
// to standard error without log4j; there every error line is also handed to
// the Java side's collector of a session's errors, when it has one.
#pragma once

#include <jni.h>
#include <stdarg.h>

#include "bridge/VPrintfFormat.h"
#include "platform/win32.h"

class VLogger {
public:
  // Capacity of one line, terminator included: longer lines are cut.
  static const int MESSAGE_SIZE = 1024;

  // The process-wide logger, created on the first call.
  static VLogger* Instance();

  // One printf-formatted line at debug or error level.
  static void Debug(const char* format, ...) VPRINTF_FORMAT(1, 2);
  static void Error(const char* format, ...) VPRINTF_FORMAT(1, 2);
  // Error for a caller that was handed the format and its arguments.
  static void ErrorV(const char* format, va_list args) VPRINTF_FORMAT(1, 0);

  // An error line that repeats (a disk that stays full fails every record
  // the same way) is logged the first time only; its repeats within the
  // next second are counted and logged as one line with the count when the
  // second is over, seen at the next line or at EndedRepeats, or at once
  // when the writing that failed succeeds again (AllRepeats). Seconds are
  // those of GetTickCount.
  static void EndedRepeats();
  static void AllRepeats();

private:
  VLogger();
  VLogger(const VLogger&) = delete;
  VLogger& operator=(const VLogger&) = delete;

  struct Repeat;

  void Log(bool error, const char* format, va_list args);
  // True when the formatted line is a repeat to be counted, not logged.
  bool CountRepeat(DWORD now);
  // Logs the count of every repeated line whose second is over (`all`: of
  // every one) and forgets those lines.
  void LogRepeats(bool all, DWORD now);
  void EmitCount(const Repeat& repeat);
  void Emit(bool error);
  void LookUpJava(JNIEnv* env);
  void LookUpLog4j(JNIEnv* env);
  void LookUpConsoleLines(JNIEnv* env);
  jstring NewMessage(JNIEnv* env);
  bool SendToJava(JNIEnv* env, jstring message, bool error);
  void WriteToConsole(bool error);
  void TellConsoleLines(JNIEnv* env, jstring message);

  char* messageBuffer;
  Repeat* repeats;
  jclass logManagerClass;
  jclass loggerClass;
  jmethodID getLoggerMethod;
  jmethodID debugMethod;
  jmethodID errorMethod;
  jclass consoleLinesClass;
  jmethodID consoleLineMethod;
  bool javaLookedUp;
};
