// Input through the real Capture.dll's hook thread under Wine: hot keys with
// modifiers, and the delay that another application's keys meet while a
// session records content that changes every frame.
//
// The other application is a window of this program on threads of its own:
// one runs its message loop and notes when each key reaches it, one repaints
// every pixel of it as fast as it can. It has the focus and a caret inside
// the capture rectangle, so every key release asks the session for a
// key-click frame of the whole changed area.
//
// Usage:
//   capture_wine_input.exe Capture.dll OUTDIR
//       the checks (scripts/wine-tests); PASS/FAIL/INFO lines as the harness
//   capture_wine_input.exe Capture.dll OUTDIR --measure WIDTH HEIGHT SECONDS
//                          [random|video] [--no-session]
//       keys at 5 a second for SECONDS into a busy WIDTHxHEIGHT window at
//       (0, 0), under a session capturing all of it (or none): the delay of
//       every key, and how the key-click frames kept up

#include <windows.h>

#include <jni.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "capture_file.h"
#include "jni_host.h"

namespace {

int passed = 0;
int failed = 0;

void Check(const std::string& name, bool ok, const std::string& why = "") {
  if (ok) {
    ++passed;
    std::printf("PASS %s\n", name.c_str());
  } else {
    ++failed;
    std::printf("FAIL %s: %s\n", name.c_str(), why.empty() ? "failed" : why.c_str());
  }
}

void Info(const std::string& text) { std::printf("INFO %s\n", text.c_str()); }

std::string Format(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

bool WaitFor(const std::function<bool()>& condition, double timeoutSeconds) {
  double end = Seconds() + timeoutSeconds;
  while (!condition()) {
    if (Seconds() > end) return false;
    Sleep(5);
  }
  return true;
}

void SleepUntil(double when) {
  while (Seconds() < when) Sleep(1);
}

void SendKeyEvent(WORD vk, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof(INPUT));
}

// Presses the modifiers, taps the key, releases them in reverse order.
void Chord(std::initializer_list<WORD> modifiers, WORD key) {
  for (WORD m : modifiers) SendKeyEvent(m, false);
  SendKeyEvent(key, false);
  SendKeyEvent(key, true);
  std::vector<WORD> reversed(modifiers);
  std::reverse(reversed.begin(), reversed.end());
  for (WORD m : reversed) SendKeyEvent(m, true);
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = size_t(p * double(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

std::string Spread(const std::vector<double>& ms) {
  if (ms.empty()) return "no samples";
  return Format("median %.1f ms, p90 %.1f ms, p99 %.1f ms, max %.1f ms (%u keys)", Percentile(ms, 0.5),
                Percentile(ms, 0.9), Percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()),
                unsigned(ms.size()));
}

// ---- the other application ----

class BusyApp {
public:
  enum class Content { Still, Random, Video };

  struct Key {
    WORD vk;
    bool up;
    double at;
  };

  ~BusyApp() { Close(); }

  bool Open(int left, int top, int w, int h, Content content) {
    x = left;
    y = top;
    width = w;
    height = h;
    kind = content;
    ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    windowThread = CreateThread(nullptr, 0, &WindowMain, this, 0, &windowThreadId);
    if (!windowThread || WaitForSingleObject(ready, 10000) != WAIT_OBJECT_0 || !window) return false;
    if (kind != Content::Still) painter = CreateThread(nullptr, 0, &PaintMain, this, 0, nullptr);
    SetForegroundWindow(window);
    return WaitFor([&] { return GetForegroundWindow() == window; }, 2.0);
  }

  void Close() {
    painting = false;
    if (painter) {
      WaitForSingleObject(painter, 5000);
      CloseHandle(painter);
      painter = nullptr;
    }
    if (windowThread) {
      PostMessageA(window, WM_CLOSE, 0, 0);
      WaitForSingleObject(windowThread, 5000);
      CloseHandle(windowThread);
      windowThread = nullptr;
    }
    if (ready) {
      CloseHandle(ready);
      ready = nullptr;
    }
  }

  std::vector<Key> Keys() {
    std::lock_guard<std::mutex> lock(mutex);
    return keys;
  }

  void ClearKeys() {
    std::lock_guard<std::mutex> lock(mutex);
    keys.clear();
  }

  long Frames() const { return frames; }
  HWND Window() const { return window; }

private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    BusyApp* self = reinterpret_cast<BusyApp*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_SYSKEYDOWN:
      case WM_SYSKEYUP:
        if (self) {
          std::lock_guard<std::mutex> lock(self->mutex);
          self->keys.push_back({WORD(wParam), message == WM_KEYUP || message == WM_SYSKEYUP, Seconds()});
        }
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT:
        ValidateRect(hwnd, nullptr);
        return 0;
      case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
  }

  static DWORD WINAPI WindowMain(void* param) {
    BusyApp* self = static_cast<BusyApp*>(param);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "CaptureBusyApp";
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "Busy", WS_POPUP, self->x, self->y, self->width,
                                self->height, nullptr, nullptr, wc.hInstance, nullptr);
    if (hwnd) {
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      ShowWindow(hwnd, SW_SHOW);
      SetFocus(hwnd);
      // A text field's caret inside the capture rectangle, never shown.
      CreateCaret(hwnd, nullptr, 1, 16);
      SetCaretPos(50, 20);
    }
    self->window = hwnd;
    SetEvent(self->ready);
    MSG msg;
    while (hwnd && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return 0;
  }

  // Random: every pixel new each frame, as noise that no PNG compresses.
  // Video: smooth moving colour bands with a little noise, as a film.
  static DWORD WINAPI PaintMain(void* param) {
    BusyApp* self = static_cast<BusyApp*>(param);
    const int w = self->width;
    const int h = self->height;
    std::vector<uint32_t> pixels(size_t(w) * h);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    uint32_t seed = 0x9E3779B9u;
    for (long frame = 0; self->painting; ++frame) {
      if (self->kind == Content::Random) {
        for (uint32_t& p : pixels) {
          seed ^= seed << 13;
          seed ^= seed >> 17;
          seed ^= seed << 5;
          p = seed & 0x00FFFFFF;
        }
      } else {
        for (int row = 0; row < h; ++row) {
          uint32_t* line = &pixels[size_t(row) * w];
          for (int col = 0; col < w; ++col) {
            seed = seed * 1664525u + 1013904223u;
            uint32_t noise = (seed >> 28) & 0x07;
            uint32_t r = uint32_t(col + frame * 3) & 0xFF;
            uint32_t g = uint32_t(row + frame * 2) & 0xFF;
            uint32_t b = uint32_t((col + row) / 2 + frame) & 0xFF;
            line[col] = (((r ^ noise) << 16) | ((g ^ noise) << 8) | (b ^ noise));
          }
        }
      }
      HDC dc = GetDC(self->window);
      SetDIBitsToDevice(dc, 0, 0, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), pixels.data(), &info, DIB_RGB_COLORS);
      ReleaseDC(self->window, dc);
      self->frames = frame + 1;
    }
    return 0;
  }

  int x = 0, y = 0, width = 0, height = 0;
  Content kind = Content::Still;
  HANDLE ready = nullptr;
  HANDLE windowThread = nullptr;
  DWORD windowThreadId = 0;
  HANDLE painter = nullptr;
  std::atomic<bool> painting{true};
  std::atomic<long> frames{0};
  HWND window = nullptr;
  std::mutex mutex;
  std::vector<Key> keys;
};

// ---- the DLL and one session ----

typedef jint(JNICALL* OnLoadFn)(JavaVM*, void*);
typedef jobject(JNICALL* CreateSessionFn)(JNIEnv*, jclass, jstring, jstring, jobject);
typedef jboolean(JNICALL* ControlFn)(JNIEnv*, jclass);

struct Dll {
  CreateSessionFn createSession = nullptr;
  ControlFn stop = nullptr;
};

// createSession on a thread the host attaches, as the JVM runs it.
class Session {
public:
  Session(JniHost& host, CreateSessionFn fn, const HostSettings& settings, const std::string& path)
      : host(host), fn(fn), settings(settings), path(path) {}
  ~Session() {
    if (thread) CloseHandle(thread);
  }

