// What the Wine scenarios share: the real Capture.dll loaded once into the
// process with the JNI host standing in for the JVM, the test picture under
// the capture rectangle, a session run on a thread of its own, and checks
// of what a user of the engine relies on (the status and events Java
// receives, the log lines, the border window on screen and the capture
// file, read back through the tools' reader).
//
// A new scenario is one TEST_F(SessionTest, ...) in any file of scenarios/.
#pragma once

#include <windows.h>

#include <jni.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "jni_host.h"
#include "screen_pattern.h"
#include "vcs_reader.h"

// ---- settings of the scenarios ----

const int CAPTURE_X = 200;
const int CAPTURE_Y = 150;
// Odd sizes, so that a padded RGB row or an off-by-one at a quadrant edge shows.
const int CAPTURE_WIDTH = 321;
const int CAPTURE_HEIGHT = 241;
const int BORDER_WIDTH = 2;

const WORD VK_SCREENSHOT_KEY = VK_F12;  // 0x7B, logged as "0x7b"
const WORD VK_ANIFRAME_KEY = VK_F7;
const WORD VK_PAUSE_KEY = VK_F8;
const WORD VK_STOP_KEY = VK_F11;
const WORD VK_CANCEL_KEY = VK_F9;

const int MODE_MANUAL = 0;
const int MODE_SMART = 1;
const int STATE_IDLE = 0;
const int STATE_PAUSED = 1;
const int STATE_CAPTURING = 2;
const int STATUS_STOPPED = 0;
const int STATUS_CANCELLED = 1;
const int STATUS_FAILED = 2;

HostSettings BaseSettings(int modeOrdinal);

std::string Format(const char* format, ...);
double Seconds();
// Polls until the condition holds; durations in real time, which Wine's
// GetTickCount measures only in steps of about 16 ms.
bool WaitFor(const std::function<bool()>& condition, double timeoutSeconds);
void SleepUntil(double when);
// Lines worth seeing beside the verdicts: durations, reference counts, tags.
void Info(const std::string& text);

void SendKey(WORD vk);
void SendKeyEvent(WORD vk, bool up);
// Presses the modifiers, taps the key, releases them in reverse order.
void SendChord(std::initializer_list<WORD> modifiers, WORD key);
void SendWheel(int delta);
void SendMouseButton(DWORD flags);

// A session's border window while it is on screen; null otherwise.
HWND BorderWindow();
// The size on disk, -1 if there is no such file. A running session holds
// its file without sharing, so this is all that can be seen of it meanwhile.
long long FileSize(const std::string& path);

// ---- the DLL ----

typedef jint(JNICALL* OnLoadFn)(JavaVM*, void*);
// The second argument is the class or an instance, as the Java side
// declares the natives (JniHost::NativeReceiver).
typedef jobject(JNICALL* CreateSessionFn)(JNIEnv*, jobject, jstring, jstring, jobject);
typedef jboolean(JNICALL* ControlFn)(JNIEnv*, jobject);

// The name a JVM looks a native up by: stdcall-decorated on 32-bit x86; on
// x86-64 there is one calling convention and no decoration.
std::string ExportName(const std::string& name, int argBytes);

struct Control {
  const char* method;  // pauseCapture, ...
  ControlFn fn;
};

struct Natives {
  OnLoadFn onLoad = nullptr;
  CreateSessionFn createSession = nullptr;
  Control pause = {"pauseCapture", nullptr};
  Control resume = {"resumeCapture", nullptr};
  Control stop = {"stopCapture", nullptr};
  Control cancel = {"cancelCapture", nullptr};
};

// ---- one session on a thread of its own ----

// createSession blocks in its message loop, so it runs on a thread that the
// host attaches as the JVM would; the scenario steers it from its own thread.
class SessionRun {
public:
  SessionRun(JniHost& host, CreateSessionFn fn, const HostSettings& settings,
             const std::string& path, const std::u16string& kind);
  ~SessionRun();
  SessionRun(const SessionRun&) = delete;
  SessionRun& operator=(const SessionRun&) = delete;

  bool Start();
  bool Done() const;
  bool Wait(double seconds) const;

  JniHost& host;
  CreateSessionFn fn;
  HostSettings settings;
  std::string path;
  std::u16string kind;
  // When set, the thread makes its arguments, then waits for this event
  // before it calls createSession.
  HANDLE go = nullptr;
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  double started = 0;
  double duration = 0;
  int status = -1;
  NativeFrameStats frame;

private:
  static DWORD WINAPI ThreadMain(void* param);
};

// ---- what a log check expects ----

struct LogExpect {
  const char* level;
  std::string text;
  bool prefix;  // text is the start of the line (the rest is a number)
};

LogExpect Debug(const std::string& text);
LogExpect Error(const std::string& text);

