// The library's front door: the five native methods of
// com.velmor.tarnel.capture.VCaptureSession and the module entry point.
#include <jni.h>

#include <mutex>

#include "bridge/VCaptureEvents.h"
#include "platform/win32.h"
#include "recording/VCaptureInterrupt.h"
#include "session/VCaptureController.h"
#include "session/VCaptureWindow.h"
#include "session/VSessionTurn.h"

namespace {

// Only posts: the session thread does the work. Without a session window
// nothing is posted (a null window would post to the calling thread).
jboolean PostToSession(UINT message) {
  HWND window = captureWindow;
  if (window == nullptr) return JNI_FALSE;
  return PostMessageA(window, message, 0, 0) ? JNI_TRUE : JNI_FALSE;
}

// Marked before it is posted: the session thread may be deep in a frame, and
// clears the mark only when it handles the request.
jboolean InterruptSession(UINT message) {
  if (captureWindow == nullptr) return JNI_FALSE;
  VCaptureInterrupt::Raise();
  return PostToSession(message);
}

}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_createSession(
    JNIEnv*, jclass, jstring path, jstring kind, jobject settings) {
  int32_t status = STATUS_FAILED;
  {
    VSessionTurn turn;
    if (turn.Granted()) status = VCaptureWindow::RunSession(path, kind, settings);
  }
  // A refused call and a session that ends may get here at the same time;
  // the Status look-up is cached on first use.
  static std::mutex statusMutex;
  std::lock_guard<std::mutex> lock(statusMutex);
  return ToJavaStatus(status);
}

JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_pauseCapture(JNIEnv*,
                                                                                       jclass) {
  return InterruptSession(WM_CAPTURE_PAUSE);
}

JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_resumeCapture(JNIEnv*,
                                                                                        jclass) {
  return PostToSession(WM_CAPTURE_RESUME);
}

JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_stopCapture(JNIEnv*,
                                                                                      jclass) {
  return InterruptSession(WM_CAPTURE_STOP);
}

JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_cancelCapture(JNIEnv*,
                                                                                        jclass) {
  return InterruptSession(WM_CAPTURE_CANCEL);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reason;
  (void)reserved;
  moduleInstance = instance;
  return TRUE;
}

}  // extern "C"

#ifndef _WIN32
// No loader calls an entry point on the host: the library's module handle is
// the one the virtual desktop serves its resources under.
#include "platform/vdesk.h"
namespace {
const BOOL moduleAttached = DllMain(vdesk::LibraryModule(), 1 /* DLL_PROCESS_ATTACH */, nullptr);
}  // namespace
#endif
