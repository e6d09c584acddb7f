// The local frame of one operation: the references it makes go when it ends,
// so an operation repeated thousands of times inside one native call (a
// session's events and log lines) leaves none behind. It logs nothing, so
// the logger can hold its own references in one; a caller that logs says
// why a frame failed through FramePushed (bridge/JniCall.h).
#pragma once

#include <jni.h>

class VLocalFrame {
public:
  // When no frame can be pushed the VM's OutOfMemoryError is cleared, and
  // Pushed() is false.
  VLocalFrame(JNIEnv* env, jint capacity);
  ~VLocalFrame();
  VLocalFrame(const VLocalFrame&) = delete;
  VLocalFrame& operator=(const VLocalFrame&) = delete;

  bool Pushed() const { return pushed; }

  // Ends the frame now, carrying `result` out as a new local reference of
  // the enclosing frame (null stays null).
  template <typename T>
  T Pop(T result) {
    return static_cast<T>(PopWith(result));
  }

private:
  jobject PopWith(jobject result);

  JNIEnv* env;
  bool pushed;
};
