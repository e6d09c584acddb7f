/*
 * Turns plain state and status numbers into Java objects and delivers capture events to the Java
 * manager. FireCaptureEvent fetches the manager, has NewCaptureEvent build the event around the
 * constant from ToJavaCaptureState, and then makes the delivering call. These steps nest, each in
 * a local frame of its own, and a result is popped into the frame of its caller. A failed step
 * gives null or an early return instead of a pending exception, so the capture goes on without the
 * event.
 */
#include "bridge/VCaptureEvents.h"

#include "bridge/JniCall.h"
#include "bridge/JniEnv.h"
#include "bridge/VLogger.h"

namespace {

// FindClass takes names with slashes, and a nested class is joined to its outer class with a
// dollar sign.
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

// Room for the references of one operation: its class, the objects it makes
// or is handed back, and the exception of a failed call while it is described.
const jint OPERATION_FRAME_CAPACITY = 4;

// A Java exception left pending would poison the next JNI call of the
// session thread: clear it and say where it came from.
bool JavaFailed(JNIEnv* env, const char* what) {
  return ClearJavaException(
      env, [&](const char* thrown) { VLogger::Error("%s Failed: %s", what, thrown); });
}

jclass FindClass(JNIEnv* env, const char* name, const char* caller) {
  return LookedUp(env, env->FindClass(name), "%s Unable to find class %s", caller, name);
}

jmethodID Method(JNIEnv* env, CachedMethod& slot, jclass cls, const char* name,
                 const char* signature, bool isStatic, const char* caller) {
  // Only the first call on a slot uses the class, name and signature, so a slot must stay with one
  // method. After a failed lookup the null ID stays, and later calls return it without a new log
  // line.
  if (!slot.looked) {
    slot.looked = true;
    jmethodID id = isStatic ? env->GetStaticMethodID(cls, name, signature)
                            : env->GetMethodID(cls, name, signature);
    slot.id = LookedUp(env, id, "%s Unable to find method %s%s", caller, name, signature);
  }
  return slot.id;
}

// values()[index] of a Java enum, as a new local reference.
jobject EnumConstant(JNIEnv* env, const char* className, CachedMethod& values,
                     const char* signature, int32_t index, const char* caller) {
  VLocalFrame frame(env, OPERATION_FRAME_CAPACITY);
  if (!FramePushed(frame, caller)) return nullptr;
  jclass cls = FindClass(env, className, caller);
  if (cls == nullptr) return nullptr;
  jmethodID method = Method(env, values, cls, "values", signature, true, caller);
  if (method == nullptr) return nullptr;
  jobjectArray all = static_cast<jobjectArray>(env->CallStaticObjectMethod(cls, method));
  if (JavaFailed(env, caller) || all == nullptr) return nullptr;
  // GetObjectArrayElement would throw for an index outside the array, so it is checked first. With
  // three constants, 0 to 2 pass, while -1 and 3 are logged and give null.
  if (index < 0 || index >= env->GetArrayLength(all)) {
    VLogger::Error("%s No constant %d in %s", caller, index, className);
    return nullptr;
  }
  // The element belongs to this frame and would die with it; Pop hands the caller a reference that
  // outlives the frame, while the class and the array go.
  return frame.Pop(env->GetObjectArrayElement(all, index));
}

void CallIntSetter(JNIEnv* env, jobject object, CachedMethod& slot, jclass cls, const char* name,
                   int32_t value) {
  // A setter that is missing or throws costs only its own value: the event is still delivered,
  // without that number set.
  jmethodID method = Method(env, slot, cls, name, "(I)V", false, "NewCaptureEvent");
  if (method == nullptr) return;
  env->CallVoidMethod(object, method, static_cast<jint>(value));
  JavaFailed(env, "NewCaptureEvent");
}

}  // namespace

jobject ToJavaCaptureState(JNIEnv* env, int32_t state) {
  return EnumConstant(env, STATE_CLASS, stateValues, "()[Lcom/velmor/tarnel/capture/VCaptureState;",
                      state, "ToJavaCaptureState");
}

