// How the library calls into Java: every look-up logs its own failure, every
// Java exception is cleared where it happens and logged with the caller's
// line, and every operation holds its local references in a frame of its own.
#pragma once

#include <jni.h>
#include <stdarg.h>

#include "bridge/JavaException.h"
#include "bridge/VLogger.h"

// What a look-up (FindClass, GetMethodID, GetStaticMethodID, GetFieldID)
// gave. When that is null its error (NoClassDefFoundError, NoSuchMethodError:
// no more than the caller's line says) is cleared, and the caller's
// printf-formatted line logged at error level.
template <typename Id>
Id LookedUp(JNIEnv* env, Id id, const char* format, ...) VLOGGER_FORMAT(3, 4);

template <typename Id>
Id LookedUp(JNIEnv* env, Id id, const char* format, ...) {
  if (!id) {
    env->ExceptionClear();
    va_list args;
    va_start(args, format);
    VLogger::ErrorV(format, args);
    va_end(args);
  }
  return id;
}

// If a Java exception is pending: clears it, hands its description
// ("java.lang.IllegalStateException: text") to `log`, which writes the
// caller's line, and returns true.
template <typename Log>
bool ClearJavaException(JNIEnv* env, Log log) {
  char description[512];
  if (!TakeJavaException(env, description, sizeof description)) return false;
  log(description);
  return true;
}

// The local frame of one operation: the references it makes go when it ends,
// so an operation repeated thousands of times inside one native call (a
// session's events and log lines) leaves none behind.
class VLocalFrame {
public:
  // When no frame can be pushed the error is cleared and "<caller> out of
  // local references" logged; a null caller logs nothing (the logger's own).
  VLocalFrame(JNIEnv* env, jint capacity, const char* caller);
  ~VLocalFrame();
  VLocalFrame(const VLocalFrame&) = delete;
  VLocalFrame& operator=(const VLocalFrame&) = delete;

  bool Pushed() const { return pushed; }

  // Ends the frame now, carrying `result` out as a new local reference of
  // the enclosing frame (null stays null).
  template <typename T>
  T Pop(T result) {
    return static_cast<T>(PopWith(result));
  }

private:
  jobject PopWith(jobject result);

  JNIEnv* env;
  bool pushed;
};
