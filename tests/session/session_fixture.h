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
    JNIEnv* env, jclass cls, jstring path, jstring kind, jobject settings);
JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_pauseCapture(JNIEnv*,
                                                                                       jclass);
JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_resumeCapture(JNIEnv*,
                                                                                        jclass);
JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_stopCapture(JNIEnv*,
                                                                                      jclass);
JNIEXPORT jboolean JNICALL Java_com_velmor_tarnel_capture_VCaptureSession_cancelCapture(JNIEnv*,
                                                                                        jclass);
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
