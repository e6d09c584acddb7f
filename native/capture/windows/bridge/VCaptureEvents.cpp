#include "bridge/VCaptureEvents.h"

#include "bridge/JavaException.h"
#include "bridge/JniEnv.h"
#include "bridge/VLogger.h"

namespace {

const char* const MANAGER_CLASS = "com/velmor/tarnel/capture/VCaptureManager";
const char* const EVENT_CLASS = "com/velmor/tarnel/capture/VCaptureEvent";
const char* const STATE_CLASS = "com/velmor/tarnel/capture/VCaptureState";
const char* const STATUS_CLASS = "com/velmor/tarnel/capture/VCaptureSession$Status";

// A method ID looked up once per process. The flag is set before the lookup,
// so a failed lookup is not repeated on every event.
struct CachedMethod {
  bool looked;
  jmethodID id;
};

CachedMethod stateValues = {false, nullptr};
CachedMethod eventInit = {false, nullptr};
CachedMethod eventSetScreenCount = {false, nullptr};
CachedMethod eventSetCaptureTime = {false, nullptr};
CachedMethod eventSetElapsedTime = {false, nullptr};
CachedMethod managerGetInstance = {false, nullptr};
CachedMethod managerFireCaptureEvent = {false, nullptr};
CachedMethod statusValues = {false, nullptr};

// A Java exception left pending would poison the next JNI call of the
// session thread: clear it and say where it came from.
bool JavaFailed(JNIEnv* env, const char* what) {
  char description[256];
  if (!TakeJavaException(env, description, sizeof(description))) return false;
  VLogger::Error("%s Failed: %s", what, description);
  return true;
}

jclass FindClass(JNIEnv* env, const char* name, const char* caller) {
  jclass cls = env->FindClass(name);
  if (cls == nullptr) {
    char description[256];
    TakeJavaException(env, description, sizeof(description));
    VLogger::Error("%s Unable to find class %s", caller, name);
  }
  return cls;
}

jmethodID Method(JNIEnv* env, CachedMethod& slot, jclass cls, const char* name,
                 const char* signature, bool isStatic, const char* caller) {
  if (!slot.looked) {
    slot.looked = true;
    slot.id = isStatic ? env->GetStaticMethodID(cls, name, signature)
                       : env->GetMethodID(cls, name, signature);
    if (slot.id == nullptr) {
      char description[256];
      TakeJavaException(env, description, sizeof(description));
      VLogger::Error("%s Unable to find method %s%s", caller, name, signature);
    }
  }
  return slot.id;
}

// values()[index] of a Java enum, as a new local reference.
jobject EnumConstant(JNIEnv* env, const char* className, CachedMethod& values,
                     const char* signature, int32_t index, const char* caller) {
  jclass cls = FindClass(env, className, caller);
  if (cls == nullptr) return nullptr;
  jobject constant = nullptr;
  jmethodID method = Method(env, values, cls, "values", signature, true, caller);
  if (method != nullptr) {
    jobjectArray all = static_cast<jobjectArray>(env->CallStaticObjectMethod(cls, method));
    if (!JavaFailed(env, caller) && all != nullptr) {
      if (index >= 0 && index < env->GetArrayLength(all)) {
        constant = env->GetObjectArrayElement(all, index);
      } else {
        VLogger::Error("%s No constant %d in %s", caller, index, className);
      }
    }
    if (all != nullptr) env->DeleteLocalRef(all);
  }
  env->DeleteLocalRef(cls);
  return constant;
}

void CallIntSetter(JNIEnv* env, jobject object, CachedMethod& slot, jclass cls,
                   const char* name, int32_t value) {
  jmethodID method = Method(env, slot, cls, name, "(I)V", false, "NewCaptureEvent");
  if (method == nullptr) return;
  env->CallVoidMethod(object, method, static_cast<jint>(value));
  JavaFailed(env, "NewCaptureEvent");
}

}  // namespace

jobject ToJavaCaptureState(JNIEnv* env, int32_t state) {
  return EnumConstant(env, STATE_CLASS, stateValues,
                      "()[Lcom/velmor/tarnel/capture/VCaptureState;", state,
                      "ToJavaCaptureState");
}

jobject ToJavaStatus(int32_t status) {
  JNIEnv* env = GetJniEnv();
  if (env == nullptr) return nullptr;
  return EnumConstant(env, STATUS_CLASS, statusValues,
                      "()[Lcom/velmor/tarnel/capture/VCaptureSession$Status;", status,
                      "ToJavaStatus");
}

jobject NewCaptureEvent(JNIEnv* env, jobject source, int32_t state, int32_t screenCount,
                        int32_t captureTime, int32_t elapsedTime) {
  jclass eventClass = FindClass(env, EVENT_CLASS, "NewCaptureEvent");
  if (eventClass == nullptr) return nullptr;
  jobject event = nullptr;
  jobject stateConstant = ToJavaCaptureState(env, state);
  jmethodID init = Method(env, eventInit, eventClass, "<init>",
                          "(Ljava/lang/Object;Lcom/velmor/tarnel/capture/VCaptureState;)V",
                          false, "NewCaptureEvent");
  if (init != nullptr) {
    event = env->NewObject(eventClass, init, source, stateConstant);
    if (JavaFailed(env, "NewCaptureEvent")) event = nullptr;
  }
  if (event != nullptr) {
    CallIntSetter(env, event, eventSetScreenCount, eventClass, "setScreenCount", screenCount);
    CallIntSetter(env, event, eventSetCaptureTime, eventClass, "setCaptureTime", captureTime);
    CallIntSetter(env, event, eventSetElapsedTime, eventClass, "setElapsedTime", elapsedTime);
  }
  if (stateConstant != nullptr) env->DeleteLocalRef(stateConstant);
  env->DeleteLocalRef(eventClass);
  return event;
}

void FireCaptureEvent(int32_t state, int32_t screenCount, int32_t captureTime,
                      int32_t elapsedTime) {
  JNIEnv* env = GetJniEnv();
  if (env == nullptr) return;
  jclass managerClass = FindClass(env, MANAGER_CLASS, "FireCaptureEvent");
  if (managerClass == nullptr) return;
  jobject manager = nullptr;
  jmethodID getInstance =
      Method(env, managerGetInstance, managerClass, "getInstance",
             "()Lcom/velmor/tarnel/capture/VCaptureManager;", true, "FireCaptureEvent");
  if (getInstance != nullptr) {
    manager = env->CallStaticObjectMethod(managerClass, getInstance);
    if (JavaFailed(env, "FireCaptureEvent")) {
      manager = nullptr;
    } else if (manager == nullptr) {
      VLogger::Error("FireCaptureEvent VCaptureManager.getInstance returned null");
    }
  }
  if (manager != nullptr) {
    jobject event =
        NewCaptureEvent(env, manager, state, screenCount, captureTime, elapsedTime);
    jmethodID fire = Method(env, managerFireCaptureEvent, managerClass, "fireCaptureEvent",
                            "(Lcom/velmor/tarnel/capture/VCaptureEvent;)V", false,
                            "FireCaptureEvent");
    if (event != nullptr && fire != nullptr) {
      env->CallVoidMethod(manager, fire, event);
      // A listener that throws must not end the session.
      JavaFailed(env, "FireCaptureEvent");
    }
    if (event != nullptr) env->DeleteLocalRef(event);
    env->DeleteLocalRef(manager);
  }
  env->DeleteLocalRef(managerClass);
}
