// Drives the real Capture.dll the way the Java side does, with the JNI host
// standing in for the JVM, and checks what a user of the engine relies on:
// the status and events Java receives, the log lines, the border window on
// screen and the capture file, byte by byte.
//
// Output: one line per check ("PASS name", "FAIL name: why", "SKIP name:
// why"), INFO lines for figures worth seeing, and a last line "N passed,
// M failed". The exit code is non-zero when a check failed.
//
// Usage: capture_wine_harness.exe [path\to\Capture.dll] [output folder]

#include <windows.h>

#include <jni.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "capture_file.h"
#include "jni_host.h"
#include "screen_pattern.h"

namespace {

// ---- report ----

class Report {
public:
  // A pass prints only the name and a failure adds why, so callers can build the failure text
  // without testing ok first. The text is still evaluated on a pass, so the expression that builds
  // it must be valid in both cases.
  void Check(const std::string& name, bool ok, const std::string& why = "") {
    if (ok) {
      ++passed;
      std::printf("PASS %s\n", name.c_str());
    } else {
      ++failed;
      std::printf("FAIL %s: %s\n", name.c_str(), why.empty() ? "failed" : why.c_str());
    }
    // Finish can end the process with TerminateProcess, which does not flush the C runtime's
    // buffers, so each report line is pushed out as soon as it is written.
    std::fflush(stdout);
  }

  // A skip changes neither counter: it shows in the output but does not affect the totals or the
  // exit code.
  void Skip(const std::string& name, const std::string& why) {
    std::printf("SKIP %s: %s\n", name.c_str(), why.c_str());
    std::fflush(stdout);
  }

  void Info(const std::string& text) {
    std::printf("INFO %s\n", text.c_str());
    std::fflush(stdout);
  }

  // Prints the closing line and turns the counters into the exit code: 0 when no check failed,
  // otherwise 1. Finish uses 2 for a session that is stuck.
  int Summary() {
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
  }

  int failed = 0;

private:
  int passed = 0;
};

// Returns a printf-style text as a string. vsnprintf cuts the result at 1023 characters plus the
// terminator, so a long path or message is shortened and does not overrun the buffer. Strings must
// be passed as c_str(), since the arguments are variadic.
std::string Format(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

double Seconds() {
  // The frequency is fixed while the system runs, so it is asked for once. Both the main thread
  // and the session threads call this function, and C++ guarantees that a local static is
  // initialized once even then.
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Ticks become seconds since an arbitrary start, so only differences mean anything. With a
  // frequency of 10,000,000, for example, 25,000,000 ticks are 2.5 s.
  return double(now.QuadPart) / double(frequency.QuadPart);
}

// Polls until the condition holds; durations in real time, which Wine's
// GetTickCount measures only in steps of about 16 ms.
bool WaitFor(const std::function<bool()>& condition, double timeoutSeconds) {
  double end = Seconds() + timeoutSeconds;
  for (;;) {
    // The condition is tested before the clock, so it runs at least once even with a timeout of
    // zero, and once more after the last sleep. A result that arrives during that sleep still
    // counts.
    if (condition()) {
      return true;
    }
    if (Seconds() > end) {
      return false;
    }
    Sleep(5);
  }
}

// Takes a point on the clock of Seconds(), not a duration, and returns at once when that point has
// already passed.
void SleepUntil(double when) {
  while (Seconds() < when) {
    Sleep(2);
  }
}

// ---- the DLL ----

typedef jint(JNICALL* OnLoadFn)(JavaVM*, void*);
// The two strings are the capture file's path and then the kind ("slides" or "quiz"), the order in
// which SessionRun::ThreadMain passes them. The object is the settings, and the result is a Status
// constant.
typedef jobject(JNICALL* CreateSessionFn)(JNIEnv*, jclass, jstring, jstring, jobject);
typedef jboolean(JNICALL* ControlFn)(JNIEnv*, jclass);

// The name a JVM looks a native up by: stdcall-decorated on 32-bit x86; on
// x86-64 there is one calling convention and no decoration.
std::string ExportName(const std::string& name, int argBytes) {
#ifdef _WIN64
  (void)argBytes;
  // GetProcAddress matches the name exactly, so the plain name is looked up and the argument size
  // plays no part.
  return name;
#else
  // The number counts the bytes of arguments on the stack, at 4 for each pointer. JNI_OnLoad takes
  // two and becomes "_JNI_OnLoad@8"; createSession takes five, hence 20.
  return "_" + name + "@" + std::to_string(argBytes);
#endif
}

// Namespace-scope constants in one source file are initialized in the order they are written, so
// this prefix must stay above CREATE_SESSION_NAME, which is built from it.
const std::string SESSION_NATIVE_PREFIX = "Java_com_velmor_tarnel_capture_VCaptureSession_";
const std::string ON_LOAD_NAME = ExportName("JNI_OnLoad", 8);
const std::string CREATE_SESSION_NAME = ExportName(SESSION_NATIVE_PREFIX + "createSession", 20);

// Keeps the Java method name beside the function pointer, because the name serves twice:
// ControlExport builds the export name from it, and Request uses it to label the check.
struct Control {
  const char* method;  // pauseCapture, ...
  ControlFn fn;
};

// A pointer left null after LoadDll means that the export was not found. Without onLoad or
// createSession no session runs; a scenario that needs a missing control function reports a skip.
struct Natives {
  OnLoadFn onLoad = nullptr;
  CreateSessionFn createSession = nullptr;
  Control pause = {"pauseCapture", nullptr};
  Control resume = {"resumeCapture", nullptr};
  Control stop = {"stopCapture", nullptr};
  Control cancel = {"cancelCapture", nullptr};
};

// The control functions take only the environment and the class, two pointers, which makes 8 bytes
// on 32-bit x86.
std::string ControlExport(const char* method) { return ExportName(SESSION_NATIVE_PREFIX + method, 8); }

// ---- settings of the scenarios ----

const int CAPTURE_X = 200;
const int CAPTURE_Y = 150;
// Odd sizes, so that a padded RGB row or an off-by-one at a quadrant edge shows.
const int CAPTURE_WIDTH = 321;
// An RGB row of 321 pixels takes 963 bytes, which is not a multiple of 4, so a row padded to 964
// would shift every row after it.
const int CAPTURE_HEIGHT = 241;
// Thickness in pixels of the frame drawn outside the capture rectangle. CheckPaint samples the
// frame with literal offsets of 2, 1 and 4 that assume this value, so it has to change along with
// it.
const int BORDER_WIDTH = 2;

const WORD VK_SCREENSHOT_KEY = VK_F12;  // 0x7B, logged as "0x7b"
// The five keys differ from one another, so that a key sent by a scenario can trigger only one of
// the actions set in BaseSettings.
const WORD VK_ANIFRAME_KEY = VK_F7;
const WORD VK_PAUSE_KEY = VK_F8;
const WORD VK_STOP_KEY = VK_F11;
const WORD VK_CANCEL_KEY = VK_F9;

// Ordinals of the state carried by a capture event; CheckEvents compares them as plain numbers.
const int STATE_IDLE = 0;
const int STATE_PAUSED = 1;
const int STATE_CAPTURING = 2;
// Ordinals of the status that createSession returns. CheckStatus uses them as indexes into its
// table of names, so the values and that table must keep the same order.
const int STATUS_STOPPED = 0;
const int STATUS_CANCELLED = 1;
const int STATUS_FAILED = 2;

// Run registers a text under each key before the first session, and ProcessWideChecks asks for the
// number of lookups under the same keys.
const char SINGLE_TOOLTIP_KEY[] = "capture.VCaptureManager.slideToolTip";
const char MULTI_TOOLTIP_KEY[] = "capture.VCaptureManager.slidesToolTip";

// Settings shared by the scenarios, which change single fields afterwards. Ordinal 0 is the mode
// logged as "Capture Mode: Manual" and 1 the one logged as "Capture Mode: Smart". Hot keys have no
// modifiers, so a single key stroke from SendKey is enough.
HostSettings BaseSettings(int modeOrdinal) {
  HostSettings s;
  s.modeOrdinal = modeOrdinal;
  s.x = CAPTURE_X;
  s.y = CAPTURE_Y;
  s.width = CAPTURE_WIDTH;
  s.height = CAPTURE_HEIGHT;
  s.screenshotHotKey = {VK_SCREENSHOT_KEY, 0};
  s.animationFrameHotKey = {VK_ANIFRAME_KEY, 0};
  s.pauseHotKey = {VK_PAUSE_KEY, 0};
  s.stopHotKey = {VK_STOP_KEY, 0};
  s.cancelHotKey = {VK_CANCEL_KEY, 0};
  s.frameRate = 10;
  s.screenshotDelay = 0;
  return s;
}

// Press and release go out in one SendInput call, so no other input can slip between them.
// SendKeyEvent is for callers that need time between the two.
void SendKey(WORD vk) {
  INPUT input[2] = {};
  input[0].type = INPUT_KEYBOARD;
  input[0].ki.wVk = vk;
  input[1] = input[0];
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

// Sends one half of a key stroke. The caller must send the release as well, or the key stays down
// for whatever runs next.
void SendKeyEvent(WORD vk, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof(INPUT));
}

void SendWheel(int delta) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_WHEEL;
  // A backward notch is negative: -120 becomes 0xFFFFFF88 in the unsigned field, and the system
  // reads it back as a signed amount.
  input.mi.mouseData = DWORD(delta);
  SendInput(1, &input, sizeof(INPUT));
}

// The flags carry both the button and the direction, for instance MOUSEEVENTF_LEFTDOWN. No
// position is sent, so the event lands where the pointer is and SetCursorPos has to come first.
void SendMouseButton(DWORD flags) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof(INPUT));
}