  // Starts the session; true once its first event came.
  bool Start() {
    host.ClearRecords();
    DeleteFileA(path.c_str());
    thread = CreateThread(nullptr, 0, &Main, this, 0, nullptr);
    return thread && WaitFor([&] { return host.EventCount() >= 1 || Done(); }, 10.0) && !Done();
  }

  bool Done() const { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }
  bool Wait(double seconds) const { return WaitForSingleObject(thread, DWORD(seconds * 1000)) == WAIT_OBJECT_0; }

  int status = -1;

private:
  static DWORD WINAPI Main(void* param) {
    Session* self = static_cast<Session*>(param);
    JniHost& host = self->host;
    JNIEnv* env = host.AttachCurrentThread();
    host.BeginNativeCall(env);
    std::u16string widePath(self->path.begin(), self->path.end());
    jobject result = self->fn(env, host.SessionClass(env), host.NewString(env, widePath),
                              host.NewString(env, u"slides"), host.NewSettings(env, self->settings));
    self->status = host.StatusOrdinal(env, result);
    host.EndNativeCall(env);
    host.DetachCurrentThread();
    return 0;
  }

  JniHost& host;
  CreateSessionFn fn;
  HostSettings settings;
  std::string path;
  HANDLE thread = nullptr;
};

const jint CTRL = 0x80;
const jint SHIFT = 0x40;
const int STATE_IDLE = 0;
const int STATE_CAPTURING = 2;
const int STATUS_STOPPED = 0;

HostSettings Settings(int mode, int x, int y, int w, int h) {
  HostSettings s;
  s.modeOrdinal = mode;
  s.x = x;
  s.y = y;
  s.width = w;
  s.height = h;
  s.screenshotHotKey = {VK_F12, CTRL};
  s.animationFrameHotKey = {VK_F7, 0};
  s.pauseHotKey = {VK_F8, 0};
  s.stopHotKey = {'S', CTRL | SHIFT};
  s.cancelHotKey = {VK_F9, 0};
  s.frameRate = 10;
  s.screenshotDelay = 0;
  // As the Java side's default: every frame is a PNG, the costly case.
  s.compressDuringCapture = true;
  return s;
}

class Program {
public:
  Program(const std::string& dllPath, const std::string& outDir) : dllPath(dllPath), outDir(outDir) {}

