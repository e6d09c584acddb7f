#include "session_harness.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

const char SINGLE_TOOLTIP_KEY[] = "capture.VCaptureManager.slideToolTip";
const char MULTI_TOOLTIP_KEY[] = "capture.VCaptureManager.slidesToolTip";

namespace {

// Set by the constructor and dereferenced unchecked by Get, so a Harness must be constructed
// before the first call of Get.
Harness* theHarness = nullptr;

const std::string SESSION_NATIVE_PREFIX = "Java_com_velmor_tarnel_capture_VCaptureSession_";

// The 8 is the size of the arguments in 32-bit code: the JNIEnv pointer and the class, 4 bytes
// each.
std::string ControlExport(const char* method) {
  return ExportName(SESSION_NATIVE_PREFIX + method, 8);
}

// Gives null for a name the DLL does not export. LoadDll tests for that and records the name as
// missing.
template <typename Fn>
Fn Export(HMODULE dll, const std::string& name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name.c_str())));
}

// rfind with position 0 can match only at the start of the line, so a prefix found further in does
// not count.
bool Matches(const HostLogLine& line, const LogExpect& e) {
  return line.level == e.level &&
         (e.prefix ? line.text.rfind(e.text, 0) == 0 : line.text == e.text);
}

std::string Quoted(const LogExpect& e) {
  return std::string(e.level) + " \"" + e.text + (e.prefix ? "...\"" : "\"");
}

std::string LogDump(const std::vector<HostLogLine>& lines) {
  std::string dump = "\nthe session's log:";
  for (const HostLogLine& line : lines) {
    dump += "\n  " + line.level + " " + line.text;
  }
  return dump;
}

// Binary mode keeps line ends and control bytes as they are, which the offsets checked by ReadBack
// depend on. If the file cannot be opened, bytes stays untouched.
bool LoadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::vector<int32_t> Types(const vcs::CaptureFile& file) {
  std::vector<int32_t> types;
  for (const vcs::Tag& tag : file.tags) {
    types.push_back(tag.type);
  }
  return types;
}

std::string DescribeTypes(const std::vector<int32_t>& types) {
  std::string out;
  for (int32_t type : types) {
    const char* name = vcs::TypeName(type);
    out += (out.empty() ? "" : " ") + (name ? std::string(name) : "type " + std::to_string(type));
  }
  return out.empty() ? "(none)" : out;
}

// Fields written in the wrong order through two paths (one buffered, one
// not) leave the header further into the file: say so, it is not obvious.
std::string DisplacedHeaderHint(const std::vector<uint8_t>& bytes) {
  static const uint8_t MAGIC[4] = {'V', 'C', 'S', 1};
  // Offset 0 is left out because a header there is not displaced. Writing i + 4 on the left avoids
  // the wrap that size() - 4 would have on a file shorter than four bytes.
  for (size_t i = 1; i + 4 <= bytes.size(); ++i) {
    if (std::equal(MAGIC, MAGIC + 4, bytes.begin() + std::ptrdiff_t(i))) {
      return Format(
          " (the header is at offset %u: some writes bypassed the stream's buffer; under Wine, "
          "_putw "
          "writes straight to the file)",
          unsigned(i));
    }
  }
  return "";
}

// Names the capture files and the INFO lines. GoogleTest has no current test outside a test body
// and its fixture, hence the fallback.
std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? info->name() : "outside-a-test";
}

}  // namespace

// ---- helpers ----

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

