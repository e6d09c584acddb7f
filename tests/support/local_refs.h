// Counts the local references the library holds, whatever the JVM reports.
//
// LocalRefVm forwards to the real VM; its GetEnv hands each thread a JNIEnv
// of its own whose functions forward to the real ones (with the real env)
// and keep, per thread, the references made in each local frame. A native
// call opens a tracked frame (CallNative does, as the JVM opens one around a
// native method); references made outside any tracked frame are not counted.
#pragma once

#include <jni.h>

namespace capture::test {

class LocalRefVm {
public:
  explicit LocalRefVm(JavaVM* real);
  LocalRefVm(const LocalRefVm&) = delete;
  LocalRefVm& operator=(const LocalRefVm&) = delete;

  JavaVM* vm() { return &shim.vm; }

private:
  static LocalRefVm* From(JavaVM* vm);
  static jint JNICALL DestroyJavaVM(JavaVM* vm);
  static jint JNICALL AttachCurrentThread(JavaVM* vm, void** env, void* args);
  static jint JNICALL DetachCurrentThread(JavaVM* vm);
  static jint JNICALL GetEnv(JavaVM* vm, void** env, jint version);
  static jint JNICALL AttachCurrentThreadAsDaemon(JavaVM* vm, void** env, void* args);
  // The counting environment of the calling thread, over `real`.
  jint HandOut(jint result, JNIEnv* real, void** env);

  // Standard layout with the JavaVM first, so From() can cast back.
  struct Shim {
    JavaVM vm;
    LocalRefVm* owner;
  };

  Shim shim;
  JNIInvokeInterface_ table;
  JavaVM* real;
};

// What one native call (the outermost tracked frame) held.
struct NativeFrameReport {
  int peak = 0;                  // most live references at once, all frames of the call
  int overCount = 0;             // largest count of a frame over its capacity, 0 if none
  int overCapacity = 0;          // that frame's capacity
  bool overNativeFrame = false;  // that frame was the native method's own
  int unbalancedFrames = 0;      // pops without a push, pushes left open
};

// A native method's frame in the tracker of the calling thread. When the
// outermost one closes, a frame that ever held more references than its
// capacity (the native frame's, or the one given to PushLocalFrame or
// EnsureLocalCapacity) fails the test, non-fatally.
class TrackedNativeFrame {
public:
  explicit TrackedNativeFrame(jint capacity);
  ~TrackedNativeFrame();
  TrackedNativeFrame(const TrackedNativeFrame&) = delete;
  TrackedNativeFrame& operator=(const TrackedNativeFrame&) = delete;
};

// On the calling thread: references the library holds now in tracked
// frames, and the most it held at once in the current (or last) native call.
int LiveLocalRefs();
int LocalRefPeak();
NativeFrameReport LastNativeFrameReport();

}  // namespace capture::test
