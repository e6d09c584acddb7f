// How the library calls into Java: every look-up logs its own failure, every
// Java exception is cleared where it happens and logged with the caller's
// line, and every operation holds its local references in a frame of its own.
#pragma once

#include <jni.h>
#include <stdarg.h>

#include "bridge/JavaException.h"
#include "bridge/VLocalFrame.h"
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

// What the look-up of an optional member gave: a Java side without it gets
// null, with the look-up's error cleared and nothing logged, and loses
// nothing else.
template <typename Id>
Id LookedUpOptional(JNIEnv* env, Id id) {
  if (!id) env->ExceptionClear();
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

// True when `frame` was pushed; otherwise logs "<caller> out of local
// references" (the frame has cleared the VM's error already).
bool FramePushed(const VLocalFrame& frame, const char* caller);