  bool Load() {
    HMODULE dll = LoadLibraryA(dllPath.c_str());
    if (!dll) return false;
    auto onLoad = reinterpret_cast<OnLoadFn>(reinterpret_cast<void*>(GetProcAddress(dll, "_JNI_OnLoad@8")));
    natives.createSession = reinterpret_cast<CreateSessionFn>(reinterpret_cast<void*>(
        GetProcAddress(dll, "_Java_com_velmor_tarnel_capture_VCaptureSession_createSession@20")));
    natives.stop = reinterpret_cast<ControlFn>(reinterpret_cast<void*>(
        GetProcAddress(dll, "_Java_com_velmor_tarnel_capture_VCaptureSession_stopCapture@8")));
    env = host.AttachCurrentThread();
    CreateDirectoryA(outDir.c_str(), nullptr);
    return onLoad && natives.createSession && natives.stop && onLoad(host.Vm(), nullptr) == JNI_VERSION_1_2;
  }

  void Stop() {
    host.BeginNativeCall(env);
    natives.stop(env, host.SessionClass(env));
    host.EndNativeCall(env);
  }

  // Waits for the session to end, asking it to stop if it does not.
  bool Finish(Session& session, double seconds) {
    if (session.Wait(seconds)) return true;
    Stop();
    return session.Wait(10.0);
  }

  std::string States() {
    std::string text;
    for (const HostCaptureEvent& e : host.Events())
      text += Format("%s%ld(%ld)", text.empty() ? "" : " ", long(e.state), long(e.screenCount));
    return text;
  }

  bool KeyReached(const std::vector<BusyApp::Key>& keys, WORD vk, bool up) {
    for (const BusyApp::Key& k : keys)
      if (k.vk == vk && k.up == up) return true;
    return false;
  }

