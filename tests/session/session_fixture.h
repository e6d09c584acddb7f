// What the session tests share: the natives as the JVM calls them, a clean
// virtual desktop on virtual time, collectors for log lines and events, and
// scratch capture files.
#pragma once

#include <jni.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture_files.h"
#include "capture_test.h"
#include "platform/vdesk.h"
#include "vcs_reader.h"

extern "C" {
JNIEXPORT jobject JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_createSession(
    JNIEnv* env, jobject receiver, jstring path, jstring kind, jobject settings);
JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_pauseCapture(JNIEnv*,
                                                                                       jobject);
JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_resumeCapture(JNIEnv*,
                                                                                        jobject);
JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_stopCapture(JNIEnv*,
                                                                                      jobject);
JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_cancelCapture(JNIEnv*,
                                                                                        jobject);
}

namespace capture::test {

// Ordinals of VCaptureState and VCaptureSession$Status.
constexpr int kIdle = 0;
constexpr int kPaused = 1;
constexpr int kCapturing = 2;
constexpr int kStopped = 0;
constexpr int kCancelled = 1;
constexpr int kFailed = 2;

inline bool PauseCapture() {
  return Java_com_velmor_tarnel_capture_VCaptureSession_pauseCapture(Env(), nullptr);
}
inline bool ResumeCapture() {
  return Java_com_velmor_tarnel_capture_VCaptureSession_resumeCapture(Env(), nullptr);
}
inline bool StopCapture() {
  return Java_com_velmor_tarnel_capture_VCaptureSession_stopCapture(Env(), nullptr);
}
inline bool CancelCapture() {
  return Java_com_velmor_tarnel_capture_VCaptureSession_cancelCapture(Env(), nullptr);
}

// The natives of VCaptureSession bound to the library linked into this
// test, as System.loadLibrary would bind them.
inline void BindSessionNatives() {
  static bool bound = false;
  if (bound) return;
  LocalFrame frame;
  jclass cls = FindClass("com/velmor/tarnel/capture/VCaptureSession");
  ASSERT_NE(cls, nullptr);
  JNINativeMethod methods[] = {
      {const_cast<char*>("createSession"),
       const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Lcom/velmor/tarnel/capture/"
                         "VCaptureSettings;)Lcom/velmor/tarnel/capture/VCaptureSession$Status;"),
       reinterpret_cast<void*>(&Java_com_velmor_tarnel_capture_VCaptureSession_createSession)},
      {const_cast<char*>("pauseCapture"), const_cast<char*>("()Z"),
       reinterpret_cast<void*>(&Java_com_velmor_tarnel_capture_VCaptureSession_pauseCapture)},
      {const_cast<char*>("resumeCapture"), const_cast<char*>("()Z"),
       reinterpret_cast<void*>(&Java_com_velmor_tarnel_capture_VCaptureSession_resumeCapture)},
      {const_cast<char*>("stopCapture"), const_cast<char*>("()Z"),
       reinterpret_cast<void*>(&Java_com_velmor_tarnel_capture_VCaptureSession_stopCapture)},
      {const_cast<char*>("cancelCapture"), const_cast<char*>("()Z"),
       reinterpret_cast<void*>(&Java_com_velmor_tarnel_capture_VCaptureSession_cancelCapture)},
  };
  ASSERT_EQ(Env()->RegisterNatives(cls, methods, 5), JNI_OK);
  bound = true;
}

// VCaptureSession.start: the session on a Java thread of its own; the
// future (a local reference) completes with its Result.
inline jobject StartFromJava(jobject path, jobject kind, jobject settings) {
  return CallStaticObject("com/velmor/tarnel/capture/VCaptureSession", "start",
                          "(Ljava/lang/String;Ljava/lang/String;Lcom/velmor/tarnel/capture/"
                          "VCaptureSettings;)Ljava/util/concurrent/CompletableFuture;",
                          path, kind, settings);
}

// What the future of VCaptureSession.start completed with.
struct StartResult {
  int status = -1;  // the Status ordinal; -1 when there was none
  std::vector<std::string> errors;
};

