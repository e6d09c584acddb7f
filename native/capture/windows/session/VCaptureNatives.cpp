// The library's front door: the five native methods of
// com.velmor.tarnel.capture.VCaptureSession and the module entry point.
#include <jni.h>

#include <mutex>

#include "bridge/JniCall.h"
#include "bridge/JniEnv.h"
#include "bridge/VCaptureEvents.h"
#include "bridge/VLogger.h"
#include "platform/win32.h"
#include "session/VCaptureController.h"
#include "session/VCaptureWindow.h"
#include "session/VSessionRequests.h"
#include "session/VSessionTurn.h"

namespace {

const char* const SESSION_CLASS = "com/velmor/tarnel/capture/VCaptureSession";

// VCaptureSession.start waits for this before it returns, so that a control
// call right after it is held for the session rather than lost. An optional
// member, found by its class's name: the natives' own argument is the class
// or an instance, as the Java side declares them, and is never used. A Java
// side without it waits for nothing.
void TellJavaSessionStarting() {
  JNIEnv* env = GetJniEnv();
  if (env == nullptr) return;
  VLocalFrame frame(env, 2);
  if (!frame.Pushed()) return;
  jclass session = LookedUpOptional(env, env->FindClass(SESSION_CLASS));
  if (session == nullptr) return;
  jmethodID starting =
      LookedUpOptional(env, env->GetStaticMethodID(session, "sessionStarting", "()V"));
  if (starting == nullptr) return;
  env->CallStaticVoidMethod(session, starting);
  ClearJavaException(env, [](const char* thrown) {
    VLogger::Error("createSession sessionStarting threw %s", thrown);
  });
}

}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_createSession(
    JNIEnv*, jobject, jstring path, jstring kind, jobject settings) {
  int32_t status = STATUS_FAILED;
  // Each call tells its own failures (a refusal, a path that cannot be
  // created), however soon after the last call's.
  VLogger::AllRepeats();
  VSessionRequests::Starting();
  TellJavaSessionStarting();
  {
    VSessionTurn turn;
    if (turn.Granted()) status = VCaptureWindow::RunSession(path, kind, settings);
    // Still inside the turn: the next session cannot have gone live yet.
    VSessionRequests::Left(turn.Granted());
  }
  // A refused call and a session that ends may get here at the same time;
  // the Status look-up is cached on first use.
  static std::mutex statusMutex;
  std::lock_guard<std::mutex> lock(statusMutex);
  return ToJavaStatus(status);
}

JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_pauseCapture(JNIEnv*,
                                                                                       jobject) {
  return VSessionRequests::Request(WM_CAPTURE_PAUSE) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_resumeCapture(JNIEnv*,
                                                                                        jobject) {
  return VSessionRequests::Request(WM_CAPTURE_RESUME) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_stopCapture(JNIEnv*,
                                                                                      jobject) {
  return VSessionRequests::Request(WM_CAPTURE_STOP) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_cancelCapture(JNIEnv*,
                                                                                        jobject) {
  return VSessionRequests::Request(WM_CAPTURE_CANCEL) ? JNI_TRUE : JNI_FALSE;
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