  // Manual mode with Ctrl+F12 for a screenshot and Ctrl+Shift+S to stop:
  // the hook thread sees the modifiers as they are, matches only the exact
  // chord, swallows its press, and lets every other key through.
  void ModifierHotKeys() {
    const std::string s = "hook-thread/modifier hot keys";
    BusyApp app;
    if (!app.Open(200, 150, 321, 241, BusyApp::Content::Still)) {
      Check(s + "/setup", false, "the application window did not become the foreground window");
      return;
    }
    Session session(host, natives.createSession, Settings(0, 200, 150, 321, 241), outDir + "\\hot-keys.vcs");
    if (!session.Start()) {
      Check(s + "/start", false, "no first event within 10 s");
      Finish(session, 1.0);
      return;
    }
    // The session brings the window under the rectangle to the front; give
    // the keys to the application once that is done.
    SetForegroundWindow(app.Window());
    Sleep(200);
    app.ClearKeys();

    Chord({}, VK_F12);
    Sleep(300);
    bool plain = host.EventCount() == 1;
    Chord({VK_CONTROL, VK_SHIFT}, VK_F12);
    Sleep(300);
    bool extra = host.EventCount() == 1;
    Chord({VK_CONTROL}, VK_F12);
    bool shot = WaitFor([&] { return host.EventCount() >= 2; }, 3.0);
    Sleep(100);
    Chord({VK_CONTROL, VK_SHIFT}, 'S');
    bool ended = Finish(session, 5.0);
    std::vector<BusyApp::Key> keys = app.Keys();

    Check(s + "/plain F12 takes no screenshot", plain, "events " + States());
    Check(s + "/Ctrl+Shift+F12 takes no screenshot", extra, "events " + States());
    Check(s + "/Ctrl+F12 takes a screenshot", shot, "events " + States());
    Check(s + "/Ctrl+Shift+S stops", ended && session.status == STATUS_STOPPED,
          ended ? Format("status %d", session.status) : "the session did not end on Ctrl+Shift+S");
    std::vector<HostCaptureEvent> events = host.Events();
    bool states = events.size() == 3 && events[0].state == STATE_CAPTURING && events[1].state == STATE_CAPTURING &&
                  events[1].screenCount == 1 && events[2].state == STATE_IDLE;
    Check(s + "/events", states, "events " + States() + ", expected 2(0) 2(1) 0(1)");
    // What the application got: only the hot keys' presses are swallowed.
    int f12Downs = 0;
    int sDowns = 0;
    for (const BusyApp::Key& k : keys) {
      if (k.vk == VK_F12 && !k.up) ++f12Downs;
      if (k.vk == 'S' && !k.up) ++sDowns;
    }
    Check(s + "/presses reaching the application", f12Downs == 2 && sDowns == 0 && KeyReached(keys, 'S', true),
          Format("%d F12 presses (expected 2: plain and Ctrl+Shift), %d S presses (expected 0)", f12Downs, sDowns));
    app.Close();
  }

  struct Typing {
    std::vector<double> delays;     // ms, send to arrival, presses and releases
    int keysSent = 0;
    int keysArrived = 0;
    size_t keyClickFrames = 0;
    double lastFrameLag = 0;        // ms from the last release to the start of the last key-click frame
    double lastFrameDone = 0;       // ... to the end of the last image written
    double writeMedian = 0;         // ms an image took to encode and write (Wine's 16 ms ticks)
    long appFrames = 0;
    bool stopped = false;
    bool fileOk = false;
    uint64_t fileBytes = 0;
    std::string fileProblem;
  };