// Waits for the future on the calling Java thread, whichever it is.
inline StartResult ResultOf(JNIEnv* env, jobject future) {
  StartResult result;
  if (env->PushLocalFrame(16) != JNI_OK) return result;
  auto failed = [env](const char* what) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    ADD_FAILURE() << "Java exception in " << what;
    return true;
  };
  // Every ID first: -Xcheck:jni wants an exception check after each call.
  jclass futureClass = env->FindClass("java/util/concurrent/CompletableFuture");
  jclass resultClass = env->FindClass("com/velmor/tarnel/capture/VCaptureSession$Result");
  jclass listClass = env->FindClass("java/util/List");
  jclass enumClass = env->FindClass("java/lang/Enum");
  if (failed("FindClass")) return env->PopLocalFrame(nullptr), result;
  jmethodID get = env->GetMethodID(futureClass, "get", "()Ljava/lang/Object;");
  jmethodID statusOf = env->GetMethodID(resultClass, "status",
                                        "()Lcom/velmor/tarnel/capture/VCaptureSession$Status;");
  jmethodID errorsOf = env->GetMethodID(resultClass, "errors", "()Ljava/util/List;");
  jmethodID ordinal = env->GetMethodID(enumClass, "ordinal", "()I");
  jmethodID size = env->GetMethodID(listClass, "size", "()I");
  jmethodID element = env->GetMethodID(listClass, "get", "(I)Ljava/lang/Object;");
  if (failed("GetMethodID")) return env->PopLocalFrame(nullptr), result;
  jobject value = env->CallObjectMethod(future, get);
  if (failed("get") || value == nullptr) return env->PopLocalFrame(nullptr), result;
  jobject status = env->CallObjectMethod(value, statusOf);
  if (!failed("status") && status != nullptr) {
    result.status = env->CallIntMethod(status, ordinal);
    failed("ordinal");
  }
  jobject errors = env->CallObjectMethod(value, errorsOf);
  jint count = failed("errors") || errors == nullptr ? 0 : env->CallIntMethod(errors, size);
  if (failed("size")) count = 0;
  for (jint i = 0; i < count; i++) {
    jstring line = static_cast<jstring>(env->CallObjectMethod(errors, element, i));
    if (failed("List.get") || line == nullptr) break;
    const char* utf = env->GetStringUTFChars(line, nullptr);
    result.errors.push_back(utf != nullptr ? utf : "");
    if (utf != nullptr) env->ReleaseStringUTFChars(line, utf);
    env->DeleteLocalRef(line);
  }
  env->PopLocalFrame(nullptr);
  return result;
}

// The settings most session tests want: no tray blinking and Manual mode,
// so that nothing is scheduled that the test did not script.
inline SettingsSpec QuietSettings() {
  SettingsSpec plan;
  plan.mode = 0;
  plan.trayIconBlinks = false;
  return plan;
}

// Schedules the caret of `window` (a window of application thread `thread`)
// at time t, given by its rectangle on screen: the window's caret is in its
// own coordinates.
inline void CaretAt(DWORD t, DWORD thread, HWND window, RECT onScreen) {
  vdesk::At(t, [=] {
    RECT origin = {0, 0, 0, 0};
    GetWindowRect(window, &origin);
    vdesk::SetCaret(thread, window,
                    {onScreen.left - origin.left, onScreen.top - origin.top,
                     onScreen.right - origin.left, onScreen.bottom - origin.top});
  });
}

class SessionTest : public ::testing::Test {
public:
  static constexpr DWORD kStart = 100000;

protected:
  void SetUp() override {
    vdesk::Reset();
    vdesk::SetTimeMode(vdesk::TimeMode::Auto);
    vdesk::SetTime(kStart);
    ASSERT_FALSE(scratch.path.empty());
    directory = scratch.path;
  }

  void TearDown() override {
    EXPECT_FALSE(vdesk::LimitReached()) << "a session ran into the virtual desktop's time limit";
  }

  std::string FilePath(const std::string& name = "capture.vcs") const { return scratch.File(name); }

  // Runs createSession as the JVM runs a native method; the status ordinal,
  // or -1 when the native returned no status.
  int Run(const SettingsSpec& plan, const std::string& path, const char* kind = "slides") {
    jobject settings = NewTestSettings(plan);
    return RunWith(settings, path.empty() ? nullptr : NewJavaString(path),
                   kind ? NewJavaString(std::string(kind)) : nullptr);
  }

  int RunWith(jobject settings, jstring path, jstring kind) {
    jobject status = CallNative([&] {
      return Java_com_velmor_tarnel_capture_VCaptureSession_createSession(Env(), nullptr, path,
                                                                          kind, settings);
    });
    if (status == nullptr) return -1;
    return CallInt(status, "ordinal", "()I");
  }

  static bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  static vcs::CaptureFile Read(const std::string& path) { return vcs::ReadFile(path); }

  // Windows the library created that are still there.
  static std::vector<vdesk::WindowRecord> LiveWindows() {
    std::vector<vdesk::WindowRecord> live;
    for (const vdesk::WindowRecord& record : vdesk::CreatedWindows()) {
      if (!record.destroyed) live.push_back(record);
    }
    return live;
  }

  LogCollector log;
  EventCollector events;
  ScratchFolder scratch{"capture-session"};
  std::string directory;
};

}  // namespace capture::test