// ---- the process: one DLL, one host, one picture ----

extern const char SINGLE_TOOLTIP_KEY[];
extern const char MULTI_TOOLTIP_KEY[];

// Loads the DLL and shows the picture before the first test, and records
// how each step went; the loading tests judge the records. After the last
// test it checks what holds over the whole process.
class Harness : public ::testing::Environment {
public:
  Harness(const std::string& dllPath, const std::string& outDir);
  static Harness& Get();

  void SetUp() override;
  void TearDown() override;

  // Empty when sessions can run; otherwise why not.
  std::string NotReadyForSessions() const;
  // Makes the picture the foreground window with the focus again, after a
  // scenario gave them to a window of its own; false if it did not get both.
  bool BringPictureToFront();

  JniHost host;
  JNIEnv* env = nullptr;
  Natives natives;
  ScreenPattern pattern;
  std::string dllPath;
  std::string outDir;
  HMODULE dll = nullptr;

  // What SetUp saw.
  DWORD loadError = 0;
  std::vector<std::string> missingExports;
  jint onLoadVersion = 0;
  unsigned long onLoadJniCalls = 0;
  size_t onLoadGetEnvCalls = 0;
  bool pictureShown = false;
  bool pictureVisible = false;
  bool pictureInFront = false;
  bool pictureFocused = false;

  int sessionsShown = 0;  // sessions whose border window came up

private:
  void LoadDll();
  void CallOnLoad();
  void ShowPattern();
};

// ---- a scenario ----

class SessionTest : public ::testing::Test {
protected:
  SessionTest() : harness(Harness::Get()), host(harness.host), natives(harness.natives) {}

  void SetUp() override;

  // The capture file of this test, in the output folder; a scenario with
  // more than one session names the others by a suffix.
  std::string FilePath(const std::string& suffix = "") const;

  // Starts the session and waits for its border window; null if none came.
  HWND StartSession(SessionRun& run);
  // Sends the control request from this thread, as a Java thread would.
  bool Request(const Control& c);
  // Waits for createSession to return. A session that does not end leaves
  // the DLL's process-wide state in use, so the process ends here.
  void Finish(SessionRun& run, double timeoutSeconds = 10.0);
  bool WaitForEvents(size_t count, double seconds);
  std::string FoundRootLine() const;

  // Reads the file back and checks the header and every rule of the format.
  vcs::CaptureFile ReadBack(const SessionRun& run);

  ::testing::AssertionResult StatusIs(const SessionRun& run, int expected);
  // The state ordinals in order, each event from the manager with its three
  // setters called in order.
  ::testing::AssertionResult EventsAre(const std::vector<int>& states);
  // The expected lines must appear in this order (others may come between);
  // the forbidden ones not at all. Error lines are a fault unless expected or
  // "Time to write: %d", which is logged at error level by design; so are
  // INFO and WARN lines and lines to any other logger.
  ::testing::AssertionResult LogsAre(const std::vector<LogExpect>& expected,
                                     const std::vector<LogExpect>& forbidden = {});
  ::testing::AssertionResult JniUsedCleanly();
  // Whether any log line so far is the expected one; how many are.
  bool Logged(const LogExpect& e) const;
  size_t LogCount(const LogExpect& e) const;

  // The frame around the capture rectangle: place, styles, region, paint.
  ::testing::AssertionResult BorderWindowFramesTheRectangle(HWND window, const SessionRun& run);
  ::testing::AssertionResult FileNotShared(const SessionRun& run);
  ::testing::AssertionResult WindowGone(HWND window);

  ::testing::AssertionResult TypesAre(const vcs::CaptureFile& file,
                                      const std::vector<int32_t>& expected);
  // Image tags left out: whether a frame brings its own image depends on the
  // screen, which these scenarios leave as it is.
  ::testing::AssertionResult TypesWithoutImagesAre(const vcs::CaptureFile& file,
                                                   const std::vector<int32_t>& expected);
  ::testing::AssertionResult FrameKindsAre(const vcs::CaptureFile& file,
                                           const std::vector<int>& kinds);
  ::testing::AssertionResult ShowsThePicture(const vcs::Tag* image);
  // A cursor image the Java side can draw: at least one opaque pixel.
  ::testing::AssertionResult CursorsDrawable(const vcs::CaptureFile& file);

  // The image that the nth tag of `type` (TAG_SCREENSHOT, TAG_ANI_FRAME)
  // brought with it; null if none.
  static const vcs::Tag* ImageNamedBy(const vcs::CaptureFile& file, int32_t type, size_t nth);
  static std::vector<const vcs::Tag*> TagsOf(const vcs::CaptureFile& file, int32_t type);

  Harness& harness;
  JniHost& host;
  Natives& natives;

private:
  bool stopTried = false;
};