// ---- one session on a thread of its own ----

// createSession blocks in its message loop, so it runs on a thread that the
// host attaches as the JVM would; the harness steers it from the main thread.
class SessionRun {
public:
  SessionRun(JniHost& host, CreateSessionFn fn, const HostSettings& settings, const std::string& path,
             const std::u16string& kind)
      : host(host), fn(fn), settings(settings), path(path), kind(kind) {}

  // Closes the handle without waiting for the thread. The thread works on this object through a
  // raw pointer, so it must have ended before the object goes; Finish sees to that by waiting, or
  // by ending the process.
  ~SessionRun() {
    if (thread) {
      CloseHandle(thread);
    }
  }

  bool Start() {
    // Taken before the thread exists, because ThreadMain subtracts it to get the duration and
    // ManualStop measures its half second from it.
    started = Seconds();
    thread = CreateThread(nullptr, 0, &ThreadMain, this, 0, &threadId);
    return thread != nullptr;
  }

  // Polls without blocking. Before Start, or after a failed one, the handle is null and the wait
  // fails, so both Done and Wait give false.
  bool Done() const { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }
  bool Wait(double seconds) const { return WaitForSingleObject(thread, DWORD(seconds * 1000)) == WAIT_OBJECT_0; }

  // Held by reference, so the host must outlive the run. The settings, path and kind below are
  // copies, which the thread can read however the scenario built them.
  JniHost& host;
  CreateSessionFn fn;
  HostSettings settings;
  std::string path;
  std::u16string kind;
  HANDLE thread = nullptr;
  // Filled in by CreateThread; CheckBorderWindow compares it with the thread that owns the border
  // window.
  DWORD threadId = 0;
  double started = 0;
  double duration = 0;
  // status, duration and frame are written by the session's thread without a lock. Read them only
  // after Wait or Done gave true, since the end of the thread is what makes them final. A status
  // of -1 means that no Status constant was returned.
  int status = -1;
  NativeFrameStats frame;

private:
  static DWORD WINAPI ThreadMain(void* param) {
    SessionRun* self = static_cast<SessionRun*>(param);
    JniHost& host = self->host;
    JNIEnv* env = host.AttachCurrentThread();
    // Opened before the arguments are created and closed after the result is read, so that all the
    // local references of the call fall within one native frame.
    host.BeginNativeCall(env);
    // Each char becomes one UTF-16 unit without any decoding, so the path has to be plain ASCII.
    std::u16string widePath(self->path.begin(), self->path.end());
    jstring path = host.NewString(env, widePath);
    jstring kind = host.NewString(env, self->kind);
    jobject settings = host.NewSettings(env, self->settings);
    // Blocks here for the whole session, until a stop, a cancel or a failed start makes
    // createSession return.
    jobject result = self->fn(env, host.SessionClass(env), path, kind, settings);
    // The result is a local reference, which JNI keeps valid only for the duration of the native
    // call, so its ordinal is fetched before the frame is closed.
    self->status = host.StatusOrdinal(env, result);
    self->frame = host.EndNativeCall(env);
    self->duration = Seconds() - self->started;
    // Last use of the host on this thread: a JVM also requires a native thread to detach before it
    // exits.
    host.DetachCurrentThread();
    return 0;
  }
};

// ---- what a log check expects ----

struct LogExpect {
  const char* level;
  std::string text;
  bool prefix;  // text is the start of the line (the rest is a number)
};

// The whole line must match. For a line that ends in a varying number, write the LogExpect out
// with prefix set to true, as SmartCancel does for "Time to write: ".
LogExpect Debug(const std::string& text) {
  return {"DEBUG", text, false};
}

LogExpect Error(const std::string& text) {
  return {"ERROR", text, false};
}

bool Matches(const HostLogLine& line, const LogExpect& e) {
  // rfind with position 0 can only match at the very start of the line, so it works as a test for
  // a prefix and does not search the rest.
  return line.level == e.level && (e.prefix ? line.text.rfind(e.text, 0) == 0 : line.text == e.text);
}

// Writes an expectation as it appears in a failure text, with dots marking a prefix: ERROR "Time
// to write: ...".
std::string Quoted(const LogExpect& e) {
  return std::string(e.level) + " \"" + e.text + (e.prefix ? "...\"" : "\"");
}

// ---- the harness ----

class Harness {
public:
  Harness(const std::string& dllPath, const std::string& outDir) : dllPath(dllPath), outDir(outDir) {}

  int Run() {
    // Set before the first JNI call, so that no fatal error goes unreported. The totals are
    // printed here too, because a fatal error may keep Run from reaching its own summary.
    host.onFatal = [this](const std::string& message) {
      report.Check("jni", false, message);
      report.Summary();
    };
    env = host.AttachCurrentThread();
    // Both texts must be registered before a session starts, since the DLL fetches them through
    // the host.
    host.SetResource(SINGLE_TOOLTIP_KEY, u"Captured %d slide");
    host.SetResource(MULTI_TOOLTIP_KEY, u"Captured %d slides");
    CreateDirectoryA(outDir.c_str(), nullptr);

    // The steps depend on each other: the exports come from the loaded DLL, JNI_OnLoad has to run
    // before any other native as it would in a JVM, and the sessions need the picture on screen. A
    // failed step ends the run with the checks made so far.
    if (!LoadDll() || !CallOnLoad()) {
      return report.Summary();
    }
    if (!natives.createSession) {
      report.Skip("sessions", CREATE_SESSION_NAME + " is not exported yet");
      return report.Summary();
    }
    if (!ShowPattern()) {
      return report.Summary();
    }
    // The scenarios share one process, one DLL and one picture window, so each must leave no
    // session running behind it. ProcessWideChecks stays last because it judges all of them
    // together.
    ManualStop();
    PauseResume();
    HotKeys();
    SmartCancel();
    SmartClick();
    SmartWheel();
    SmartText();
    FailedStart();
    ProcessWideChecks();
    pattern.Hide();
    return report.Summary();
  }

private:
  // ---- loading ----

  bool LoadDll() {
    dll = LoadLibraryA(dllPath.c_str());
    // GetLastError is read while the arguments are evaluated, before Check prints anything that
    // could change it.
    report.Check("load", dll != nullptr, Format("LoadLibraryA(\"%s\") failed with error %lu", dllPath.c_str(),
                                                 GetLastError()));
    if (!dll) {
      return false;
    }
    natives.onLoad = reinterpret_cast<OnLoadFn>(reinterpret_cast<void*>(GetProcAddress(dll, ON_LOAD_NAME.c_str())));
    // GetProcAddress returns a generic function pointer; the step through void* avoids compiler
    // warnings about casts between unrelated function types.
    natives.createSession =
        reinterpret_cast<CreateSessionFn>(reinterpret_cast<void*>(GetProcAddress(dll, CREATE_SESSION_NAME.c_str())));
    report.Check("export JNI_OnLoad", natives.onLoad != nullptr, ON_LOAD_NAME + " is not exported");
    if (natives.createSession) {
      report.Check("export createSession", true);
    } else {
      report.Skip("export createSession", CREATE_SESSION_NAME + " is not exported yet");
    }
    // Goes over pointers to the members, so the addresses found are stored in natives itself and
    // not in copies.
    for (Control* c : {&natives.pause, &natives.resume, &natives.stop, &natives.cancel}) {
      std::string name = ControlExport(c->method);
      c->fn = reinterpret_cast<ControlFn>(reinterpret_cast<void*>(GetProcAddress(dll, name.c_str())));
      if (c->fn) {
        report.Check(std::string("export ") + c->method, true);
      } else {
        report.Skip(std::string("export ") + c->method, name + " is not exported yet");
      }
    }
    // Only a missing JNI_OnLoad stops the run here. Run and the scenarios deal with the other
    // missing exports by skipping.
    return natives.onLoad != nullptr;
  }