jobject ToJavaStatus(int32_t status) {
  JNIEnv* env = GetJniEnv();
  // On a thread the JVM has not attached there is no way to reach the enum, so the result is null.
  if (env == nullptr) return nullptr;
  return EnumConstant(env, STATUS_CLASS, statusValues,
                      "()[Lcom/velmor/tarnel/capture/VCaptureSession$Status;", status,
                      "ToJavaStatus");
}

jobject NewCaptureEvent(JNIEnv* env, jobject source, int32_t state, int32_t screenCount,
                        int32_t captureTime, int32_t elapsedTime) {
  // Up to four references live here: the class, the state constant popped out of the inner frame,
  // the event, and an exception. The array of all states stays in the inner frame and does not
  // count.
  VLocalFrame frame(env, OPERATION_FRAME_CAPACITY);
  if (!FramePushed(frame, "NewCaptureEvent")) return nullptr;
  jclass eventClass = FindClass(env, EVENT_CLASS, "NewCaptureEvent");
  if (eventClass == nullptr) return nullptr;
  jobject stateConstant = ToJavaCaptureState(env, state);
  jmethodID init = Method(env, eventInit, eventClass, "<init>",
                          "(Ljava/lang/Object;Lcom/velmor/tarnel/capture/VCaptureState;)V", false,
                          "NewCaptureEvent");
  if (init == nullptr) return nullptr;
  jobject event = env->NewObject(eventClass, init, source, stateConstant);
  // The exception must be cleared before the setters run, because JNI allows hardly any call while
  // one is pending.
  if (JavaFailed(env, "NewCaptureEvent") || event == nullptr) return nullptr;
  CallIntSetter(env, event, eventSetScreenCount, eventClass, "setScreenCount", screenCount);
  CallIntSetter(env, event, eventSetCaptureTime, eventClass, "setCaptureTime", captureTime);
  CallIntSetter(env, event, eventSetElapsedTime, eventClass, "setElapsedTime", elapsedTime);
  return frame.Pop(event);
}

void FireCaptureEvent(int32_t state, int32_t screenCount, int32_t captureTime,
                      int32_t elapsedTime) {
  JNIEnv* env = GetJniEnv();
  if (env == nullptr) return;
  VLocalFrame frame(env, OPERATION_FRAME_CAPACITY);
  if (!FramePushed(frame, "FireCaptureEvent")) return;
  jclass managerClass = FindClass(env, MANAGER_CLASS, "FireCaptureEvent");
  if (managerClass == nullptr) return;
  jmethodID getInstance =
      Method(env, managerGetInstance, managerClass, "getInstance",
             "()Lcom/velmor/tarnel/capture/VCaptureManager;", true, "FireCaptureEvent");
  if (getInstance == nullptr) return;
  jobject manager = env->CallStaticObjectMethod(managerClass, getInstance);
  // Tested before the null check, so that the message below stands only for a getInstance that
  // returned normally.
  if (JavaFailed(env, "FireCaptureEvent")) return;
  if (manager == nullptr) {
    VLogger::Error("FireCaptureEvent VCaptureManager.getInstance returned null");
    return;
  }
  jobject event = NewCaptureEvent(env, manager, state, screenCount, captureTime, elapsedTime);
  jmethodID fire =
      Method(env, managerFireCaptureEvent, managerClass, "fireCaptureEvent",
             "(Lcom/velmor/tarnel/capture/VCaptureEvent;)V", false, "FireCaptureEvent");
  // A null here comes from a step that does its own logging, so the event is dropped without
  // another message.
  if (event == nullptr || fire == nullptr) return;
  // This returns only when the Java method does, so slow Java code holds up the thread that fired
  // the event.
  env->CallVoidMethod(manager, fire, event);
  // A listener that throws must not end the session.
  JavaFailed(env, "FireCaptureEvent");
}