// Text beyond 1023 characters is cut off, and the result is still terminated. Arguments are not
// converted to fit the format, so callers cast them to exactly the type it names.
std::string Format(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

// The counter starts at an arbitrary moment, so only differences between two results mean
// something. The frequency does not change while the system runs and is read once.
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

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last sleep. It is called repeatedly, so it must bear that; StartSession uses
// this to store the window it finds.
bool WaitFor(const std::function<bool()>& condition, double timeoutSeconds) {
  double end = Seconds() + timeoutSeconds;
  for (;;) {
    if (condition()) {
      return true;
    }
    if (Seconds() > end) {
      return false;
    }
    Sleep(5);
  }
}

// Takes a moment on the clock of Seconds, not a length of time, and returns at once if that moment
// has passed.
void SleepUntil(double when) {
  while (Seconds() < when) {
    Sleep(2);
  }
}

void Info(const std::string& text) {
  std::printf("INFO %s\n", text.c_str());
  // Flushed at once because the process can be terminated without its C buffers being written, as
  // Finish does.
  std::fflush(stdout);
}

// Press and release go in one SendInput call, so no other input can slip in between them.
void SendKey(WORD vk) {
  INPUT input[2] = {};
  input[0].type = INPUT_KEYBOARD;
  input[0].ki.wVk = vk;
  input[1] = input[0];
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

void SendKeyEvent(WORD vk, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof(INPUT));
}

// Modifiers are released in reverse order: for Ctrl and Shift with K, the events are Ctrl down,
// Shift down, K down, K up, Shift up, Ctrl up.
void SendChord(std::initializer_list<WORD> modifiers, WORD key) {
  for (WORD m : modifiers) {
    SendKeyEvent(m, false);
  }
  SendKey(key);
  std::vector<WORD> reversed(modifiers);
  std::reverse(reversed.begin(), reversed.end());
  for (WORD m : reversed) {
    SendKeyEvent(m, true);
  }
}

void SendWheel(int delta) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_WHEEL;
  // The field is unsigned, and a negative delta travels as its two's complement: -120 becomes
  // 0xFFFFFF88, which turns the wheel towards the user.
  input.mi.mouseData = DWORD(delta);
  SendInput(1, &input, sizeof(INPUT));
}

void SendMouseButton(DWORD flags) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof(INPUT));
}

// Searches the whole desktop by class and title. A window that exists but is still hidden counts
// as none.
HWND BorderWindow() {
  HWND window = FindWindowA("ScreenshotWndClass", "Screenshot");
  return window && IsWindowVisible(window) ? window : nullptr;
}

// Asks for the attributes instead of opening the file for reading, so the size can be had while a
// session holds the file without sharing it. The result is -1 when there is nothing to ask about.
long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    return -1;
  }
  // The high half must be widened before the shift, since shifting a 32-bit value by 32 is
  // undefined.
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// 32-bit stdcall exports carry a leading underscore and the byte count of their arguments:
// JNI_OnLoad with 8 becomes _JNI_OnLoad@8. In 64-bit code the plain name is used.
std::string ExportName(const std::string& name, int argBytes) {
#ifdef _WIN64
  (void)argBytes;
  return name;
#else
  return "_" + name + "@" + std::to_string(argBytes);
#endif
}

LogExpect Debug(const std::string& text) { return {"DEBUG", text, false}; }

LogExpect Error(const std::string& text) { return {"ERROR", text, false}; }

// ---- SessionRun ----

SessionRun::SessionRun(JniHost& host, CreateSessionFn fn, const HostSettings& settings,
                       const std::string& path, const std::u16string& kind)
    : host(host), fn(fn), settings(settings), path(path), kind(kind) {}

// Closes the handle but does not wait. The thread works on this object, so it must have ended
// before the object goes, which Finish ensures by waiting or by ending the process.
SessionRun::~SessionRun() {
  if (thread) {
    CloseHandle(thread);
  }
}

bool SessionRun::Start() {
  // Taken before the thread exists, so the duration also covers its start, the making of the
  // arguments and a wait for the go event.
  started = Seconds();
  thread = CreateThread(nullptr, 0, &ThreadMain, this, 0, &threadId);
  return thread != nullptr;
}

