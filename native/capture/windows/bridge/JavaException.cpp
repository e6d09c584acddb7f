/*
 * Turns a pending exception into text, clearing it first because the look-ups and the toString
 * call must not run with one pending.
 */
#include "bridge/JavaException.h"

#include <stdio.h>
#include <stdlib.h>

#include "bridge/JStringToAnsi.h"

bool TakeJavaException(JNIEnv* env, char* text, size_t size) {
  if (!env->ExceptionCheck()) return false;
  jthrowable thrown = env->ExceptionOccurred();
  env->ExceptionClear();
  // Written before anything can fail, so the early return also leaves a usable text.
  if (size > 0) snprintf(text, size, "%s", "a Java exception");
  if (!thrown || env->PushLocalFrame(4) != JNI_OK) {
    env->ExceptionClear();
    if (thrown) env->DeleteLocalRef(thrown);
    return true;
  }
  jclass throwable = env->FindClass("java/lang/Throwable");
  jmethodID toString =
      throwable ? env->GetMethodID(throwable, "toString", "()Ljava/lang/String;") : nullptr;
  jstring description =
      toString ? static_cast<jstring>(env->CallObjectMethod(thrown, toString)) : nullptr;
  // A toString that throws in turn leaves the generic description.
  env->ExceptionClear();
  if (description && size > 0) {
    char* ansi = JStringToAnsi(description);
    if (ansi) {
      snprintf(text, size, "%s", ansi);
      FreeAnsi(ansi);
    }
  }
  // Frees the class and string references; the throwable predates the frame and needs its own
  // release.
  env->PopLocalFrame(nullptr);
  env->DeleteLocalRef(thrown);
  return true;
}