  // Keys at 5 a second for `seconds` into the busy application; with a
  // session, it captures the whole window in Smart mode.
  Typing Type(int w, int h, BusyApp::Content content, double seconds, bool withSession, const std::string& name,
              bool verifyFile) {
    Typing result;
    BusyApp app;
    if (!app.Open(0, 0, w, h, content)) return result;
    std::string path = outDir + "\\" + name + ".vcs";
    Session session(host, natives.createSession, Settings(1, 0, 0, w, h), path);
    if (withSession && !session.Start()) {
      Finish(session, 1.0);
      return result;
    }
    SetForegroundWindow(app.Window());
    Sleep(withSession ? 1000 : 200);  // past the first screenshot
    app.ClearKeys();
    long framesBefore = app.Frames();

    const double period = 0.2;
    const double hold = 0.05;
    std::vector<double> sentDown;
    std::vector<double> sentUp;
    // A key-click frame logs its kind when it begins and the time its image
    // took to encode and write when that is done.
    size_t clicks = 0;
    size_t writes = 0;
    double lastClickAt = 0;
    double lastWriteAt = 0;
    std::vector<double> writeMs;
    auto countClicks = [&] {
      size_t n = 0;
      size_t w = 0;
      writeMs.clear();
      for (const HostLogLine& line : host.LogLines()) {
        if (line.text == "Capture Ani Frame: KeyClick") ++n;
        if (line.text.rfind("Time to write: ", 0) == 0) {
          ++w;
          writeMs.push_back(std::atof(line.text.c_str() + 15));
        }
      }
      if (n != clicks) {
        clicks = n;
        lastClickAt = Seconds();
      }
      if (w != writes) {
        writes = w;
        lastWriteAt = Seconds();
      }
    };
    const double start = Seconds() + 0.05;
    const int count = int(seconds / period);
    for (int i = 0; i < count; ++i) {
      const WORD vk = WORD('A' + i % 26);
      SleepUntil(start + i * period);
      sentDown.push_back(Seconds());
      SendKeyEvent(vk, false);
      SleepUntil(start + i * period + hold);
      sentUp.push_back(Seconds());
      SendKeyEvent(vk, true);
      if (withSession) countClicks();
    }
    result.keysSent = count;
    // Every key at the application, and the session's frames done: no new
    // key-click frame for 3 s.
    WaitFor([&] { return app.Keys().size() >= size_t(2 * count); }, 600.0);
    if (withSession) {
      WaitFor(
          [&] {
            countClicks();
            return Seconds() - lastClickAt > 3.0 && Seconds() - sentUp.back() > 3.0;
          },
          600.0);
    }
    result.appFrames = app.Frames() - framesBefore;
    std::vector<BusyApp::Key> keys = app.Keys();
    std::vector<int> seenDown(size_t(count), 0);
    std::vector<int> seenUp(size_t(count), 0);
    // Keys arrive in the order sent; match the i-th press and release.
    size_t down = 0;
    size_t up = 0;
    for (const BusyApp::Key& k : keys) {
      if (!k.up && down < sentDown.size()) result.delays.push_back((k.at - sentDown[down++]) * 1000.0);
      if (k.up && up < sentUp.size()) result.delays.push_back((k.at - sentUp[up++]) * 1000.0);
    }
    result.keysArrived = int(std::min(down, up));
    if (withSession) {
      result.keyClickFrames = clicks;
      result.lastFrameLag = clicks > 0 ? (lastClickAt - sentUp.back()) * 1000.0 : 0;
      result.lastFrameDone = clicks > 0 ? (lastWriteAt - sentUp.back()) * 1000.0 : 0;
      result.writeMedian = Percentile(writeMs, 0.5);
      Stop();
      result.stopped = session.Wait(60.0) && session.status == STATUS_STOPPED;
      std::vector<uint8_t> bytes;
      WIN32_FILE_ATTRIBUTE_DATA attributes = {};
      if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes))
        result.fileBytes = (uint64_t(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
      // A long measurement writes more than a 32-bit process can read back.
      if (!verifyFile) {
        result.fileOk = result.fileBytes > 0;
        result.fileProblem = result.fileOk ? "" : "no file";
      } else if (LoadFile(path, bytes)) {
        CaptureFile file = ReadCaptureFile(bytes);
        result.fileOk = file.headerValid && file.errors.empty();
        result.fileProblem = file.errors.empty() ? "" : file.errors.front();
      } else {
        result.fileProblem = "no file";
      }
    }
    app.Close();
    return result;
  }

  // What CI can afford: three seconds of typing into random content over
  // most of the screen. The figures are reported, not held to a limit.
  void BusyTyping() {
    const std::string s = "hook-thread/typing over busy content";
    const int w = std::min(GetSystemMetrics(SM_CXSCREEN), 1024);
    const int h = std::min(GetSystemMetrics(SM_CYSCREEN), 768);
    Typing quiet = Type(w, h, BusyApp::Content::Random, 3.0, false, "typing-alone", true);
    Typing busy = Type(w, h, BusyApp::Content::Random, 3.0, true, "typing-captured", true);
    Check(s + "/every key reaches the application", busy.keysSent > 0 && busy.keysArrived == busy.keysSent,
          Format("%d of %d keys arrived", busy.keysArrived, busy.keysSent));
    Check(s + "/key-click frames", busy.keyClickFrames >= 1 && busy.keyClickFrames <= size_t(busy.keysSent),
          Format("%u key-click frames for %d releases", unsigned(busy.keyClickFrames), busy.keysSent));
    Check(s + "/stopped", busy.stopped, "the session did not stop with STOPPED");
    Check(s + "/file", busy.fileOk, busy.fileProblem);
    Info(Format("%s: %dx%d random, no session: %s", s.c_str(), w, h, Spread(quiet.delays).c_str()));
    Info(Format("%s: %dx%d random, capturing: %s", s.c_str(), w, h, Spread(busy.delays).c_str()));
    Info(Format("%s: %u key-click frames for %d releases, the last began %.0f ms and was written %.0f ms after "
                "the last release (an image takes %.0f ms); application painted %ld frames",
                s.c_str(), unsigned(busy.keyClickFrames), busy.keysSent, busy.lastFrameLag, busy.lastFrameDone,
                busy.writeMedian, busy.appFrames));
  }

