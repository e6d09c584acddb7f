#include "bridge/JniCall.h"

VLocalFrame::VLocalFrame(JNIEnv* env, jint capacity, const char* caller)
    : env(env), pushed(env->PushLocalFrame(capacity) == JNI_OK) {
  if (pushed) return;
  // The VM threw OutOfMemoryError; it must not reach the next JNI call.
  env->ExceptionClear();
  if (caller) VLogger::Error("%s out of local references", caller);
}

VLocalFrame::~VLocalFrame() {
  if (pushed) env->PopLocalFrame(nullptr);
}

jobject VLocalFrame::PopWith(jobject result) {
  if (!pushed) return result;
  pushed = false;
  return env->PopLocalFrame(result);
}
