/*
 * Reads the code and modifiers of a Java key stroke through its two int getters, in a local frame
 * that releases the class reference on return.
 */
#include "bridge/VKeyStroke.h"

#include "bridge/JniCall.h"
#include "bridge/JniEnv.h"
#include "bridge/VLogger.h"

namespace {

// The class, and the exception of a getter that throws while it is described.
const jint LOAD_FRAME_CAPACITY = 2;

bool ReadInt(JNIEnv* env, jobject keyStroke, jclass cls, const char* getter, jint* value) {
  jmethodID method =
      LookedUp(env, env->GetMethodID(cls, getter, "()I"), "VKeyStroke::Load %s not found", getter);
  if (!method) return false;
  jint result = env->CallIntMethod(keyStroke, method);
  // The exception has to be cleared before the next getter is looked up, and `*value` stays
  // untouched when there was one.
  bool threw = ClearJavaException(env, [&](const char* thrown) {
    VLogger::Error("VKeyStroke::Load %s threw %s", getter, thrown);
  });
  if (threw) return false;
  *value = result;
  return true;
}

}  // namespace

bool VKeyStroke::Load(jobject keyStroke) {
  JNIEnv* env = GetJniEnv();
  if (!env) {
    VLogger::Error("VKeyStroke::Load no Java environment");
    return false;
  }
  if (!keyStroke) {
    VLogger::Error("VKeyStroke::Load no key stroke");
    return false;
  }
  VLocalFrame frame(env, LOAD_FRAME_CAPACITY);
  if (!FramePushed(frame, "VKeyStroke::Load")) return false;
  jclass cls = LookedUp(env, env->FindClass("com/velmor/tarnel/capture/VKeyStroke"),
                        "VKeyStroke::Load class com/velmor/tarnel/capture/VKeyStroke not found");
  if (!cls) return false;
  // Both numbers go to locals first: if getCode succeeds and getModifiers fails, the old pair
  // stays together instead of mixing a new code with old modifiers.
  jint newCode = 0;
  jint newModifiers = 0;
  if (!ReadInt(env, keyStroke, cls, "getCode", &newCode) ||
      !ReadInt(env, keyStroke, cls, "getModifiers", &newModifiers)) {
    return false;
  }
  code = newCode;
  modifiers = newModifiers;
  return true;
}