  size_t KeyClickLines() {
    size_t n = 0;
    for (const HostLogLine& line : host.LogLines())
      if (line.text == "Capture Ani Frame: KeyClick") ++n;
    return n;
  }

  // Ten keys typed faster than a frame of random content can be encoded:
  // the releases that find a newer one waiting take no frame of their own.
  void Burst() {
    const std::string s = "hook-thread/burst of keys";
    const int w = std::min(GetSystemMetrics(SM_CXSCREEN), 1024);
    const int h = std::min(GetSystemMetrics(SM_CYSCREEN), 768);
    BusyApp app;
    if (!app.Open(0, 0, w, h, BusyApp::Content::Random)) {
      Check(s + "/setup", false, "the application window did not become the foreground window");
      return;
    }
    Session session(host, natives.createSession, Settings(1, 0, 0, w, h), outDir + "\\burst.vcs");
    if (!session.Start()) {
      Check(s + "/start", false, "no first event within 10 s");
      Finish(session, 1.0);
      return;
    }
    SetForegroundWindow(app.Window());
    Sleep(1000);  // past the first screenshot
    app.ClearKeys();
    const int count = 10;
    for (int i = 0; i < count; ++i) {
      SendKeyEvent(WORD('A' + i), false);
      SendKeyEvent(WORD('A' + i), true);
      Sleep(10);
    }
    bool arrived = WaitFor([&] { return app.Keys().size() >= size_t(2 * count); }, 10.0);
    size_t clicks = 0;
    double changed = Seconds();
    WaitFor(
        [&] {
          size_t n = KeyClickLines();
          if (n != clicks) {
            clicks = n;
            changed = Seconds();
          }
          return Seconds() - changed > 2.0;
        },
        30.0);
    Stop();
    bool stopped = session.Wait(10.0) && session.status == STATUS_STOPPED;
    Check(s + "/every key reaches the application", arrived, Format("%u of %d key events arrived",
                                                                    unsigned(app.Keys().size()), 2 * count));
    Check(s + "/fewer key-click frames than releases", clicks >= 1 && clicks < size_t(count),
          Format("%u key-click frames for %d releases", unsigned(clicks), count));
    Check(s + "/stopped", stopped, "the session did not stop with STOPPED");
    app.Close();
  }

  int Checks() {
    if (!Load()) {
      Check("hook-thread/load", false, "Capture.dll or its natives could not be loaded");
      return 1;
    }
    ModifierHotKeys();
    BusyTyping();
    Burst();
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
  }

  int Measure(int w, int h, double seconds, BusyApp::Content content, bool withSession) {
    if (!Load()) {
      std::printf("FAIL load\n");
      return 1;
    }
    const char* what = content == BusyApp::Content::Video ? "video" : "random";
    Typing t = Type(w, h, content, seconds, withSession, "measure", false);
    Info(Format("%dx%d %s, %s: input delay %s", w, h, what, withSession ? "capturing" : "no session",
                Spread(t.delays).c_str()));
    Info(Format("%d of %d keys arrived; application painted %ld frames (%.1f per second)", t.keysArrived,
                t.keysSent, t.appFrames, double(t.appFrames) / seconds));
    if (withSession) {
      Info(Format("%u key-click frames for %d releases; the last began %.0f ms and was written %.0f ms after the "
                  "last release; an image takes %.0f ms (median); stopped %s; file of %.1f MB",
                  unsigned(t.keyClickFrames), t.keysSent, t.lastFrameLag, t.lastFrameDone, t.writeMedian,
                  t.stopped ? "yes" : "no", double(t.fileBytes) / 1e6));
    }
    return 0;
  }

private:
  JniHost host;
  JNIEnv* env = nullptr;
  Dll natives;
  std::string dllPath;
  std::string outDir;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s Capture.dll OUTDIR [--measure WIDTH HEIGHT SECONDS [random|video] "
                         "[--no-session]]\n", argv[0]);
    return 2;
  }
  Program program(argv[1], argv[2]);
  if (argc >= 7 && std::strcmp(argv[3], "--measure") == 0) {
    BusyApp::Content content = BusyApp::Content::Random;
    bool withSession = true;
    for (int i = 7; i < argc; ++i) {
      if (std::strcmp(argv[i], "video") == 0) content = BusyApp::Content::Video;
      if (std::strcmp(argv[i], "--no-session") == 0) withSession = false;
    }
    return program.Measure(std::atoi(argv[4]), std::atoi(argv[5]), std::atof(argv[6]), content, withSession);
  }
  return program.Checks();
}