  bool CallOnLoad() {
    // Both counters are read before the call, and only the difference is judged, so calls the
    // harness made earlier through the same environment do not count against the DLL.
    unsigned long calls = host.CallCount(env);
    size_t envLookups = host.GetEnvVersions().size();
    jint version = natives.onLoad(host.Vm(), nullptr);
    report.Check("JNI_OnLoad version", version == JNI_VERSION_1_2,
                 Format("returned 0x%08lx, expected 0x00010002", long(version)));
    report.Check("JNI_OnLoad makes no Java call",
                 host.CallCount(env) == calls && host.GetEnvVersions().size() == envLookups,
                 Format("%lu JNI calls, %u GetEnv calls", host.CallCount(env) - calls,
                        unsigned(host.GetEnvVersions().size() - envLookups)));
    // Only the version decides whether the run goes on; a Java call made inside JNI_OnLoad fails
    // its check but does not stop the sessions.
    return version == JNI_VERSION_1_2;
  }

  bool ShowPattern() {
    bool shown = pattern.Show(CAPTURE_X, CAPTURE_Y, CAPTURE_WIDTH, CAPTURE_HEIGHT, 16);
    // A window that was created may still not show its colours on screen, so that is waited for
    // separately. The failure text tells the two cases apart.
    bool visible = shown && pattern.VisibleOnScreen(5000);
    report.Check("setup: test picture on screen", visible,
                 shown ? "the screen does not show the harness's picture (is the X server 24-bit?)"
                       : "the harness could not create its picture window");
    // The captured application is in front when a user starts a capture.
    // Without a window manager, Wine raises a window that becomes the
    // foreground above every other one, topmost or not: were the picture
    // activated only by the session's start, it could cover the new border.
    SetForegroundWindow(pattern.Window());
    bool front = WaitFor([&] { return GetForegroundWindow() == pattern.Window(); }, 2.0);
    report.Check("setup: test picture in front", front, "the picture window did not become the foreground window");
    // The window's own thread takes the focus after the activation, so it
    // may come a little after the window is in front.
    bool focus = front && WaitFor(
                              [&] {
                                GUITHREADINFO info = {};
                                info.cbSize = sizeof info;
                                // The focus belongs to the thread that owns the window, which is
                                // why that thread is queried by its id and not the calling one.
                                return GetGUIThreadInfo(GetWindowThreadProcessId(pattern.Window(), nullptr), &info) &&
                                       info.hwndFocus == pattern.Window();
                              },
                              2.0);
    report.Check("setup: test picture has the focus", focus, "the picture window does not have the keyboard focus");
    Sleep(100);
    // The focus is left out on purpose from the result: without it a check has failed, but the
    // sessions are still run. Visibility and the foreground are required.
    return visible && front;
  }

  // ---- session helpers ----

  std::string FilePath(const std::string& scenario) { return outDir + "\\" + scenario + ".vcs"; }

  // Starts the session and waits for its border window; null if none came.
  HWND StartSession(SessionRun& run, const std::string& s) {
    // Events are counted from here, so WaitForEvents(1, ...) means the first event of this session
    // and not one left by an earlier scenario.
    host.ClearRecords();
    // A file from an earlier run would otherwise be read by CheckFile as if this session had
    // written it.
    DeleteFileA(run.path.c_str());
    if (!run.Start()) {
      report.Check(s + "/session thread", false, "CreateThread failed");
      return nullptr;
    }
    HWND window = nullptr;
    WaitFor(
        [&] {
          window = FindWindowA("ScreenshotWndClass", "Screenshot");
          // A session that fails returns without a window; testing Done ends the wait at once in
          // that case and does not use up the 10 s.
          return (window && IsWindowVisible(window)) || run.Done();
        },
        10.0);
    // The status is read only when Done gave true, that is, after the session's thread has
    // finished writing it.
    report.Check(s + "/border window", window != nullptr && IsWindowVisible(window),
                 run.Done() ? Format("createSession returned (status %d) without showing a window", run.status)
                            : "no visible window \"Screenshot\" of class \"ScreenshotWndClass\" within 10 s");
    return window;
  }

  // Sends the control request from this thread, as a Java thread would.
  bool Request(const std::string& s, const Control& c) {
    // A missing export counts as a skip. The callers ignore the result and go on to Finish, which
    // waits for the session in any case.
    if (!c.fn) {
      report.Skip(s + "/" + c.method, ControlExport(c.method) + " is not exported yet");
      return false;
    }
    host.BeginNativeCall(env);
    // The count covers everything up to the second reading, including the evaluation of
    // SessionClass, so the result is zero only if neither the control function nor that lookup
    // makes a counted JNI call.
    unsigned long calls = host.CallCount(env);
    jboolean posted = c.fn(env, host.SessionClass(env));
    unsigned long used = host.CallCount(env) - calls;
    host.EndNativeCall(env);
    report.Check(s + "/" + c.method, posted == JNI_TRUE && used == 0,
                 Format("returned %d after %lu JNI calls; expected true after none", int(posted), used));
    return posted == JNI_TRUE;
  }

  // Waits for createSession to return. A session that does not end leaves
  // the DLL's process-wide state in use, so the run ends here.
  bool Finish(SessionRun& run, const std::string& s, double timeoutSeconds = 10.0) {
    bool done = run.Wait(timeoutSeconds);
    // Second chance for a session that missed its own way out, such as the stop hot key: one
    // stopCapture and 5 more seconds. If that helps, "returned" passes and the INFO line is the
    // trace that the session needed it.
    if (!done && natives.stop.fn && !stopTried) {
      stopTried = true;
      report.Info(s + ": session still running, requesting stopCapture");
      Request(s + "/fallback", natives.stop);
      done = run.Wait(5.0);
    }
    report.Check(s + "/returned", done, Format("createSession did not return within %.0f s", timeoutSeconds));
    if (!done) {
      report.Info("the remaining scenarios cannot run while a session is stuck in the DLL");
      // Everything worth keeping is printed before the process ends, since nothing after
      // TerminateProcess runs, destructors included.
      DumpLogs(s);
      report.Summary();
      std::fflush(stdout);
      // Ends the process with the session's thread still inside the DLL. Returning instead would
      // destroy the SessionRun that this thread still uses. The exit code 2 sets a stuck session
      // apart from failed checks.
      TerminateProcess(GetCurrentProcess(), 2);
    }
    stopTried = false;
    // The thread has ended by now, so the duration and the frame figures are final. The figures
    // are only informative and are not checked here.
    report.Info(Format("%s: session of %.3f s; local references at return %u, peak %u (capacity %u)", s.c_str(),
                       run.duration, unsigned(run.frame.liveAtReturn), unsigned(run.frame.peak),
                       unsigned(run.frame.capacity)));
    return done;
  }

  void CheckStatus(const std::string& s, const SessionRun& run, int expected) {
    static const char* const NAMES[] = {"STOPPED", "CANCELLED", "FAILED"};
    // A negative status is caught first because it cannot be used as an index into the names.
    report.Check(s + "/status", run.status == expected,
                 run.status < 0 ? std::string("createSession did not return a VCaptureSession$Status constant")
                                : Format("returned %s, expected %s", NAMES[run.status], NAMES[expected]));
  }

  void CheckEvents(const std::string& s, const std::vector<int>& states) {
    std::vector<HostCaptureEvent> events = host.Events();
    std::string got;
    bool wellMade = true;
    for (const HostCaptureEvent& e : events) {
      got += Format("%s%ld(count %ld)", got.empty() ? "" : " ", long(e.state), long(e.screenCount));
      // An event counts as well made only if its source is the capture manager and its setters
      // were called as expected. One bad event fails the check for the whole session.
      wellMade = wellMade && e.sourceIsManager && e.settersCalled;
    }
    std::string want;
    // Starting from the comparison of the sizes keeps the loop within bounds: when they differ,
    // same is already false and events[i] is not evaluated.
    bool same = events.size() == states.size();
    for (size_t i = 0; i < states.size(); ++i) {
      want += Format("%s%d", want.empty() ? "" : " ", states[i]);
      same = same && events[i].state == states[i];
    }
    report.Check(s + "/events", same, "state ordinals [" + got + "], expected [" + want + "]");
    report.Check(s + "/event source and setters", wellMade,
                 "an event without the manager as its source or without its three setters in order");
  }

