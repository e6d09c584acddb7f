// One session at a time, on the real Capture.dll: createSession called from
// other threads while a session captures (into another file and into the
// same one) fails at once and leaves the running session and its file
// alone; a session started as soon as the previous one has fired its last
// event runs whole after it, on another thread, with the window class the
// first thread registered.
//
// Output as the main harness: "PASS name", "FAIL name: why", a last line
// "N passed, M failed"; non-zero exit code when a check failed.
//
// Usage: capture_wine_overlap.exe [path\to\Capture.dll] [output folder]

#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "capture_file.h"
#include "jni_host.h"

namespace {

int passed = 0;
int failed = 0;

void Check(const std::string& name, bool ok, const std::string& why = "failed") {
  if (ok) {
    ++passed;
    std::printf("PASS overlap/%s\n", name.c_str());
  } else {
    ++failed;
    std::printf("FAIL overlap/%s: %s\n", name.c_str(), why.c_str());
  }
}

double Seconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

bool WaitFor(const std::function<bool()>& condition, double timeoutSeconds) {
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

const int STATE_IDLE = 0;
const int STATUS_STOPPED = 0;
const int STATUS_FAILED = 2;
const char ANOTHER_RUNNING[] = "createSession Another capture session is running";

HostSettings Settings(int x) {
  HostSettings s;
  s.modeOrdinal = 0;  // Manual: nothing is recorded unless asked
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

// The size on disk; the running session holds its file without sharing,
// so it cannot be read meanwhile.
long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Header and end tag, nothing broken.
bool WholeAndEmpty(const std::string& path, int x, std::string& why) {
  std::vector<uint8_t> bytes;
  if (!LoadFile(path, bytes)) {
    why = "cannot read " + path;
    return false;
  }
  CaptureFile file = ReadCaptureFile(bytes);
  if (!file.errors.empty()) {
    why = file.errors.front();
    return false;
  }
  why = "types " + DescribeTypes(file.Types()) + ", x " + std::to_string(file.x);
  return file.headerValid && file.x == x && file.tags.size() == 1 && file.tags[0].type == 0;
}

HWND BorderWindow() {
  HWND window = FindWindowA("ScreenshotWndClass", "Screenshot");
  return window && IsWindowVisible(window) ? window : nullptr;
}

bool Logged(JniHost& host, const char* text) {
  for (const HostLogLine& line : host.LogLines()) {
    if (line.level == "ERROR" && line.text == text) return true;
  }
  return false;
}

std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string dllPath = argc > 1 ? argv[1] : ExeFolder() + "\\Capture.dll";
  const std::string outDir = argc > 2 ? argv[2] : ExeFolder() + "\\wine-output";
  CreateDirectoryA(outDir.c_str(), nullptr);

  JniHost host;
  host.onFatal = [](const std::string& message) { std::printf("FAIL overlap/jni: %s\n", message.c_str()); };
  JNIEnv* env = host.AttachCurrentThread();
  (void)env;
  HMODULE dll = LoadLibraryA(dllPath.c_str());
  OnLoadFn onLoad = dll ? reinterpret_cast<OnLoadFn>(reinterpret_cast<void*>(GetProcAddress(dll, "_JNI_OnLoad@8"))) : nullptr;
  CreateSessionFn createSession = dll ? reinterpret_cast<CreateSessionFn>(reinterpret_cast<void*>(GetProcAddress(
                                            dll, "_Java_com_velmor_tarnel_capture_VCaptureSession_createSession@20")))
                                      : nullptr;
  ControlFn stop = dll ? reinterpret_cast<ControlFn>(reinterpret_cast<void*>(
                             GetProcAddress(dll, "_Java_com_velmor_tarnel_capture_VCaptureSession_stopCapture@8")))
                       : nullptr;
  Check("load", onLoad && createSession && stop, "Capture.dll or its exports are missing");
  if (!onLoad || !createSession || !stop) {
    std::printf("%d passed, %d failed\n", passed, failed);
    return 1;
  }
  onLoad(host.Vm(), nullptr);

  const std::string first = outDir + "\\overlap-first.vcs";
  const std::string other = outDir + "\\overlap-other.vcs";
  DeleteFileA(first.c_str());
  DeleteFileA(other.c_str());

  // A second and a third call while the first session captures.
  {
    SessionThread running(host, createSession, Settings(200), first);
    const bool up = WaitFor([] { return BorderWindow() != nullptr; }, 10.0);
    Check("first session shows its border", up, "no border window within 10 s");
    const long long sizeBefore = FileSize(first);
    {
      SessionThread second(host, createSession, Settings(500), other);
      const bool returned = second.Wait(5.0);
      Check("second call returns at once", returned, "still running after 5 s");
      Check("second call fails", second.status == STATUS_FAILED, "status " + std::to_string(second.status));
    }
    {
      SessionThread sameFile(host, createSession, Settings(500), first);
      const bool returned = sameFile.Wait(5.0);
      Check("call into the running session's file returns at once", returned, "still running after 5 s");
      Check("call into the running session's file fails", sameFile.status == STATUS_FAILED,
            "status " + std::to_string(sameFile.status));
    }
    Check("refusal is logged", Logged(host, ANOTHER_RUNNING), std::string("no error line \"") + ANOTHER_RUNNING + "\"");
    Check("no file for the refused call", !Exists(other), other + " exists");
    Check("running session's file untouched", sizeBefore == 20 && FileSize(first) == sizeBefore,
          "size " + std::to_string(sizeBefore) + " then " + std::to_string(FileSize(first)));
    Check("first session still shows its border", BorderWindow() != nullptr, "the border window is gone");
    stop(env, nullptr);
    const bool ended = running.Wait(10.0);
    Check("first session ends", ended && running.status == STATUS_STOPPED,
          ended ? "status " + std::to_string(running.status) : "not ended 10 s after stopCapture");
    std::string why;
    Check("first session's file is whole", WholeAndEmpty(first, 200, why), why);
  }

  // The next session starts from the first one's last event, on a thread
  // of its own: it runs after the first one has closed its file.
  {
    const std::string next = outDir + "\\overlap-next.vcs";
    DeleteFileA(first.c_str());
    DeleteFileA(next.c_str());
    host.ClearRecords();
    SessionThread running(host, createSession, Settings(200), first);
    WaitFor([] { return BorderWindow() != nullptr; }, 10.0);
    stop(env, nullptr);
    const bool idle = WaitFor(
        [&] {
          for (const HostCaptureEvent& e : host.Events()) {
            if (e.state == STATE_IDLE) return true;
          }
          return false;
        },
        10.0);
    Check("first session fires its last event", idle, "no IDLE event within 10 s");
    SessionThread following(host, createSession, Settings(500), next);
    const bool firstEnded = running.Wait(10.0);
    Check("first session ends normally", firstEnded && running.status == STATUS_STOPPED,
          "status " + std::to_string(running.status));
    const bool up = WaitFor([] { return BorderWindow() != nullptr; }, 10.0);
    Check("next session runs", up, "no border window of the next session within 10 s");
    stop(env, nullptr);
    const bool nextEnded = following.Wait(10.0);
    Check("next session ends normally", nextEnded && following.status == STATUS_STOPPED,
          "status " + std::to_string(following.status));
    std::string why;
    Check("first file is whole", WholeAndEmpty(first, 200, why), why);
    Check("next file is whole", WholeAndEmpty(next, 500, why), why);
    Check("nothing refused", !Logged(host, ANOTHER_RUNNING), "a call was refused");
  }
  for (const std::string& problem : host.Problems()) Check("jni", false, problem);

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
