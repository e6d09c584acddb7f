#include "bridge/VKeyStroke.h"

#include "bridge/JavaException.h"
#include "bridge/JniEnv.h"
#include "bridge/VLogger.h"

namespace {

bool ReadInt(JNIEnv* env, jobject keyStroke, jclass cls, const char* getter, jint* value) {
  char failure[256];
  jmethodID method = env->GetMethodID(cls, getter, "()I");
  if (!method) {
    TakeJavaException(env, failure, sizeof failure);
    VLogger::Error("VKeyStroke::Load %s not found", getter);
    return false;
  }
  *value = env->CallIntMethod(keyStroke, method);
  if (TakeJavaException(env, failure, sizeof failure)) {
    VLogger::Error("VKeyStroke::Load %s threw %s", getter, failure);
    return false;
  }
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
  jclass cls = env->FindClass("com/velmor/tarnel/capture/VKeyStroke");
  if (!cls) {
    char failure[256];
    TakeJavaException(env, failure, sizeof failure);
    VLogger::Error("VKeyStroke::Load class com/velmor/tarnel/capture/VKeyStroke not found");
    return false;
  }
  jint newCode = 0;
  jint newModifiers = 0;
  bool loaded = ReadInt(env, keyStroke, cls, "getCode", &newCode) &&
                ReadInt(env, keyStroke, cls, "getModifiers", &newModifiers);
  env->DeleteLocalRef(cls);
  if (!loaded) return false;
  code = newCode;
  modifiers = newModifiers;
  return true;
}
