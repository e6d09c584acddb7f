// What the scenario programs beside the main harness share: PASS/FAIL
// lines, real-time waits, the DLL's entry points, and createSession on a
// thread of its own as the JVM would run it.
#pragma once

#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "capture_file.h"
#include "jni_host.h"

namespace scenario {

inline int& Passed() {
  static int passed = 0;
  return passed;
}
inline int& Failed() {
  static int failed = 0;
  return failed;
}

// "PASS group/name" or "FAIL group/name: why".
inline void Check(const char* group, const std::string& name, bool ok, const std::string& why = "failed") {
  if (ok) {
    ++Passed();
    std::printf("PASS %s/%s\n", group, name.c_str());
  } else {
    ++Failed();
    std::printf("FAIL %s/%s: %s\n", group, name.c_str(), why.c_str());
  }
}

// The last line; the exit code.
inline int Summary() {
  std::printf("%d passed, %d failed\n", Passed(), Failed());
  return Failed() == 0 ? 0 : 1;
}

inline double Seconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

inline bool WaitFor(const std::function<bool()>& condition, double timeoutSeconds) {
  const double end = Seconds() + timeoutSeconds;
  while (!condition()) {
    if (Seconds() > end) return false;
    Sleep(5);
  }
  return true;
}

typedef jint(JNICALL* OnLoadFn)(JavaVM*, void*);
typedef jobject(JNICALL* CreateSessionFn)(JNIEnv*, jclass, jstring, jstring, jobject);
typedef jboolean(JNICALL* ControlFn)(JNIEnv*, jclass);

struct Dll {
  OnLoadFn onLoad = nullptr;
  CreateSessionFn createSession = nullptr;
  ControlFn stop = nullptr;

  bool Load(const std::string& path) {
    HMODULE dll = LoadLibraryA(path.c_str());
    if (!dll) return false;
    onLoad = reinterpret_cast<OnLoadFn>(reinterpret_cast<void*>(GetProcAddress(dll, "_JNI_OnLoad@8")));
    createSession = reinterpret_cast<CreateSessionFn>(reinterpret_cast<void*>(
        GetProcAddress(dll, "_Java_com_velmor_tarnel_capture_VCaptureSession_createSession@20")));
    stop = reinterpret_cast<ControlFn>(reinterpret_cast<void*>(
        GetProcAddress(dll, "_Java_com_velmor_tarnel_capture_VCaptureSession_stopCapture@8")));
    return onLoad && createSession && stop;
  }
};

const int STATE_IDLE = 0;
const int STATUS_STOPPED = 0;
const int STATUS_FAILED = 2;

// Manual mode at (x, 150), 161 x 121, uncompressed: nothing is recorded
// unless asked, F12 takes a screenshot.
inline HostSettings Settings(int x) {
  HostSettings s;
  s.modeOrdinal = 0;
  s.x = x;
  s.y = 150;
  s.width = 161;
  s.height = 121;
  s.screenshotHotKey = {VK_F12, 0};
  s.animationFrameHotKey = {VK_F7, 0};
  s.pauseHotKey = {VK_F8, 0};
  s.stopHotKey = {VK_F11, 0};
  s.cancelHotKey = {VK_F9, 0};
  return s;
}

// createSession on a thread of its own, attached as the JVM attaches one.
class SessionThread {
 public:
  SessionThread(JniHost& host, CreateSessionFn fn, const HostSettings& settings, const std::string& path)
      : host(host), fn(fn), settings(settings), path(path) {
    thread = CreateThread(nullptr, 0, &Main, this, 0, nullptr);
  }
  ~SessionThread() {
    if (thread) {
      WaitForSingleObject(thread, 30000);
      CloseHandle(thread);
    }
  }
  bool Wait(double seconds) { return thread && WaitForSingleObject(thread, DWORD(seconds * 1000)) == WAIT_OBJECT_0; }

  int status = -1;

 private:
  static DWORD WINAPI Main(void* param) {
    SessionThread* self = static_cast<SessionThread*>(param);
    JNIEnv* env = self->host.AttachCurrentThread();
    self->host.BeginNativeCall(env);
    std::u16string widePath(self->path.begin(), self->path.end());
    jobject result = self->fn(env, self->host.SessionClass(env), self->host.NewString(env, widePath),
                              self->host.NewString(env, u"slides"), self->host.NewSettings(env, self->settings));
    self->status = self->host.StatusOrdinal(env, result);
    self->host.EndNativeCall(env);
    self->host.DetachCurrentThread();
    return 0;
  }

  JniHost& host;
  CreateSessionFn fn;
  HostSettings settings;
  std::string path;
  HANDLE thread = nullptr;
};

// The size on disk; a running session holds its file without sharing, so
// it cannot be read meanwhile.
inline long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The file read back; `why` describes it or its first broken rule.
inline bool ReadBack(const std::string& path, CaptureFile& file, std::string& why) {
  std::vector<uint8_t> bytes;
  if (!LoadFile(path, bytes)) {
    why = "cannot read " + path;
    return false;
  }
  file = ReadCaptureFile(bytes);
  why = file.errors.empty() ? "types " + DescribeTypes(file.Types()) + ", x " + std::to_string(file.x)
                            : file.errors.front();
  return file.headerValid && file.errors.empty();
}

inline HWND BorderWindow() {
  HWND window = FindWindowA("ScreenshotWndClass", "Screenshot");
  return window && IsWindowVisible(window) ? window : nullptr;
}

inline bool Logged(JniHost& host, const std::string& text) {
  for (const HostLogLine& line : host.LogLines()) {
    if (line.level == "ERROR" && line.text == text) return true;
  }
  return false;
}

inline std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace scenario
