// A JavaVM that forwards to the real one and counts what is asked of it,
// to show that code made no Java call at all (every bridge operation starts
// by asking the saved VM for the thread's environment).
#pragma once

#include <jni.h>

namespace capture::test {

class CountingJavaVM {
public:
  explicit CountingJavaVM(JavaVM* real);
  CountingJavaVM(const CountingJavaVM&) = delete;
  CountingJavaVM& operator=(const CountingJavaVM&) = delete;

  JavaVM* vm() { return &shim.vm; }

  int getEnvCalls = 0;
  int attachCalls = 0;  // AttachCurrentThread and AttachCurrentThreadAsDaemon
  int detachCalls = 0;
  int destroyCalls = 0;
  int lastGetEnvVersion = 0;

  int Total() const { return getEnvCalls + attachCalls + detachCalls + destroyCalls; }

private:
  static CountingJavaVM* From(JavaVM* vm);
  static jint JNICALL DestroyJavaVM(JavaVM* vm);
  static jint JNICALL AttachCurrentThread(JavaVM* vm, void** env, void* args);
  static jint JNICALL DetachCurrentThread(JavaVM* vm);
  static jint JNICALL GetEnv(JavaVM* vm, void** env, jint version);
  static jint JNICALL AttachCurrentThreadAsDaemon(JavaVM* vm, void** env, void* args);

  // Standard layout with the JavaVM first, so From() can cast back.
  struct Shim {
    JavaVM vm;
    CountingJavaVM* owner;
  };

  Shim shim;
  JNIInvokeInterface_ table;
  JavaVM* real;
};

}  // namespace capture::test
