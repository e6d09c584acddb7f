// The pending Java exception of each thread.
#include "model.h"

#include <cstdio>

namespace {

// Answers the four JNI calls that inspect, print or clear the calling thread's pending exception,
// which is one object pointer in its ThreadEnv, null when nothing is pending. JNI permits these
// calls while an exception is pending, and all four pass true to Entry.
jboolean JNICALL ExceptionCheck(JNIEnv* e) {
  Entry in(e, "ExceptionCheck", true);
  return in.env->pending ? JNI_TRUE : JNI_FALSE;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv* e) {
  Entry in(e, "ExceptionOccurred", true);
  // Hands out a new local reference and leaves the exception pending; ExceptionClear is still
  // needed.
  return reinterpret_cast<jthrowable>(in.Local(in.env->pending));
}

void JNICALL ExceptionClear(JNIEnv* e) {
  Entry in(e, "ExceptionClear", true);
  in.env->pending = nullptr;
}

void JNICALL ExceptionDescribe(JNIEnv* e) {
  Entry in(e, "ExceptionDescribe", true);
  if (in.env->pending) {
    std::printf("INFO Java exception described by Capture.dll: %s: %s\n",
                in.env->pending->cls->name.c_str(), Utf8(in.env->pending->text).c_str());
    std::fflush(stdout);
    // Printing also ends the pending state, so a later ExceptionCheck gives false.
    in.env->pending = nullptr;
  }
}

}  // namespace

namespace jnihost {

void FillExceptionSlots(JNINativeInterface_& envTable) {
  HOST_ENV_SLOT(ExceptionCheck, &ExceptionCheck);
  HOST_ENV_SLOT(ExceptionOccurred, &ExceptionOccurred);
  HOST_ENV_SLOT(ExceptionClear, &ExceptionClear);
  HOST_ENV_SLOT(ExceptionDescribe, &ExceptionDescribe);
}

}  // namespace jnihost
