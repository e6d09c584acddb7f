// Test code run from inside a capture event, on the thread that fired it
// (a listener on VCaptureManager with a native method).
#pragma once

#include <functional>

#include "jni_helpers.h"

namespace capture::test {

class EventHook {
public:
  // state: the VCaptureState ordinal; screens: the event's screen count.
  using Callback = std::function<void(int state, int screens)>;

  explicit EventHook(Callback callback);
  ~EventHook();
  EventHook(const EventHook&) = delete;
  EventHook& operator=(const EventHook&) = delete;

private:
  static void JNICALL Deliver(JNIEnv* env, jclass, jlong handle, jint state, jint screens);

  Callback callback;
  GlobalRef listener;
};

}  // namespace capture::test