bool SessionRun::Done() const { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

bool SessionRun::Wait(double seconds) const {
  return WaitForSingleObject(thread, DWORD(seconds * 1000)) == WAIT_OBJECT_0;
}

DWORD WINAPI SessionRun::ThreadMain(void* param) {
  SessionRun* self = static_cast<SessionRun*>(param);
  JniHost& host = self->host;
  JNIEnv* env = host.AttachCurrentThread();
  host.BeginNativeCall(env);
  std::u16string widePath(self->path.begin(), self->path.end());
  jstring path = host.NewString(env, widePath);
  jstring kind = host.NewString(env, self->kind);
  jobject settings = host.NewSettings(env, self->settings);
  if (self->go) {
    WaitForSingleObject(self->go, INFINITE);
  }
  jobject result = self->fn(env, host.NativeReceiver(env), path, kind, settings);
  self->status = host.StatusOrdinal(env, result);
  self->frame = host.EndNativeCall(env);
  self->duration = Seconds() - self->started;
  host.DetachCurrentThread();
  return 0;
}

// ---- Harness ----

Harness::Harness(const std::string& dllPath, const std::string& outDir)
    : dllPath(dllPath), outDir(outDir) {
  theHarness = this;
}

Harness& Harness::Get() { return *theHarness; }

void Harness::SetUp() {
  // The host ends the process right after this: the verdict must be out.
  host.onFatal = [](const std::string& message) {
    ADD_FAILURE() << "jni host: " << message;
    std::fflush(stdout);
  };
  // A JNIEnv belongs to the thread that attached it. This one serves the test thread, and Request
  // uses it, so Request must be called on this thread.
  env = host.AttachCurrentThread();
  host.SetResource(SINGLE_TOOLTIP_KEY, u"Captured %d slide");
  host.SetResource(MULTI_TOOLTIP_KEY, u"Captured %d slides");
  CreateDirectoryA(outDir.c_str(), nullptr);
  LoadDll();
  // A failed load is only recorded here and in LoadDll. NotReadyForSessions later turns it into
  // the reason that session tests give.
  if (natives.onLoad) {
    CallOnLoad();
  }
  ShowPattern();
}

void Harness::LoadDll() {
  dll = LoadLibraryA(dllPath.c_str());
  if (!dll) {
    loadError = GetLastError();
    return;
  }
  const std::string onLoadName = ExportName("JNI_OnLoad", 8);
  // Five arguments of 4 bytes in 32-bit code: environment, class, path, kind and settings.
  const std::string createName = ExportName(SESSION_NATIVE_PREFIX + "createSession", 20);
  natives.onLoad = Export<OnLoadFn>(dll, onLoadName);
  natives.createSession = Export<CreateSessionFn>(dll, createName);
  if (!natives.onLoad) {
    missingExports.push_back(onLoadName);
  }
  if (!natives.createSession) {
    missingExports.push_back(createName);
  }
  // A missing export does not end the loop, so missingExports holds the full list.
  for (Control* c : {&natives.pause, &natives.resume, &natives.stop, &natives.cancel}) {
    std::string name = ControlExport(c->method);
    c->fn = Export<ControlFn>(dll, name);
    if (!c->fn) {
      missingExports.push_back(name);
    }
  }
}

// The host's counters run on, so the differences across the call show what JNI_OnLoad itself did.
// The second argument is reserved by JNI and passed as null.
void Harness::CallOnLoad() {
  unsigned long calls = host.CallCount(env);
  size_t envLookups = host.GetEnvVersions().size();
  onLoadVersion = natives.onLoad(host.Vm(), nullptr);
  onLoadJniCalls = host.CallCount(env) - calls;
  onLoadGetEnvCalls = host.GetEnvVersions().size() - envLookups;
}

void Harness::ShowPattern() {
  pictureShown = pattern.Show(CAPTURE_X, CAPTURE_Y, CAPTURE_WIDTH, CAPTURE_HEIGHT, 16);
  // Without a window the 5 second wait for its pixels is skipped.
  pictureVisible = pictureShown && pattern.VisibleOnScreen(5000);
  BringPictureToFront();
  Sleep(100);
}

bool Harness::BringPictureToFront() {
  // The captured application is in front when a user starts a capture.
  // Without a window manager, Wine raises a window that becomes the
  // foreground above every other one, topmost or not: were the picture
  // activated only by the session's start, it could cover the new border.
  SetForegroundWindow(pattern.Window());
  // The result of SetForegroundWindow is not relied on; what counts is which window is in front
  // within 2 seconds. NotReadyForSessions demands this state but not the focus, which only the
  // return value and pictureFocused report.
  pictureInFront = WaitFor([&] { return GetForegroundWindow() == pattern.Window(); }, 2.0);
  // The window's own thread takes the focus after the activation, so it
  // may come a little after the window is in front.
  pictureFocused =
      pictureInFront &&
      WaitFor(
          [&] {
            GUITHREADINFO info = {};
            // GetGUIThreadInfo fails unless the size of the structure is filled in first.
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(GetWindowThreadProcessId(pattern.Window(), nullptr), &info) &&
                   info.hwndFocus == pattern.Window();
          },
          2.0);
  return pictureFocused;
}

// Tests the steps in the order SetUp takes them, so the text names the first cause and not a later
// consequence. An empty string means that sessions can run.
std::string Harness::NotReadyForSessions() const {
  if (!dll) {
    return Format("LoadLibraryA(\"%s\") failed with error %lu", dllPath.c_str(), loadError);
  }
  if (!missingExports.empty()) {
    return missingExports.front() + " is not exported";
  }
  if (onLoadVersion != JNI_VERSION_1_2) {
    return Format("JNI_OnLoad returned 0x%08lx", long(onLoadVersion));
  }
  if (!pictureVisible || !pictureInFront) {
    return "the test picture is not on screen in front";
  }
  return "";
}

// The localized tool-tip formats are fetched once per process.
void Harness::TearDown() {
  for (const char* key : {SINGLE_TOOLTIP_KEY, MULTI_TOOLTIP_KEY}) {
    int n = host.ResourceLookups(key);
    // With a session shown, exactly one lookup per key is right. Without one the text may not have
    // been needed, so 0 passes as well as 1.
    if (sessionsShown > 0) {
      EXPECT_EQ(n, 1) << "calls of VResourceManager.getString(\"" << key << "\") over all sessions";
    } else {
      EXPECT_LE(n, 1) << "calls of VResourceManager.getString(\"" << key << "\") without a session";
    }
  }
  pattern.Hide();
}

// ---- SessionTest ----

void SessionTest::SetUp() {
  std::string why = harness.NotReadyForSessions();
  // A fatal failure in SetUp makes GoogleTest skip the body of the test.
  ASSERT_TRUE(why.empty()) << why;
}

// The test's name keeps files of different tests apart; a test that records more than one file
// needs a suffix for each.
std::string SessionTest::FilePath(const std::string& suffix) const {
  return harness.outDir + "\\" + CurrentTestName() + suffix + ".vcs";
}

// Returns once the border is visible, the session has ended or 10 seconds have passed. On null the
// failure is already recorded, but a session may still be running, so the caller must still Finish
// it if its thread was started.
HWND SessionTest::StartSession(SessionRun& run) {
  host.ClearRecords();
  // Removes the file of an earlier run, so that ReadBack cannot take old contents for this
  // session's recording.
  DeleteFileA(run.path.c_str());
  if (!run.Start()) {
    ADD_FAILURE() << "CreateThread failed for the session";
    return nullptr;
  }
  HWND window = nullptr;
  WaitFor(
      [&] {
        window = BorderWindow();
        // A session that has already returned will show no window, so waiting on would only cost
        // time.
        return window != nullptr || run.Done();
      },
      10.0);
  bool shown = window != nullptr;
  EXPECT_TRUE(shown)
      << (run.Done()
              ? Format("createSession returned (status %d) without showing a window", run.status)
              : "no visible window \"Screenshot\" of class \"ScreenshotWndClass\" within 10 s");
  if (shown) {
    // TearDown uses this count to decide how many tool-tip lookups to expect.
    ++harness.sessionsShown;
  }
  return shown ? window : nullptr;
}

bool SessionTest::Request(const Control& c) {
  host.BeginNativeCall(harness.env);
  unsigned long calls = host.CallCount(harness.env);
  jboolean posted = c.fn(harness.env, host.NativeReceiver(harness.env));
  unsigned long used = host.CallCount(harness.env) - calls;
  host.EndNativeCall(harness.env);
  EXPECT_TRUE(posted == JNI_TRUE && used == 0)
      << c.method
      << Format(" returned %d after %lu JNI calls; expected true after none", int(posted), used);
  return posted == JNI_TRUE;
}

// Waits for createSession to return, and asks the session to stop when the time is up. One that
// ends within the further 5 seconds counts as finished. Afterwards the thread has ended and its
// results can be read.
void SessionTest::Finish(SessionRun& run, double timeoutSeconds) {
  bool done = run.Wait(timeoutSeconds);
  if (!done && !stopTried) {
    stopTried = true;
    Info(CurrentTestName() + ": session still running, requesting stopCapture");
    Request(natives.stop);
    done = run.Wait(5.0);
  }
  EXPECT_TRUE(done) << Format("createSession did not return within %.0f s", timeoutSeconds);
  if (!done) {
    std::printf("the remaining tests cannot run while a session is stuck in the DLL%s\n",
                LogDump(host.LogLines()).c_str());
    std::fflush(stdout);
    // A thread stuck in the DLL cannot be ended cleanly, and a normal exit would run destructors
    // and detach code beside it. TerminateProcess skips these and does not flush the C buffers,
    // hence the flush before it.
    TerminateProcess(GetCurrentProcess(), 2);
  }
  stopTried = false;
  Info(Format("%s: session of %.3f s; local references at return %u, peak %u (capacity %u)",
              CurrentTestName().c_str(), run.duration, unsigned(run.frame.liveAtReturn),
              unsigned(run.frame.peak), unsigned(run.frame.capacity)));
}

bool SessionTest::WaitForEvents(size_t count, double seconds) {
  // Asks for at least this many events, so extra ones do not make it fail; EventsAre checks the
  // exact sequence.
  return WaitFor([&] { return host.EventCount() >= count; }, seconds);
}

std::string SessionTest::FoundRootLine() const {
  // Window handles have 32 significant bits even in 64-bit code, so the cast to int loses nothing.
  // A handle with its top bit set appears as a negative number.
  return Format("Found Root Window: %d", int(reinterpret_cast<INT_PTR>(harness.pattern.Window())));
}

// Reads and parses the recording, and checks its header, structure and end, so that tests need to
// compare only the contents. A failed check is recorded without stopping the test, and the parsed
// file is returned in each case.
vcs::CaptureFile SessionTest::ReadBack(const SessionRun& run) {
  std::vector<uint8_t> bytes;
  bool loaded = LoadFile(run.path, bytes);
  EXPECT_TRUE(loaded) << "cannot read " << run.path;
  // Runs even when nothing was loaded, so that there is a CaptureFile to return.
  vcs::CaptureFile file = vcs::Parse(bytes);
  if (!loaded) {
    return file;
  }
  const HostSettings& r = run.settings;
  const vcs::Header& h = file.header;
  EXPECT_TRUE(file.hasHeader && h.x == r.x && h.y == r.y && h.width == r.width &&
              h.height == r.height)
      << (file.hasHeader
              ? Format("header rectangle (%ld, %ld, %ld, %ld), expected (%ld, %ld, %ld, %ld)",
                       long(h.x), long(h.y), long(h.width), long(h.height), long(r.x), long(r.y),
                       long(r.width), long(r.height))
              : "no \"VCS\" 01 header: " + file.error);
  vcs::Report report = vcs::Verify(file);
  std::string errors;
  // Lists at most five errors, as one damaged tag can bring many: with 8 errors, the text ends in
  // "3 more".
  for (size_t i = 0; i < report.errors.size() && i < 5; ++i) {
    errors += (errors.empty() ? "" : "; ") + report.errors[i].text;
  }
  if (report.errors.size() > 5) {
    errors += Format("; %u more", unsigned(report.errors.size() - 5));
  }
  EXPECT_TRUE(report.ok()) << "file structure: " << errors << DisplacedHeaderHint(bytes);
  // A header that ends exactly at the last byte proves two things: the end tag has no body and
  // nothing follows it. The test for no tags must come first, because back() on an empty vector is
  // undefined.
  EXPECT_TRUE(!file.tags.empty() && file.tags.back().type == vcs::TAG_END &&
              file.tags.back().offset + vcs::TAG_HEADER_SIZE == bytes.size())
      << "the last tag is not an 8-byte TAG_END at the end of the file";
  Info(CurrentTestName() + ": tags " + DescribeTypes(Types(file)));
  return file;
}

::testing::AssertionResult SessionTest::StatusIs(const SessionRun& run, int expected) {
  static const char* const NAMES[] = {"STOPPED", "CANCELLED", "FAILED"};
  if (run.status == expected) {
    return ::testing::AssertionSuccess();
  }
  // Must precede the use of the status as an index into NAMES. A negative status means that no
  // constant of the enum was recognised.
  if (run.status < 0) {
    return ::testing::AssertionFailure()
           << "createSession did not return a VCaptureSession$Status constant";
  }
  return ::testing::AssertionFailure()
         << "createSession returned " << NAMES[run.status] << ", expected " << NAMES[expected];
}

::testing::AssertionResult SessionTest::EventsAre(const std::vector<int>& states) {
  std::vector<HostCaptureEvent> events = host.Events();
  std::string got;
  bool wellMade = true;
  for (const HostCaptureEvent& e : events) {
    got += Format("%s%ld(count %ld)", got.empty() ? "" : " ", long(e.state), long(e.screenCount));
    wellMade = wellMade && e.sourceIsManager && e.settersCalled;
  }
  std::string want;
  bool same = events.size() == states.size();
  for (size_t i = 0; i < states.size(); ++i) {
    want += Format("%s%d", want.empty() ? "" : " ", states[i]);
    // A difference in length has already made same false, and the && then keeps events[i] from
    // being read past the end.
    same = same && events[i].state == states[i];
  }
  if (!same) {
    return ::testing::AssertionFailure()
           << "event state ordinals [" << got << "], expected [" << want << "]";
  }
  if (!wellMade) {
    return ::testing::AssertionFailure()
           << "an event without the manager as its source or without its three setters in order";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SessionTest::LogsAre(const std::vector<LogExpect>& expected,
                                                const std::vector<LogExpect>& forbidden) {
  std::vector<HostLogLine> lines = host.LogLines();
  // First pass: the expected lines must occur in this order, with other lines allowed between
  // them. For A, B the log A, x, B passes, while B, A is reported as missing B after A.
  size_t next = 0;
  for (const HostLogLine& line : lines) {
    if (next < expected.size() && Matches(line, expected[next])) {
      ++next;
    }
  }
  if (next != expected.size()) {
    return ::testing::AssertionFailure()
           << "missing log line " << Quoted(expected[next])
           << (next ? " after " + Quoted(expected[next - 1]) : "") << LogDump(lines);
  }
  for (const HostLogLine& line : lines) {
    // Second pass: a line is refused for a foreign logger, a forbidden text, level INFO or WARN,
    // or an ERROR that is not expected. Other DEBUG lines pass, and so do errors that begin with
    // "Time to write: ".
    bool bad = line.logger != "NativeScreenCapture";
    for (const LogExpect& f : forbidden) {
      bad = bad || Matches(line, f);
    }
    if (line.level == "ERROR" && line.text.rfind("Time to write: ", 0) != 0) {
      bool wanted = false;
      for (const LogExpect& e : expected) {
        // The order does not matter here, and one expected entry covers repeated lines of the same
        // text.
        wanted = wanted || Matches(line, e);
      }
      bad = bad || !wanted;
    }
    bad = bad || line.level == "INFO" || line.level == "WARN";
    if (bad) {
      return ::testing::AssertionFailure()
             << "unexpected log line " << line.level << " \"" << line.text << "\" to logger \""
             << line.logger << "\"" << LogDump(lines);
    }
  }
  return ::testing::AssertionSuccess();
}

bool SessionTest::Logged(const LogExpect& e) const { return LogCount(e) > 0; }

size_t SessionTest::LogCount(const LogExpect& e) const {
  size_t n = 0;
  for (const HostLogLine& line : host.LogLines()) {
    n += Matches(line, e);
  }
  return n;
}

::testing::AssertionResult SessionTest::JniUsedCleanly() {
  // Gathers the problems noted by the host and the wrong GetEnv versions into one message, so a
  // single failure shows them together.
  std::string why;
  for (const std::string& p : host.Problems()) {
    why += (why.empty() ? "" : "; ") + p;
  }
  for (jint v : host.GetEnvVersions()) {
    if (v != JNI_VERSION_1_2) {
      why += (why.empty() ? "" : "; ") + Format("GetEnv asked for version 0x%08lx", long(v));
    }
  }
  if (why.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "JNI misuse: " << why;
}

namespace {

::testing::AssertionResult BorderWindowPlaced(HWND window, const SessionRun& run) {
  // A window's messages go to the thread that created it, so the border must belong to the one
  // thread that sits in createSession.
  if (GetWindowThreadProcessId(window, nullptr) != run.threadId) {
    return ::testing::AssertionFailure()
           << "the border window does not belong to the thread inside createSession";
  }
  RECT r;
  GetWindowRect(window, &r);
  // The border lies outside the capture rectangle, so it widens it on each side. Right and bottom
  // of a RECT are exclusive, so no 1 is subtracted.
  RECT want = {CAPTURE_X - BORDER_WIDTH, CAPTURE_Y - BORDER_WIDTH,
               CAPTURE_X + CAPTURE_WIDTH + BORDER_WIDTH, CAPTURE_Y + CAPTURE_HEIGHT + BORDER_WIDTH};
  if (!EqualRect(&r, &want)) {
    return ::testing::AssertionFailure() << Format(
               "border window at (%ld, %ld)-(%ld, %ld), expected (%ld, %ld)-(%ld, "
               "%ld)",
               r.left, r.top, r.right, r.bottom, want.left, want.top, want.right, want.bottom);
  }
  LONG style = GetWindowLongA(window, GWL_STYLE);
  LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the mask also refuses a window
  // with just one of them.
  bool styles = (style & WS_POPUP) && !(style & (WS_CAPTION | WS_THICKFRAME | WS_CHILD)) &&
                (exStyle & WS_EX_TOPMOST) && (exStyle & WS_EX_TOOLWINDOW);
  if (!styles) {
    return ::testing::AssertionFailure()
           << Format("border window style 0x%08lx, extended 0x%08lx; expected a topmost tool popup",
                     style, exStyle);
  }
  if (GetForegroundWindow() == window) {
    return ::testing::AssertionFailure() << "the border window took the foreground";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult BorderRegionIsARing(HWND window) {
  const int w = CAPTURE_WIDTH + 2 * BORDER_WIDTH;
  const int h = CAPTURE_HEIGHT + 2 * BORDER_WIDTH;
  // GetWindowRgn copies into a region that must already exist. The copy belongs to this function,
  // which deletes it on both ways out.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  int kind = GetWindowRgn(window, region);
  if (kind == ERROR) {
    DeleteObject(region);
    return ::testing::AssertionFailure()
           << "the border window has no region (GetWindowRgn gave ERROR)";
  }
  struct Point {
    int x;
    int y;
    bool inside;
  };
  // Window coordinates: the ring is 2 pixels wide, the capture area inside it uncovered.
  const Point points[] = {
      {0, 0, true},          {1, 1, true},     {w - 1, h - 1, true},  {w - 2, h - 2, true},
      {w / 2, 0, true},      {0, h / 2, true}, {w - 1, h / 2, true},  {w / 2, h - 1, true},
      {w / 2, h / 2, false}, {2, 2, false},    {w - 3, h - 3, false}, {2, h / 2, false},
      {w - 3, 2, false},     {w, h, false},
  };
  std::string why;
  // The points sit on both sides of each boundary: column w - 2 is the first of the right edge,
  // and w - 3 is the last one left uncovered. Only the first mismatch is kept for the message.
  for (const Point& p : points) {
    bool in = PtInRegion(region, p.x, p.y) != FALSE;
    if (in != p.inside && why.empty()) {
      why = Format("window point (%d, %d) %s the region", p.x, p.y, in ? "is in" : "is not in");
    }
  }
  DeleteObject(region);
  if (!why.empty()) {
    return ::testing::AssertionFailure() << "border window region: " << why;
  }
  return ::testing::AssertionSuccess();
}

// The outer ring is a black-and-white dotted line, the inner ring white.
::testing::AssertionResult BorderPainted() {
  std::string why;
  // The session's thread paints in its own time, so the rows are read again until they are right
  // or 2 seconds have passed. The text in why then describes the last reading.
  bool painted = WaitFor(
      [&] {
        HDC screen = GetDC(nullptr);
        int black = 0;
        int white = 0;
        int other = 0;
        int innerWhite = 0;
        COLORREF firstOuter = GetPixel(screen, CAPTURE_X - 2, CAPTURE_Y - 2);
        const int left = CAPTURE_X - 2;
        const int top = CAPTURE_Y - 2;
        const int width = CAPTURE_WIDTH + 4;
        for (int i = 0; i < width; ++i) {
          COLORREF outer = GetPixel(screen, left + i, top);
          (outer == RGB(0, 0, 0) ? black : outer == RGB(255, 255, 255) ? white : other)++;
          // The first and last pixel of the second row belong to the outer ring's vertical sides
          // and are left out. For a capture width of 100, the row has 104 pixels and 102 must be
          // white.
          if (i > 0 && i < width - 1 && GetPixel(screen, left + i, top + 1) == RGB(255, 255, 255)) {
            ++innerWhite;
          }
        }
        ReleaseDC(nullptr, screen);
        why = Format(
            "outer top ring: %d black, %d white, %d other pixels (first 0x%06lx); inner top ring: "
            "%d of %d "
            "white",
            black, white, other, firstOuter, innerWhite, width - 2);
        return black > 0 && white > 0 && other == 0 && innerWhite == width - 2;
      },
      2.0);
  if (!painted) {
    return ::testing::AssertionFailure() << "border window paint: " << why;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult SessionTest::BorderWindowFramesTheRectangle(HWND window,
                                                                       const SessionRun& run) {
  std::string why;
  // The list is built before the loop starts, so the three checks run even if the first fails, and
  // the message joins what they found.
  for (const ::testing::AssertionResult& check :
       {BorderWindowPlaced(window, run), BorderRegionIsARing(window), BorderPainted()}) {
    if (!check) {
      why += (why.empty() ? "" : "; ") + std::string(check.message());
    }
  }
  if (why.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << why;
}

::testing::AssertionResult SessionTest::FileNotShared(const SessionRun& run) {
  // Grants every kind of sharing, so a sharing violation can come only from what the session's own
  // handle denies.
  HANDLE h = CreateFileA(run.path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  DWORD error = GetLastError();
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return ::testing::AssertionFailure()
           << "another handle could open the capture file during the session";
  }
  // Another error, such as a missing file, would say nothing about sharing and must not pass.
  if (error != ERROR_SHARING_VIOLATION) {
    return ::testing::AssertionFailure() << Format(
               "opening the capture file during the session failed with error "
               "%lu, not a sharing violation",
               error);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SessionTest::WindowGone(HWND window) {
  // A null handle fails as well: without a window seen earlier, its disappearance proves nothing.
  if (window && !IsWindow(window)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the border window still exists after createSession returned";
}

::testing::AssertionResult SessionTest::TypesAre(const vcs::CaptureFile& file,
                                                 const std::vector<int32_t>& expected) {
  std::vector<int32_t> got = Types(file);
  if (got == expected) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "tag sequence " << DescribeTypes(got) << ", expected " << DescribeTypes(expected);
}

::testing::AssertionResult SessionTest::TypesWithoutImagesAre(
    const vcs::CaptureFile& file, const std::vector<int32_t>& expected) {
  std::vector<int32_t> got;
  for (const vcs::Tag& tag : file.tags) {
    if (!tag.IsImage()) {
      got.push_back(tag.type);
    }
  }
  if (got == expected) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "tag sequence " << DescribeTypes(got) << " (image tags left out), expected "
         << DescribeTypes(expected);
}

::testing::AssertionResult SessionTest::FrameKindsAre(const vcs::CaptureFile& file,
                                                      const std::vector<int>& kinds) {
  std::string got;
  bool same = true;
  std::vector<const vcs::Tag*> frames = TagsOf(file, vcs::TAG_ANI_FRAME);
  for (size_t i = 0; i < frames.size(); ++i) {
    got += Format("%s%u", got.empty() ? "" : " ", frames[i]->kind);
    // The bound on i protects kinds when the file has more frames than expected. Fewer frames are
    // caught by the comparison of sizes below.
    same = same && i < kinds.size() && frames[i]->kind == kinds[i];
  }
  std::string want;
  for (int k : kinds) {
    want += Format("%s%d", want.empty() ? "" : " ", k);
  }
  if (same && frames.size() == kinds.size()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "frame kinds [" << got << "], expected [" << want << "]";
}

::testing::AssertionResult SessionTest::ShowsThePicture(const vcs::Tag* image) {
  if (!image) {
    return ::testing::AssertionFailure() << "no such image in the file";
  }
  // The size is settled first, because Compare derives the quadrant boundaries from the width and
  // height it is given.
  std::string diff = image->width == CAPTURE_WIDTH && image->height == CAPTURE_HEIGHT
                         ? ScreenPattern::Compare(image->pixels, image->width, image->height)
                         : Format("image of %ldx%ld", long(image->width), long(image->height));
  if (diff.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "image " << image->id << ": " << diff;
}

::testing::AssertionResult SessionTest::CursorsDrawable(const vcs::CaptureFile& file) {
  std::vector<const vcs::Tag*> cursors = TagsOf(file, vcs::TAG_CURSOR);
  if (cursors.empty()) {
    return ::testing::AssertionFailure() << "no TAG_CURSOR";
  }
  for (const vcs::Tag* c : cursors) {
    bool opaque = false;
    // Looks at the first byte of each 4-byte pixel as its opacity. One pixel with a nonzero value
    // is enough for the cursor to be drawable.
    for (size_t i = 0; i < c->pixels.size(); i += 4) {
      opaque = opaque || c->pixels[i] != 0;
    }
    if (!opaque || c->id < 1) {
      return ::testing::AssertionFailure()
             << "cursor " << c->id << ": an image with no opaque pixel";
    }
  }
  return ::testing::AssertionSuccess();
}

// Finds the image directly before the nth tag of the type, counting from 0 and skipping such tags
// that follow no image. In the sequence image 1, image 2, T, T, image 3, T, number 0 gives image 2
// and number 1 gives image 3.
const vcs::Tag* SessionTest::ImageNamedBy(const vcs::CaptureFile& file, int32_t type, size_t nth) {
  size_t seen = 0;
  for (size_t i = 1; i < file.tags.size(); ++i) {
    const vcs::Tag& previous = file.tags[i - 1];
    // The counter must stay last in the condition, so that it moves only for a tag that has an
    // image before it.
    if (file.tags[i].type == type && previous.IsImage() && seen++ == nth) {
      return &previous;
    }
  }
  return nullptr;
}

// The pointers lead into file.tags, so the CaptureFile must outlive them and its tags must not
// change meanwhile.
std::vector<const vcs::Tag*> SessionTest::TagsOf(const vcs::CaptureFile& file, int32_t type) {
  std::vector<const vcs::Tag*> found;
  for (const vcs::Tag& t : file.tags) {
    if (t.type == type) {
      found.push_back(&t);
    }
  }
  return found;
}
