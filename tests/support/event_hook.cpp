/*
 * Lets a C++ callback run when the Java manager fires an event. The hook's address is stored in a
 * Java listener as a long and comes back as the handle of the native method, where Deliver turns
 * it into the hook again and calls the callback.
 */
#include "event_hook.h"

#include <cstdint>

namespace capture::test {

namespace {

constexpr const char* kListenerClass = "com/velmor/tarnel/test/NativeCaptureListener";
constexpr const char* kListenerSignature = "(Lcom/velmor/tarnel/capture/VCaptureListener;)V";

jobject Manager() {
  return CallStaticObject("com/velmor/tarnel/capture/VCaptureManager", "getInstance",
                          "()Lcom/velmor/tarnel/capture/VCaptureManager;");
}

}  // namespace

EventHook::EventHook(Callback callback) : callback(std::move(callback)) {
  LocalFrame frame;
  jclass cls = FindClass(kListenerClass);
  if (!cls) return;
  // The native method belongs to the class, so one registration serves all hooks; a failed one
  // leaves the flag false and the next hook tries again.
  static bool registered = false;
  if (!registered) {
    JNINativeMethod method = {const_cast<char*>("captureChanged"), const_cast<char*>("(JII)V"),
                              reinterpret_cast<void*>(&EventHook::Deliver)};
    registered = Env()->RegisterNatives(cls, &method, 1) == JNI_OK;
    ExpectNoJavaException("registering NativeCaptureListener");
  }
  jobject hook =
      NewObject(kListenerClass, "(J)V", static_cast<jlong>(reinterpret_cast<intptr_t>(this)));
  jobject manager = Manager();
  if (!hook || !manager) return;
  CallVoid(manager, "addCaptureListener", kListenerSignature, hook);
  listener = GlobalRef(hook);
}

// Java holds a bare address of this object, so the listener has to leave the manager before the
// object goes.
EventHook::~EventHook() {
  if (!listener || !Env()) return;
  LocalFrame frame;
  if (jobject manager = Manager())
    CallVoid(manager, "removeCaptureListener", kListenerSignature, listener.get());
}

void JNICALL EventHook::Deliver(JNIEnv*, jclass, jlong handle, jint state, jint screens) {
  auto* hook = reinterpret_cast<EventHook*>(static_cast<intptr_t>(handle));
  if (hook->callback) hook->callback(state, screens);
}

}  // namespace capture::test