  void DumpLogs(const std::string& s) {
    for (const HostLogLine& line : host.LogLines()) {
      report.Info(s + " log: " + line.level + " " + line.text);
    }
  }

  // The expected lines must appear in this order (others may come between);
  // the forbidden ones not at all. Error lines are a fault unless expected or
  // "Time to write: %d", which is logged at error level by design.
  void CheckLogs(const std::string& s, const std::vector<LogExpect>& expected,
                 const std::vector<LogExpect>& forbidden = {}) {
    std::vector<HostLogLine> lines = host.LogLines();
    size_t next = 0;
    for (const HostLogLine& line : lines) {
      // One pass is enough: each expected line takes the first match after the previous one, and a
      // log line is used at most once. PauseResume lists the same three lines twice, so the second
      // set is found only if the DLL logged it again after the first.
      if (next < expected.size() && Matches(line, expected[next])) {
        ++next;
      }
    }
    bool ok = next == expected.size();
    // When a line is missing, next stands on it, so expected[next] is the first line not found and
    // the one before it shows how far the log matched. When all were found, next is past the end,
    // and the text is not built.
    report.Check(s + "/log lines", ok,
                 ok ? "" : "missing " + Quoted(expected[next]) + (next ? " after " + Quoted(expected[next - 1]) : ""));

    std::string unexpected;
    for (const HostLogLine& line : lines) {
      // A line is bad for any of these reasons: a logger other than "NativeScreenCapture", a match
      // with a forbidden entry, an error nobody expected, or level INFO or WARN. Other debug lines
      // pass.
      bool bad = line.logger != "NativeScreenCapture";
      for (const LogExpect& f : forbidden) {
        bad = bad || Matches(line, f);
      }
      if (line.level == "ERROR" && line.text.rfind("Time to write: ", 0) != 0) {
        bool wanted = false;
        for (const LogExpect& e : expected) {
          // Position does not matter here: an error is accepted if it matches any expected entry,
          // since the order was judged above.
          wanted = wanted || Matches(line, e);
        }
        bad = bad || !wanted;
      }
      bad = bad || line.level == "INFO" || line.level == "WARN";
      // Only the first bad line goes into the failure text; the dump below shows the others in
      // context.
      if (bad && unexpected.empty()) {
        unexpected = line.level + " \"" + line.text + "\" to logger \"" + line.logger + "\"";
      }
    }
    report.Check(s + "/no unexpected log lines", unexpected.empty(), unexpected);
    if (!ok || !unexpected.empty()) {
      DumpLogs(s);
    }
  }

  void CheckJni(const std::string& s) {
    // Joins the problems the host noted with the GetEnv calls that asked for a version other than
    // 1.2, so a single check covers both.
    std::vector<std::string> problems = host.Problems();
    std::string why;
    for (const std::string& p : problems) {
      why += (why.empty() ? "" : "; ") + p;
    }
    for (jint v : host.GetEnvVersions()) {
      if (v != JNI_VERSION_1_2) {
        why += (why.empty() ? "" : "; ") + Format("GetEnv asked for version 0x%08lx", long(v));
      }
    }
    report.Check(s + "/jni usage", why.empty(), why);
  }

  // Reads the file back and checks the header and every rule of the format.
  CaptureFile CheckFile(const std::string& s, const SessionRun& run) {
    std::vector<uint8_t> bytes;
    bool loaded = LoadFile(run.path, bytes);
    report.Check(s + "/file exists", loaded, "cannot read " + run.path);
    // Parsed even when the file could not be read, so that the caller gets a CaptureFile in every
    // case and its later checks fail with a text of their own.
    CaptureFile file = ReadCaptureFile(bytes);
    if (!loaded) {
      return file;
    }
    const HostSettings& r = run.settings;
    // The rectangle is compared with the settings of this run, not with the constants, so it holds
    // for a scenario that changes them too.
    bool header = file.headerValid && file.x == r.x && file.y == r.y && file.width == r.width &&
                  file.height == r.height;
    report.Check(s + "/file header", header,
                 file.headerValid ? Format("rectangle (%ld, %ld, %ld, %ld), expected (%ld, %ld, %ld, %ld)",
                                           long(file.x), long(file.y), long(file.width), long(file.height), long(r.x),
                                           long(r.y), long(r.width), long(r.height))
                                  : "no \"VCS\" 01 header");
    std::string errors;
    // At most five errors are spelled out, because one misplaced field can upset every tag after
    // it. With 8 errors the text ends in "; 3 more".
    for (size_t i = 0; i < file.errors.size() && i < 5; ++i) {
      errors += (errors.empty() ? "" : "; ") + file.errors[i];
    }
    if (file.errors.size() > 5) {
      errors += Format("; %u more", unsigned(file.errors.size() - 5));
    }
    report.Check(s + "/file structure", file.errors.empty(), errors + DisplacedHeaderHint(bytes));
    // A TAG_END takes 8 bytes, so its offset plus 8 must be the size of the file. This also
    // catches bytes left behind the end tag.
    report.Check(s + "/file ends with TAG_END", !file.tags.empty() && file.tags.back().type == TAG_END &&
                                                    file.tags.back().offset + 8 == bytes.size(),
                 "the last tag is not an 8-byte TAG_END at the end of the file");
    report.Info(s + ": tags " + DescribeTypes(file.Types()));
    return file;
  }

  // Fields written in the wrong order through two paths (one buffered, one
  // not) leave the header further into the file: say so, it is not obvious.
  static std::string DisplacedHeaderHint(const std::vector<uint8_t>& bytes) {
    static const uint8_t MAGIC[4] = {'V', 'C', 'S', 1};
    // Starts at 1 because a header at offset 0 is where it belongs. Writing the limit as i + 4 <=
    // size avoids the unsigned wrap that size - 4 would give for a file shorter than 4 bytes.
    for (size_t i = 1; i + 4 <= bytes.size(); ++i) {
      if (std::equal(MAGIC, MAGIC + 4, bytes.begin() + i)) {
        return Format(" (the header is at offset %u: some writes bypassed the stream's buffer; under Wine, _putw "
                      "writes straight to the file)",
                      unsigned(i));
      }
    }
    return "";
  }

  // Compares the complete sequence, image tags included, so it fits scenarios where the number of
  // images is known. The others use CheckTypesWithoutImages.
  void CheckTypes(const std::string& s, const CaptureFile& file, const std::vector<int32_t>& expected) {
    report.Check(s + "/tag sequence", file.Types() == expected,
                 "got " + DescribeTypes(file.Types()) + ", expected " + DescribeTypes(expected));
  }

  // Takes the result of ImageNamedBy directly: a null tag is reported as a failure. The size is
  // tested before the pixels, because the picture is compared for the size of the tag and must be
  // the capture rectangle's.
  void CheckImage(const std::string& name, const CaptureTag* tag) {
    if (!tag) {
      report.Check(name, false, "no such image in the file");
      return;
    }
    std::string diff = tag->width == CAPTURE_WIDTH && tag->height == CAPTURE_HEIGHT
                           ? ScreenPattern::Compare(tag->pixels, tag->width, tag->height)
                           : Format("image of %ldx%ld", long(tag->width), long(tag->height));
    report.Check(name, diff.empty(), diff);
  }

  // Finds the image written directly before the nth tag of a type, counting from 0. In the
  // sequence RGB image, screenshot, cursor, the call for screenshot 0 returns the first tag. The
  // pointer leads into file.tags and is valid only as long as the file object is unchanged.
  static const CaptureTag* ImageNamedBy(const CaptureFile& file, int32_t type, size_t nth) {
    size_t seen = 0;
    for (size_t i = 1; i < file.tags.size(); ++i) {
      const CaptureTag& previous = file.tags[i - 1];
      // The count goes up only when the first two conditions hold, so a tag without an image of
      // its own in front of it is passed over and does not use up a number.
      if (file.tags[i].type == type && (previous.type == TAG_RGB_IMAGE || previous.type == TAG_PNG_IMAGE) &&
          seen++ == nth) {
        return &previous;
      }
    }
    return nullptr;
  }

  // Returns the tags in file order as pointers into the file object, so the result must not
  // outlive it.
  static std::vector<const CaptureTag*> TagsOf(const CaptureFile& file, int32_t type) {
    std::vector<const CaptureTag*> found;
    for (const CaptureTag& t : file.tags) {
      if (t.type == type) {
        found.push_back(&t);
      }
    }
    return found;
  }

