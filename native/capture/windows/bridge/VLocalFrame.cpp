#include "bridge/VLocalFrame.h"

VLocalFrame::VLocalFrame(JNIEnv* env, jint capacity)
    : env(env), pushed(env->PushLocalFrame(capacity) == JNI_OK) {
  // The VM threw OutOfMemoryError; it must not reach the next JNI call.
  if (!pushed) env->ExceptionClear();
}

VLocalFrame::~VLocalFrame() {
  if (pushed) env->PopLocalFrame(nullptr);
}

jobject VLocalFrame::PopWith(jobject result) {
  if (!pushed) return result;
  pushed = false;
  return env->PopLocalFrame(result);
}