  // The frame around the capture rectangle: place, styles, region, paint.
  void CheckBorderWindow(const std::string& s, HWND window, const SessionRun& run) {
    // Window messages go to the thread that created the window, and createSession runs its message
    // loop on the session's thread, so the border has to belong to that one.
    report.Check(s + "/border window thread", GetWindowThreadProcessId(window, nullptr) == run.threadId,
                 "the window does not belong to the thread inside createSession");

    RECT r;
    GetWindowRect(window, &r);
    // The frame lies outside the capture rectangle on all four sides: with the values above, (198,
    // 148)-(523, 393), where right and bottom are exclusive.
    RECT want = {CAPTURE_X - BORDER_WIDTH, CAPTURE_Y - BORDER_WIDTH, CAPTURE_X + CAPTURE_WIDTH + BORDER_WIDTH,
                 CAPTURE_Y + CAPTURE_HEIGHT + BORDER_WIDTH};
    report.Check(s + "/border window rectangle", EqualRect(&r, &want) != FALSE,
                 Format("(%ld, %ld)-(%ld, %ld), expected (%ld, %ld)-(%ld, %ld)", r.left, r.top, r.right, r.bottom,
                        want.left, want.top, want.right, want.bottom));

    LONG style = GetWindowLongA(window, GWL_STYLE);
    LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME. The mask is tested against zero,
    // so either bit alone already fails the check.
    bool styles = (style & WS_POPUP) && !(style & (WS_CAPTION | WS_THICKFRAME | WS_CHILD)) &&
                  (exStyle & WS_EX_TOPMOST) && (exStyle & WS_EX_TOOLWINDOW);
    report.Check(s + "/border window style", styles,
                 Format("style 0x%08lx, extended 0x%08lx; expected a topmost tool popup", style, exStyle));
    report.Check(s + "/border window not activated", GetForegroundWindow() != window,
                 "the border window took the foreground");

    CheckRegion(s, window);
    CheckPaint(s);
  }

  void CheckRegion(const std::string& s, HWND window) {
    const int w = CAPTURE_WIDTH + 2 * BORDER_WIDTH;
    const int h = CAPTURE_HEIGHT + 2 * BORDER_WIDTH;
    // GetWindowRgn copies into a region that must already exist, so an empty one is made first.
    // The copy belongs to the caller and is deleted on both ways out.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    int kind = GetWindowRgn(window, region);
    if (kind == ERROR) {
      report.Check(s + "/border window region", false, "the window has no region (GetWindowRgn gave ERROR)");
      DeleteObject(region);
      return;
    }
    struct Point {
      int x;
      int y;
      bool inside;
    };
    // Window coordinates: the ring is 2 pixels wide, the capture area inside it uncovered.
    const Point points[] = {
        {0, 0, true},           {1, 1, true},           {w - 1, h - 1, true},   {w - 2, h - 2, true},
        {w / 2, 0, true},       {0, h / 2, true},       {w - 1, h / 2, true},   {w / 2, h - 1, true},
        {w / 2, h / 2, false},  {2, 2, false},          {w - 3, h - 3, false},  {2, h / 2, false},
        {w - 3, 2, false},      {w, h, false},
    };
    std::string why;
    for (const Point& p : points) {
      bool in = PtInRegion(region, p.x, p.y) != FALSE;
      // Only the first point that differs is described. The points cover the corners and edges of
      // the ring, the pixels just inside it and one beyond the window. With a width of 325, column
      // 322 (w - 3) is the last one of the capture area.
      if (in != p.inside && why.empty()) {
        why = Format("window point (%d, %d) %s the region", p.x, p.y, in ? "is in" : "is not in");
      }
    }
    DeleteObject(region);
    report.Check(s + "/border window region", why.empty(), why);
  }

  // The outer ring is a black-and-white dotted line, the inner ring white.
  void CheckPaint(const std::string& s) {
    std::string why;
    bool painted = WaitFor(
        [&] {
          // Reads the screen itself and not the window's own surface, so it sees what a user sees,
          // including anything that covers the border.
          HDC screen = GetDC(nullptr);
          int black = 0;
          int white = 0;
          int other = 0;
          int innerWhite = 0;
          // Used in the failure text only: the colour of the corner pixel helps to tell a border
          // that is not painted from one painted in a wrong colour.
          COLORREF firstOuter = GetPixel(screen, CAPTURE_X - 2, CAPTURE_Y - 2);
          const int left = CAPTURE_X - 2;
          const int top = CAPTURE_Y - 2;
          const int width = CAPTURE_WIDTH + 4;
          for (int i = 0; i < width; ++i) {
            COLORREF outer = GetPixel(screen, left + i, top);
            (outer == RGB(0, 0, 0) ? black : outer == RGB(255, 255, 255) ? white : other)++;
            // The first and last pixel of this row belong to the outer ring and may be black, so
            // they are left out. Of 325 pixels 323 must be white.
            if (i > 0 && i < width - 1 && GetPixel(screen, left + i, top + 1) == RGB(255, 255, 255)) {
              ++innerWhite;
            }
          }
          // Released on every poll, since the function may run many times before the border is
          // painted.
          ReleaseDC(nullptr, screen);
          // Rebuilt on each poll, so a failure describes the last state seen and not the first.
          why = Format("outer top ring: %d black, %d white, %d other pixels (first 0x%06lx); inner top ring: %d of %d "
                       "white",
                       black, white, other, firstOuter, innerWhite, width - 2);
          return black > 0 && white > 0 && other == 0 && innerWhite == width - 2;
        },
        2.0);
    report.Check(s + "/border window painted", painted, why);
  }

  void CheckFileLocked(const std::string& s, const SessionRun& run) {
    // Asks for read access and allows every kind of sharing, so the only thing that can refuse it
    // is the mode in which the session itself opened the file.
    HANDLE h = CreateFileA(run.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    // Read before CloseHandle, which could replace it. The exact code matters: a file that does
    // not exist also fails to open, but with a different error.
    DWORD error = GetLastError();
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
    report.Check(s + "/file not shared during the session",
                 h == INVALID_HANDLE_VALUE && error == ERROR_SHARING_VIOLATION,
                 h != INVALID_HANDLE_VALUE ? "another handle could open the capture file"
                                           : Format("open failed with error %lu, not a sharing violation", error));
  }

  void CheckWindowGone(const std::string& s, HWND window) {
    // Call it after Finish. A null window, from a session that showed none, fails the check and
    // does not pass as destroyed.
    report.Check(s + "/border window destroyed", window && !IsWindow(window),
                 "the border window still exists after createSession returned");
  }

  bool WaitForEvents(size_t count, double seconds) {
    // The count is the total since StartSession cleared the records, not the number of new events.
    // Waiting for more than a scenario produces simply runs into the timeout and gives false.
    return WaitFor([&] { return host.EventCount() >= count; }, seconds);
  }

  std::string FoundRootLine() const {
    // Window handles carry only 32 significant bits even on 64-bit Windows, so narrowing to int
    // keeps the value, and the text matches a handle logged as a signed number.
    return Format("Found Root Window: %d", int(reinterpret_cast<INT_PTR>(pattern.Window())));
  }

  // ---- scenarios ----

  // Manual mode, stopped from this thread after half a second: the whole
  // frame of a session with nothing recorded.
  void ManualStop() {
    const std::string s = "manual-stop";
    if (!natives.stop.fn) {
      report.Skip(s, "stopCapture is not exported yet");
      return;
    }
    SessionRun run(host, natives.createSession, BaseSettings(0), FilePath(s), u"slides");
    HWND window = StartSession(run, s);
    if (window) {
      CheckBorderWindow(s, window, run);
      CheckFileLocked(s, run);
      // Half a second after the start of the thread. If the checks above took longer, the stop is
      // requested straight away.
      SleepUntil(run.started + 0.5);
    }
    // Sent even if no window appeared, because a session that is running unseen still has to be
    // ended before the next scenario.
    Request(s, natives.stop);
    Finish(run, s);
    CheckStatus(s, run, STATUS_STOPPED);
    CheckWindowGone(s, window);
    // Starting gives one event and ending another; nothing lies between them because nothing was
    // recorded.
    CheckEvents(s, {STATE_CAPTURING, STATE_IDLE});
    CheckLogs(s,
              {Debug("Loading Capture Settings"), Debug("Capture Settings: Screenshot Hot Key 0x7b"),
               Debug("Tray Icon Visible: false"), Debug("Capture Mode: Manual"), Debug(FoundRootLine()),
               Debug("Set Up Keyboard Hook")},
              {Debug("Set Up Mouse Hook")});
    CheckJni(s);
    CaptureFile file = CheckFile(s, run);
    // The smallest complete file: the 8 bytes of the TAG_END and 20 bytes before it, the 4-byte
    // "VCS" 01 mark and the rectangle.
    report.Check(s + "/nothing recorded", file.size == 28,
                 Format("file of %u bytes, expected 28", unsigned(file.size)));
  }

  // Pause and resume from Java: the events, the reloaded settings, and the
  // capture clock standing still while paused.
  void PauseResume() {
    const std::string s = "pause-resume";
    if (!natives.pause.fn || !natives.resume.fn || !natives.stop.fn) {
      report.Skip(s, "pauseCapture, resumeCapture or stopCapture is not exported yet");
      return;
    }
    SessionRun run(host, natives.createSession, BaseSettings(0), FilePath(s), u"slides");
    if (StartSession(run, s)) {
      // Waits for the start event first, so that the pause meets a session that is already
      // capturing and the next event can only come from the request.
      WaitForEvents(1, 2.0);
      Request(s, natives.pause);
      bool paused = WaitForEvents(2, 2.0);
      // The pause to be measured; the check on the capture clock below depends on this length.
      Sleep(300);
      Request(s, natives.resume);
      bool resumed = WaitForEvents(3, 2.0);
      report.Check(s + "/events arrive", paused && resumed, "no paused or no resumed event within 2 s");
    }
    Request(s, natives.stop);
    Finish(run, s);
    CheckStatus(s, run, STATUS_STOPPED);
    CheckEvents(s, {STATE_CAPTURING, STATE_PAUSED, STATE_CAPTURING, STATE_IDLE});
    std::vector<HostCaptureEvent> events = host.Events();
    if (events.size() >= 3) {
      const HostCaptureEvent& r = events[2];
      // Both clocks are taken from the resume event, the third one. Elapsed time runs on during
      // the pause and capture time does not, so they should differ by about 300 ms; 250 leaves
      // room for coarse timers.
      report.Check(s + "/capture time stands still while paused", r.elapsedTime - r.captureTime >= 250,
                   Format("after a pause of 300 ms: capture time %ld ms, elapsed time %ld ms", long(r.captureTime),
                          long(r.elapsedTime)));
    }
    CheckLogs(s, {Debug("Loading Capture Settings"), Debug("Capture Mode: Manual"), Debug("Set Up Keyboard Hook"),
                  Debug("Loading Capture Settings"), Debug("Capture Mode: Manual"), Debug("Set Up Keyboard Hook")});
    CheckJni(s);
    CaptureFile file = CheckFile(s, run);
    // Pausing and resuming must not write anything, so the end tag is the only one.
    CheckTypes(s, file, {TAG_END});
  }

  // Manual mode driven by hot keys through the low-level keyboard hook: the
  // screenshot key takes a screenshot and records the pointer, the stop key
  // ends the session without any call from Java.
  void HotKeys() {
    const std::string s = "hotkeys";
    SessionRun run(host, natives.createSession, BaseSettings(0), FilePath(s), u"slides");
    if (StartSession(run, s)) {
      WaitForEvents(1, 2.0);
      // Moved before the key is sent. The file stores positions relative to the capture rectangle,
      // so the screen point (210, 170) must come back as (10, 20).
      SetCursorPos(CAPTURE_X + 10, CAPTURE_Y + 20);
      SendKey(VK_SCREENSHOT_KEY);
      // The second event since the start. The stop key follows only after it, so the screenshot is
      // not cut off by the end of the session.
      bool shot = WaitForEvents(2, 3.0);
      report.Check(s + "/screenshot hot key", shot, "no capture event within 3 s of the screenshot hot key");
      SendKey(VK_STOP_KEY);
      bool stopped = run.Wait(3.0);
      report.Check(s + "/stop hot key", stopped, "the session did not end within 3 s of the stop hot key");
    }
    // Waits again even if the session has ended, which returns at once; if the stop key had no
    // effect, this is where stopCapture is tried.
    Finish(run, s);
    CheckStatus(s, run, STATUS_STOPPED);
    CheckEvents(s, {STATE_CAPTURING, STATE_CAPTURING, STATE_IDLE});
    std::vector<HostCaptureEvent> events = host.Events();
    report.Check(s + "/screenshot count", events.size() >= 2 && events[1].screenCount == 1,
                 "the screenshot event does not carry the count 1");
    CheckLogs(s, {Debug("Capture Mode: Manual"), Debug("Set Up Keyboard Hook"), Debug("Write RGB Image"),
                  Debug("WriteScreenshot"), Debug("Write MouseMove")});
    CheckJni(s);
    CaptureFile file = CheckFile(s, run);
    CheckTypes(s, file, {TAG_RGB_IMAGE, TAG_SCREENSHOT, TAG_CURSOR, TAG_MOUSE_MOVE, TAG_END});
    CheckImage(s + "/screenshot pixels", ImageNamedBy(file, TAG_SCREENSHOT, 0));
    std::vector<const CaptureTag*> moves = TagsOf(file, TAG_MOUSE_MOVE);
    report.Check(s + "/pointer recorded", moves.size() == 1 && moves[0]->x == 10 && moves[0]->y == 20,
                 moves.empty() ? "no TAG_MOUSE_MOVE"
                               : Format("TAG_MOUSE_MOVE at (%ld, %ld), expected (10, 20)", long(moves[0]->x),
                                        long(moves[0]->y)));
    CheckCursors(s, file);
  }

  // A cursor image the Java side can draw: at least one opaque pixel.
  void CheckCursors(const std::string& s, const CaptureFile& file) {
    std::vector<const CaptureTag*> cursors = TagsOf(file, TAG_CURSOR);
    bool ok = !cursors.empty();
    for (const CaptureTag* c : cursors) {
      bool opaque = false;
      // The first of the four bytes of each pixel holds the opacity. One non-zero value is enough,
      // since most of a pointer's image may be transparent.
      for (size_t i = 0; i < c->pixels.size(); i += 4) {
        opaque = opaque || c->pixels[i] != 0;
      }
      ok = ok && opaque && c->id >= 1;
    }
    report.Check(s + "/cursor image", ok, cursors.empty() ? "no TAG_CURSOR" : "a cursor image with no opaque pixel");
  }

  // Smart mode: the first screenshot comes by itself after 500 ms, as raw
  // RGB; the quiz kind; cancelled from Java.
  void SmartCancel() {
    const std::string s = "smart-cancel";
    if (!natives.cancel.fn) {
      report.Skip(s, "cancelCapture is not exported yet");
      return;
    }
    SessionRun run(host, natives.createSession, BaseSettings(1), FilePath(s), u"quiz");
    HWND window = StartSession(run, s);
    if (window) {
      CheckBorderWindow(s, window, run);
      bool shot = WaitForEvents(2, 3.0);
      report.Check(s + "/first screenshot", shot, "no screenshot event within 3 s of the start");
      // Leaves time for something unwanted, such as a second screenshot, to appear in the events
      // and tags checked below.
      Sleep(100);
    }
    Request(s, natives.cancel);
    Finish(run, s);
    CheckStatus(s, run, STATUS_CANCELLED);
    CheckWindowGone(s, window);
    CheckEvents(s, {STATE_CAPTURING, STATE_CAPTURING, STATE_IDLE});
    std::vector<HostCaptureEvent> events = host.Events();
    if (events.size() >= 2) {
      const HostCaptureEvent& e = events[1];
      report.Check(s + "/first screenshot times",
                   e.screenCount == 1 && e.captureTime >= 450 && e.elapsedTime >= e.captureTime &&
                       e.elapsedTime - e.captureTime < 1000,
                   Format("count %ld, capture time %ld ms, elapsed time %ld ms; expected count 1 after about 500 ms",
                          long(e.screenCount), long(e.captureTime), long(e.elapsedTime)));
    }
    CheckLogs(s, {Debug("Capture Mode: Smart"), Debug(FoundRootLine()), Debug("Set Up Keyboard Hook"),
                  Debug("Set Up Mouse Hook"), Debug("Write RGB Image"), {"ERROR", "Time to write: ", true},
                  Debug("WriteScreenshot")});
    CheckJni(s);
    CaptureFile file = CheckFile(s, run);
    CheckTypes(s, file, {TAG_RGB_IMAGE, TAG_SCREENSHOT, TAG_END});
    const CaptureTag* image = ImageNamedBy(file, TAG_SCREENSHOT, 0);
    // Image ids belong to a session. Earlier sessions in this process have already written images,
    // so an id that kept counting from them would show here.
    report.Check(s + "/image ids start at 1", image && image->id == 1, "the first image of the session is not id 1");
    CheckImage(s + "/screenshot pixels", image);
  }

  // Smart mode with PNG images: a click in the capture rectangle, sent
  // through SendInput to the low-level mouse hook.
  void SmartClick() {
    const std::string s = "smart-click";
    if (!natives.stop.fn) {
      report.Skip(s, "stopCapture is not exported yet");
      return;
    }
    HostSettings settings = BaseSettings(1);
    // The only difference from the other smart scenarios: images must now be stored as PNG, which
    // is checked on the tags further down.
    settings.compressDuringCapture = true;
    SessionRun run(host, natives.createSession, settings, FilePath(s), u"slides");
    const int cx = CAPTURE_X + CAPTURE_WIDTH / 2;
    const int cy = CAPTURE_Y + CAPTURE_HEIGHT / 2;
    if (StartSession(run, s)) {
      // Placed before the first screenshot, in the middle of the rectangle: the screen point (360,
      // 270), which is (160, 120) in the file.
      SetCursorPos(cx, cy);
      // The automatic first screenshot has to be out of the way, or the third event could not be
      // put down to the click.
      bool first = WaitForEvents(2, 3.0);
      SendMouseButton(MOUSEEVENTF_LEFTDOWN);
      // Keeps the press and the release apart, as with a real click, since each is expected to
      // record a frame of its own.
      Sleep(50);
      SendMouseButton(MOUSEEVENTF_LEFTUP);
      bool second = WaitForEvents(3, 3.0);
      report.Check(s + "/screenshot after the click", first && second,
                   first ? "no screenshot event within 3 s of the click" : "no first screenshot within 3 s");
    }
    Request(s, natives.stop);
    Finish(run, s);
    CheckStatus(s, run, STATUS_STOPPED);
    CheckEvents(s, {STATE_CAPTURING, STATE_CAPTURING, STATE_CAPTURING, STATE_IDLE});
    CheckLogs(s, {Debug("Set Up Mouse Hook"), Debug("Write PNG Image"), Debug("WriteScreenshot"),
                  Debug("Capture Ani Frame: MouseOver"), Debug("WriteAniFrame"), Debug("Write MouseDown"),
                  Debug("Capture Ani Frame: MouseDown"), Debug("WriteAniFrame"), Debug("Write MouseClick"),
                  Debug("Write PNG Image"), Debug("WriteScreenshot")});
    CheckJni(s);
    CaptureFile file = CheckFile(s, run);

    CheckTypesWithoutImages(s, file, {TAG_SCREENSHOT, TAG_ANI_FRAME, TAG_CURSOR, TAG_MOUSE_DOWN, TAG_ANI_FRAME,
                                      TAG_MOUSE_UP, TAG_SCREENSHOT, TAG_END});
    report.Check(s + "/images are PNG", TagsOf(file, TAG_RGB_IMAGE).empty() && !TagsOf(file, TAG_PNG_IMAGE).empty(),
                 "a compressing session wrote TAG_RGB_IMAGE");
    // Compared after decoding, against the same picture as raw RGB images, so compression must not
    // change a single pixel that is compared.
    CheckImage(s + "/first screenshot pixels", ImageNamedBy(file, TAG_SCREENSHOT, 0));
    // Index 1 works only if the second screenshot also has its own image directly before it;
    // otherwise the lookup gives null and the check fails.
    CheckImage(s + "/second screenshot pixels", ImageNamedBy(file, TAG_SCREENSHOT, 1));

    CheckFrameKinds(s, file, {3, 2});  // FRAME_MOUSE_OVER at the press, FRAME_MOUSE_DOWN at the release
    std::vector<const CaptureTag*> downs = TagsOf(file, TAG_MOUSE_DOWN);
    std::vector<const CaptureTag*> ups = TagsOf(file, TAG_MOUSE_UP);
    const int px = cx - CAPTURE_X;
    const int py = cy - CAPTURE_Y;
    report.Check(s + "/mouse down", downs.size() == 1 && downs[0]->x == px && downs[0]->y == py &&
                                        downs[0]->button == 0 && downs[0]->clickCount == 1,
                 downs.empty() ? "no TAG_MOUSE_DOWN"
                               : Format("at (%ld, %ld) button %u, expected (%d, %d) button 0", long(downs[0]->x),
                                        long(downs[0]->y), downs[0]->button, px, py));
    report.Check(s + "/mouse up", ups.size() == 1 && ups[0]->x == px && ups[0]->y == py,
                 ups.empty() ? "no TAG_MOUSE_UP"
                             : Format("at (%ld, %ld), expected (%d, %d)", long(ups[0]->x), long(ups[0]->y), px, py));
    CheckCursors(s, file);
  }

  // Image tags left out: whether a frame brings its own image depends on the
  // screen, which these scenarios leave as it is.
  static std::vector<int32_t> TypesWithoutImages(const CaptureFile& file) {
    std::vector<int32_t> types;
    for (int32_t type : file.Types()) {
      if (type != TAG_PNG_IMAGE && type != TAG_RGB_IMAGE) {
        types.push_back(type);
      }
    }
    return types;
  }

  void CheckTypesWithoutImages(const std::string& s, const CaptureFile& file, const std::vector<int32_t>& expected) {
    std::vector<int32_t> got = TypesWithoutImages(file);
    report.Check(s + "/tag sequence", got == expected,
                 "got " + DescribeTypes(got) + " (image tags left out), expected " + DescribeTypes(expected));
  }

  void CheckFrameKinds(const std::string& s, const CaptureFile& file, const std::vector<int>& kinds) {
    std::string got;
    bool same = true;
    std::vector<const CaptureTag*> frames = TagsOf(file, TAG_ANI_FRAME);
    for (size_t i = 0; i < frames.size(); ++i) {
      got += Format("%s%u", got.empty() ? "" : " ", frames[i]->kind);
      // A surplus frame fails through the test of i, which also keeps kinds[i] within bounds; a
      // missing one fails through the comparison of sizes at the end.
      same = same && i < kinds.size() && frames[i]->kind == kinds[i];
    }
    std::string want;
    for (int k : kinds) {
      want += Format("%s%d", want.empty() ? "" : " ", k);
    }
    report.Check(s + "/frame kinds", same && frames.size() == kinds.size(), "[" + got + "], expected [" + want + "]");
  }

  // Smart mode with wheel animation: two notches, forward then backward,
  // over the focused picture; the gesture settles after the screenshot delay.
  void SmartWheel() {
    const std::string s = "smart-wheel";
    if (!natives.stop.fn) {
      report.Skip(s, "stopCapture is not exported yet");
      return;
    }
    HostSettings settings = BaseSettings(1);
    settings.addWheelAnimation = true;
    // Longer than the 100 ms between the two notches, so that both fall into one gesture and only
    // one screenshot follows.
    settings.screenshotDelay = 300;
    SessionRun run(host, natives.createSession, settings, FilePath(s), u"slides");
    if (StartSession(run, s)) {
      SetCursorPos(CAPTURE_X + CAPTURE_WIDTH / 2, CAPTURE_Y + CAPTURE_HEIGHT / 2);
      bool first = WaitForEvents(2, 3.0);
      SendWheel(WHEEL_DELTA);
      Sleep(100);
      // The opposite direction, so that the recorded value shows which of the two notches was
      // kept.
      SendWheel(-WHEEL_DELTA);
      bool settled = WaitForEvents(3, 3.0);
      report.Check(s + "/screenshot after the gesture", first && settled,
                   first ? "no screenshot event within 3 s of the wheel" : "no first screenshot within 3 s");
    }
    Request(s, natives.stop);
    Finish(run, s);
    CheckStatus(s, run, STATUS_STOPPED);
    CheckEvents(s, {STATE_CAPTURING, STATE_CAPTURING, STATE_CAPTURING, STATE_IDLE});
    // The forbidden prefix states that wheel frames are written without a "Capture Ani Frame: "
    // line, unlike those for clicks and keys.
    CheckLogs(
        s, {Debug("Set Up Mouse Hook"), Debug("WriteScreenshot"), Debug("WriteMouseWheel"), Debug("WriteScreenshot")},
        {{"DEBUG", "Capture Ani Frame: ", true}});
    CheckJni(s);
    CaptureFile file = CheckFile(s, run);
    // Two notches give two frames, but a single wheel tag and a single screenshot once the gesture
    // has settled.
    CheckTypesWithoutImages(s, file,
                            {TAG_SCREENSHOT, TAG_ANI_FRAME, TAG_ANI_FRAME, TAG_MOUSE_WHEEL, TAG_SCREENSHOT, TAG_END});
    CheckFrameKinds(s, file, {6, 6});
    std::vector<const CaptureTag*> wheels = TagsOf(file, TAG_MOUSE_WHEEL);
    report.Check(s + "/wheel direction", wheels.size() == 1 && wheels[0]->direction == 2,
                 wheels.empty() ? "no TAG_MOUSE_WHEEL"
                                : Format("direction %ld, expected 2 (the last notch turned backward)",
                                         long(wheels[0]->direction)));
    CheckImage(s + "/second screenshot pixels", ImageNamedBy(file, TAG_SCREENSHOT, 1));
  }

  // Smart mode typing: two letters into the focused picture, whose caret
  // moves right with each, then Enter, which asks for a screenshot at once.
  void SmartText() {
    const std::string s = "smart-text";
    if (!natives.stop.fn) {
      report.Skip(s, "stopCapture is not exported yet");
      return;
    }
    const int caretX = 50;
    const int caretY = 20;
    // Must be in place before the session starts, because the text region is measured from the
    // caret. The picture's corner lies at the corner of the capture rectangle, so client and file
    // coordinates are the same.
    bool caret = pattern.PlaceCaret(caretX, caretY);
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    // Asks Windows for the caret in the way another program would have to, so that a later failure
    // in the text region is not caused by the setup.
    caret = caret && GetGUIThreadInfo(GetWindowThreadProcessId(pattern.Window(), nullptr), &info) &&
            info.hwndCaret == pattern.Window();
    report.Check(s + "/setup: caret", caret, "the picture window's caret is not reported by GetGUIThreadInfo");

    SessionRun run(host, natives.createSession, BaseSettings(1), FilePath(s), u"slides");
    if (StartSession(run, s)) {
      bool first = WaitForEvents(2, 3.0);
      // The picture moves its caret when the press reaches it, after the
      // hook has seen it: leave it time before the release is measured.
      for (WORD key : {WORD('A'), WORD('B')}) {
        // Press and release are sent separately, which SendKey cannot do. The virtual-key codes of
        // letters equal their capital ASCII letters, so 'A' and 'B' need no lookup.
        SendKeyEvent(key, false);
        Sleep(100);
        SendKeyEvent(key, true);
        Sleep(100);
      }
      GUITHREADINFO typed = {};
      typed.cbSize = sizeof typed;
      GetGUIThreadInfo(GetWindowThreadProcessId(pattern.Window(), nullptr), &typed);
      POINT corner = {typed.rcCaret.left, typed.rcCaret.top};
      // rcCaret is relative to the window that owns the caret, while the expected position is on
      // the screen, so the corner is converted before the comparison.
      ClientToScreen(typed.hwndCaret, &corner);
      report.Check(s + "/setup: keys reach the picture",
                   corner.x == CAPTURE_X + caretX + 2 * ScreenPattern::CARET_ADVANCE && corner.y == CAPTURE_Y + caretY,
                   Format("the caret is at (%ld, %ld) of the screen after two letters", corner.x, corner.y));
      // Sent after the caret has been measured, so the check above depends on the two letters
      // alone.
      SendKey(VK_RETURN);
      bool shot = WaitForEvents(3, 3.0);
      report.Check(s + "/screenshot after Enter", first && shot,
                   first ? "no screenshot event within 3 s of Enter" : "no first screenshot within 3 s");
    }
    Request(s, natives.stop);
    Finish(run, s);
    // Waits until the session has ended, so that the picture does not change while frames may
    // still be taken.
    pattern.RemoveCaret();
    CheckStatus(s, run, STATUS_STOPPED);
    CheckEvents(s, {STATE_CAPTURING, STATE_CAPTURING, STATE_CAPTURING, STATE_IDLE});
    // Two "KeyClick" lines for two letters: Enter closes the text and leads to the screenshot
    // without adding a frame.
    CheckLogs(s, {Debug("WriteScreenshot"), Debug("Capture Ani Frame: KeyClick"), Debug("Capture Ani Frame: KeyClick"),
                  Debug("WriteTextEntered"), Debug("WriteScreenshot")});
    CheckJni(s);
    CaptureFile file = CheckFile(s, run);
    CheckTypesWithoutImages(s, file,
                            {TAG_SCREENSHOT, TAG_ANI_FRAME, TAG_ANI_FRAME, TAG_TEXT_ENTERED, TAG_SCREENSHOT, TAG_END});
    CheckFrameKinds(s, file, {5, 5});
    // From the caret's top-left corner at the first press to its
    // bottom-right corner at the last release, two advances later.
    const int width = 2 * ScreenPattern::CARET_ADVANCE + ScreenPattern::CARET_WIDTH;
    // Both letters stay on one line, so the height is that of the caret. The width adds the
    // caret's own width to the two advances because the region ends at the caret's right edge.
    const int height = ScreenPattern::CARET_HEIGHT;
    std::vector<const CaptureTag*> texts = TagsOf(file, TAG_TEXT_ENTERED);
    report.Check(s + "/text region",
                 texts.size() == 1 && texts[0]->x == caretX && texts[0]->y == caretY && texts[0]->width == width &&
                     texts[0]->height == height,
                 texts.empty() ? "no TAG_TEXT_ENTERED"
                               : Format("(%ld, %ld) %ldx%ld, expected (%d, %d) %dx%d", long(texts[0]->x),
                                        long(texts[0]->y), long(texts[0]->width), long(texts[0]->height), caretX,
                                        caretY, width, height));
    CheckImage(s + "/second screenshot pixels", ImageNamedBy(file, TAG_SCREENSHOT, 1));
  }

  // A capture file that cannot be created: the failed status, the error
  // line, and nothing else happening.
  void FailedStart() {
    const std::string s = "failed-start";
    // The folder is not created anywhere in the harness, so opening the file must fail. The
    // settings are otherwise those of a working manual session.
    SessionRun run(host, natives.createSession, BaseSettings(0), outDir + "\\no-such-folder\\capture.vcs", u"slides");
    // Done here because StartSession is not used: that would wait for a border window and report
    // its absence as a failure.
    host.ClearRecords();
    run.Start();
    // Nothing has to be requested, since createSession is expected to return by itself, so a
    // shorter limit is enough.
    Finish(run, s, 5.0);
    CheckStatus(s, run, STATUS_FAILED);
    report.Check(s + "/no window", FindWindowA("ScreenshotWndClass", "Screenshot") == nullptr,
                 "a border window exists after a failed start");
    // An empty list: a session that did not start must not tell Java about any state, not even an
    // idle one.
    CheckEvents(s, {});
    CheckLogs(s, {Debug("Loading Capture Settings"),
                  Error("VCaptureWindow::CreateCaptureFile Unable to create capture file")});
    CheckJni(s);
  }

  // The localized tool-tip formats are fetched once per process.
  void ProcessWideChecks() {
    for (const char* key : {SINGLE_TOOLTIP_KEY, MULTI_TOOLTIP_KEY}) {
      // Counted over all sessions so far. More than 1 would mean that a later session fetched the
      // text again, and 0 that it was not fetched at all.
      int n = host.ResourceLookups(key);
      report.Check(std::string("process/lookups of ") + key, n == 1,
                   Format("%d calls of VResourceManager.getString over all sessions, expected 1", n));
    }
  }

  // Declared first and therefore destroyed last among the members. Each SessionRun keeps a
  // reference to it.
  JniHost host;
  // The main thread's own environment. JNI environments are bound to their thread, so a session's
  // thread gets another one from AttachCurrentThread.
  JNIEnv* env = nullptr;
  Report report;
  Natives natives;
  ScreenPattern pattern;
  std::string dllPath;
  std::string outDir;
  // Not unloaded: the pointers in natives lead into it for the rest of the process.
  HMODULE dll = nullptr;
  bool stopTried = false;
};

std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // Built from the returned length, so it does not depend on a terminator in the buffer.
  std::string p(path, n);
  size_t slash = p.find_last_of("\\/");
  // The folder comes back without a trailing separator, which the callers add themselves. A path
  // with no separator at all gives the current folder.
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  // Output goes out unbuffered from the first line, so a crash inside the DLL does not swallow the
  // lines printed before it.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::string dll = argc > 1 ? argv[1] : ExeFolder() + "\\Capture.dll";
  std::string out = argc > 2 ? argv[2] : ExeFolder() + "\\wine-output";
  Harness harness(dll, out);
  return harness.Run();
}
