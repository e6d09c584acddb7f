// Whole sessions through the natives on virtual time: start, pause, resume,
// stop and cancel from the session thread and from other Java threads, the
// events and times Java receives, the log lines, the capture file left
// behind, and the ways a session fails to start.
#include <fcntl.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "bridge/VCaptureClock.h"
#include "session/VCaptureController.h"
#include "session/VCaptureWindow.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Header and TAG_END: what a session that records nothing leaves.
void ExpectEmptyCapture(const vcs::CaptureFile& file, const BoundsSpec& bounds) {
  EXPECT_TRUE(file.ok) << file.error;
  // The exact size catches stray bytes that the tag list might not show: header and end tag fill
  // all 28 bytes, so even one leftover byte of an older, longer file would fail here.
  EXPECT_EQ(file.fileSize, 28u);
  EXPECT_EQ(file.header.x, bounds.x);
  EXPECT_EQ(file.header.y, bounds.y);
  EXPECT_EQ(file.header.width, bounds.width);
  EXPECT_EQ(file.header.height, bounds.height);
  // An ASSERT because the next line indexes the list. It leaves this helper alone, so the calling
  // test goes on with its remaining checks.
  ASSERT_EQ(file.tags.size(), 1u);
  EXPECT_EQ(file.tags[0].type, vcs::TAG_END);
}

TEST_F(SessionTest, StopRightAfterStartLeavesHeaderAndEndTag) {
  SettingsSpec plan = QuietSettings();
  std::string path = FilePath();
  // Scheduled before Run because Run returns only when the session has ended. The stop at +1 ms is
  // also why the final event below shows 1 for both times.
  vdesk::At(kStart + 1, [] { EXPECT_TRUE(StopCapture()); });
  EXPECT_EQ(Run(plan, path), kStopped);
  ExpectEmptyCapture(Read(path), plan.bounds);
  // The last event carries the times the capture ended with.
  EXPECT_THAT(events.Events(), ElementsAre(CaptureEventRecord{kCapturing, 0, 0, 0, true},
                                           CaptureEventRecord{kIdle, 0, 1, 1, true}));
}

TEST_F(SessionTest, StartLogsModeRootWindowAndHooks) {
  vdesk::At(kStart + 1, [] { StopCapture(); });
  // Starts from the default settings, not QuietSettings: these are Smart mode, which installs the
  // mouse hook as well, and Manual mode would log no line for it.
  SettingsSpec plan;
  plan.trayIconBlinks = false;
  ASSERT_EQ(Run(plan, FilePath()), kStopped);
  std::vector<std::string> texts = log.Texts();
  // Gives the index of an exact log line, or texts.size() when it is absent. The comparisons below
  // form one chain whose last link is strictly below texts.size(), so they prove that each line
  // exists as well as the order.
  auto at = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) - texts.begin();
  };
  auto rootLine = std::find_if(texts.begin(), texts.end(),
                               [](const std::string& text) {
                                 return text.rfind("Found Root Window: ", 0) == 0;
                               }) -
                  texts.begin();
  EXPECT_LT(at("Capture Mode: Smart"), rootLine);
  EXPECT_LT(rootLine, at("Set Up Keyboard Hook"));
  EXPECT_LT(at("Set Up Keyboard Hook"), at("Set Up Mouse Hook"));
  EXPECT_LT(at("Set Up Mouse Hook"), static_cast<long>(texts.size()));
  EXPECT_THAT(log.Lines(), Not(HasLineContaining("Unable")));
}

struct Action {
  DWORD at;  // after the start
  enum { Pause, Resume, Stop, Cancel } what;
  // What the control call should return. True means that the request was taken, not that it
  // changed anything: the Resume at +50 in RepeatedRequests returns true, yet the session is
  // already capturing and no event follows.
  bool delivered;
};

// One timed script with its expected outcome. In an expected event the third number is the capture
// time, which leaves pauses out, and the fourth the time elapsed since the start. For
// PauseResumeStop the capture runs 0 to 100 and 300 to 500, so the last event has 100 + 200 = 300
// captured and 500 elapsed.
struct ScriptCase {
  const char* name;
  DWORD start;
  std::vector<Action> actions;
  int status;
  std::vector<CaptureEventRecord> events;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

class SessionScriptTest : public SessionTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(SessionScriptTest, StatusAndEvents) {
  const ScriptCase& c = GetParam();
  // Replaces the kStart that SetUp set. The actions below are scheduled at absolute ticks counted
  // from c.start, so the session has to begin at that same tick for the expected times to hold.
  vdesk::SetTime(c.start);
  for (const Action& action : c.actions) {
    // The sum is unsigned and may wrap, as it must for the case near the end of the tick range:
    // 0xFFFFFF00 + 0x180 gives tick 0x80. The action is captured by value since the callback runs
    // later, inside Run.
    vdesk::At(c.start + action.at, [action] {
      bool delivered = false;
      switch (action.what) {
        case Action::Pause: delivered = PauseCapture(); break;
        case Action::Resume: delivered = ResumeCapture(); break;
        case Action::Stop: delivered = StopCapture(); break;
        case Action::Cancel: delivered = CancelCapture(); break;
      }
      EXPECT_EQ(delivered, action.delivered) << "at +" << action.at;
    });
  }
  std::string path = FilePath();
  EXPECT_EQ(Run(QuietSettings(), path), c.status);
  EXPECT_THAT(events.Events(), ElementsAreArray(c.events));
  // Checked for cancelled scripts too: a cancel changes the status, but the file stays and is
  // closed with its end tag just as after a stop.
  ExpectEmptyCapture(Read(path), QuietSettings().bounds);
}

// 0x100 ms before the 32-bit tick count returns to 0. In the script that uses it, the pause at
// +0x80 falls before the wrap and the resume at +0x180 after it, so the paused span itself crosses
// zero. The capture time must still come out as 0x80 + (0x400 - 0x180) = 0x300.
constexpr DWORD kNearWrap = 0xFFFFFF00u;

// RepeatedRequests shows which request counts: the pause at 100 starts the pause and the one at
// 200 does not move it. Capturing goes on from 300 to 600, so the total is 100 + 300 = 400.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SessionScriptTest,
    ::testing::Values(ScriptCase{"PauseResumeStop",
                                 SessionTest::kStart,
                                 {{100, Action::Pause, true},
                                  {300, Action::Resume, true},
                                  {500, Action::Stop, true}},
                                 kStopped,
                                 {{kCapturing, 0, 0, 0, true},
                                  {kPaused, 0, 100, 100, true},
                                  {kCapturing, 0, 100, 300, true},
                                  {kIdle, 0, 300, 500, true}}},
                      ScriptCase{"CancelWhilePaused",
                                 SessionTest::kStart,
                                 {{100, Action::Pause, true}, {400, Action::Cancel, true}},
                                 kCancelled,
                                 {{kCapturing, 0, 0, 0, true},
                                  {kPaused, 0, 100, 100, true},
                                  {kIdle, 0, 100, 400, true}}},
                      // A second pause and a resume while capturing change nothing.
                      ScriptCase{"RepeatedRequests",
                                 SessionTest::kStart,
                                 {{50, Action::Resume, true},
                                  {100, Action::Pause, true},
                                  {200, Action::Pause, true},
                                  {300, Action::Resume, true},
                                  {600, Action::Stop, true}},
                                 kStopped,
                                 {{kCapturing, 0, 0, 0, true},
                                  {kPaused, 0, 100, 100, true},
                                  {kCapturing, 0, 100, 300, true},
                                  {kIdle, 0, 400, 600, true}}},
                      ScriptCase{"StartJustBeforeTickWrap",
                                 kNearWrap,
                                 {{0x80, Action::Pause, true},
                                  {0x180, Action::Resume, true},
                                  {0x400, Action::Stop, true}},
                                 kStopped,
                                 {{kCapturing, 0, 0, 0, true},
                                  {kPaused, 0, 0x80, 0x80, true},
                                  {kCapturing, 0, 0x80, 0x180, true},
                                  {kIdle, 0, 0x300, 0x400, true}}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

// The control methods called from another Java thread while the session
// thread waits in its message loop.
TEST_F(SessionTest, ControlFromAnotherJavaThread) {
  std::atomic<bool> pauseDelivered(false), resumeDelivered(false), stopDelivered(false);
  std::thread controller([&] {
    JNIEnv* env = nullptr;
    // A JNIEnv belongs to one thread, so this thread attaches to get its own and hands it to the
    // natives directly. The ASSERT leaves only the lambda, not the test.
    ASSERT_EQ(Vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
    while (captureWindow.load() == nullptr) std::this_thread::yield();
    // The wait above matters because a call made before any session has begun is refused and
    // returns false. Once captureWindow is set, all three requests are taken.
    pauseDelivered = Java_com_velmor_tarnel_capture_VCaptureSession_pauseCapture(env, nullptr);
    resumeDelivered = Java_com_velmor_tarnel_capture_VCaptureSession_resumeCapture(env, nullptr);
    stopDelivered = Java_com_velmor_tarnel_capture_VCaptureSession_stopCapture(env, nullptr);
    // A native thread that attached itself has to detach before it ends; the JVM requires it.
    Vm()->DetachCurrentThread();
  });
  // Nothing is scheduled, so the session thread waits in real time for the
  // posts of the other thread; virtual time stands still meanwhile.
  int status = Run(QuietSettings(), FilePath());
  // Joined before the flags are read, so that the controller has stored all three, and before the
  // thread object goes out of scope, which would terminate the program if it were still joinable.
  controller.join();
  EXPECT_EQ(status, kStopped);
  EXPECT_TRUE(pauseDelivered);
  EXPECT_TRUE(resumeDelivered);
  EXPECT_TRUE(stopDelivered);
  // One thread posts the three requests, so they are handled in the order it made them and the
  // state sequence is exact.
  EXPECT_THAT(events.States(), ElementsAre(kCapturing, kPaused, kCapturing, kIdle));
}

TEST_F(SessionTest, CancelFromAnotherThreadWhileTimersRun) {
  SettingsSpec plan;  // Smart mode, blinking tray: the loop keeps moving
  std::thread controller([&] {
    JNIEnv* env = nullptr;
    ASSERT_EQ(Vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
    while (captureWindow.load() == nullptr) std::this_thread::yield();
    Java_com_velmor_tarnel_capture_VCaptureSession_cancelCapture(env, nullptr);
    Vm()->DetachCurrentThread();
  });
  // In real time, so the timers cannot run virtual time away before the
  // other thread is there.
  vdesk::SetTimeMode(vdesk::TimeMode::RealTime);
  int status = Run(plan, FilePath());
  controller.join();
  EXPECT_EQ(status, kCancelled);
  // An ASSERT since front and back must not be called on an empty vector. Only the two ends are
  // compared: in Smart mode a screenshot can add events in between, and how many depends on real
  // timing.
  ASSERT_FALSE(events.States().empty());
  EXPECT_EQ(events.States().front(), kCapturing);
  EXPECT_EQ(events.States().back(), kIdle);
}

// Requests queued together: the first one ends the session, the rest find
// no window.
TEST_F(SessionTest, StopThenCancelQueuedTogether) {
  // All three calls return true because they run in one callback: the stop has been posted but not
  // yet handled, so the session still takes requests. Being taken does not mean being carried out,
  // as the status and the two events show.
  vdesk::At(kStart + 100, [] {
    EXPECT_TRUE(StopCapture());
    EXPECT_TRUE(CancelCapture());
    EXPECT_TRUE(PauseCapture());
  });
  EXPECT_EQ(Run(QuietSettings(), FilePath()), kStopped);
  EXPECT_THAT(events.States(), ElementsAre(kCapturing, kIdle));
}

TEST_F(SessionTest, ControlCallsWithoutASessionHaveNoEffect) {
  EXPECT_FALSE(PauseCapture());
  EXPECT_FALSE(ResumeCapture());
  EXPECT_FALSE(StopCapture());
  EXPECT_FALSE(CancelCapture());
  vdesk::At(kStart + 10, [] { StopCapture(); });
  ASSERT_EQ(Run(QuietSettings(), FilePath()), kStopped);
  // The window handle is cleared when the session ends, so code that waits on captureWindow cannot
  // mistake a finished session for a running one.
  EXPECT_EQ(captureWindow.load(), nullptr);
  EXPECT_FALSE(PauseCapture());
  EXPECT_FALSE(StopCapture());
  EXPECT_FALSE(CancelCapture());
  // Only the one stop of the session was ever posted.
  int posts = 0;
  // Counts by the message range from WM_CAPTURE_PAUSE to WM_CAPTURE_CANCEL and without looking at
  // whether the post succeeded. A refused call that still tried to post would therefore be counted
  // as well.
  for (const vdesk::PostRecord& post : vdesk::PostedMessages()) {
    if (post.message >= WM_CAPTURE_PAUSE && post.message <= WM_CAPTURE_CANCEL) posts++;
  }
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(events.States().size(), 2u);
}

TEST_F(SessionTest, TwoSessionsInARowGetNewWindowsAndFiles) {
  std::string first = FilePath("first.vcs");
  std::string second = FilePath("second.vcs");
  SettingsSpec plan = QuietSettings();
  vdesk::At(kStart + 10, [] { StopCapture(); });
  ASSERT_EQ(Run(plan, first), kStopped);
  // The class stays registered: the second session does not register again.
  vdesk::FailAlways(vdesk::Fault::RegisterClass);
  // Different bounds for the second session, so that each file's header tells whose settings were
  // used. Values kept from the first session would show in the second file.
  plan.bounds = {300, 200, 640, 480};
  // Virtual time is not reset between sessions: the first ended at +10, so the second starts there
  // and +20 still lies ahead.
  vdesk::At(kStart + 20, [] { CancelCapture(); });
  ASSERT_EQ(Run(plan, second), kCancelled);
  // Zero failures with a fault that is always armed means that the registration was not even
  // attempted. Had it been tried and its failure ignored, the status alone would not tell.
  EXPECT_EQ(vdesk::FailedCount(vdesk::Fault::RegisterClass), 0);

  std::vector<vdesk::WindowRecord> windows = vdesk::CreatedWindows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_NE(windows[0].hwnd, windows[1].hwnd);
  EXPECT_TRUE(windows[0].destroyed);
  EXPECT_TRUE(windows[1].destroyed);
  ExpectEmptyCapture(Read(first), QuietSettings().bounds);
  ExpectEmptyCapture(Read(second), plan.bounds);
  EXPECT_THAT(events.States(), ElementsAre(kCapturing, kIdle, kCapturing, kIdle));
}

// A window destroyed from outside ends the loop like a stop; the session
// still capturing is paused first. The next session starts afresh.
TEST_F(SessionTest, WindowDestroyedFromOutside) {
  // captureWindow is read when the callback runs. At the time of scheduling no session exists yet
  // and there is no handle to capture.
  vdesk::At(kStart + 200, [] { DestroyWindow(captureWindow.load()); });
  std::string path = FilePath("first.vcs");
  EXPECT_EQ(Run(QuietSettings(), path), kStopped);
  // No idle event comes here, since no stop or cancel request was handled; the pause is the last
  // thing Java hears. The status is still kStopped and the file still gets its end tag.
  EXPECT_THAT(events.Events(), ElementsAre(CaptureEventRecord{kCapturing, 0, 0, 0, true},
                                           CaptureEventRecord{kPaused, 0, 200, 200, true}));
  ExpectEmptyCapture(Read(path), QuietSettings().bounds);
  EXPECT_EQ(vdesk::LiveHookCount(WH_KEYBOARD_LL), 0);

  // Empties the collectors so that the events and the count of settings loads below belong to the
  // second session alone.
  events.Clear();
  log.Clear();
  // The second session starts at +200, where virtual time stood when the first ended. The stop at
  // +300 therefore gives 100 for both times.
  vdesk::At(kStart + 300, [] { StopCapture(); });
  EXPECT_EQ(Run(QuietSettings(), FilePath("second.vcs")), kStopped);
  // Started from idle: the clock was reset, not resumed.
  EXPECT_THAT(events.Events(), ElementsAre(CaptureEventRecord{kCapturing, 0, 0, 0, true},
                                           CaptureEventRecord{kIdle, 0, 100, 100, true}));
  // A start loads the settings once and a resume loads them again, so a count of one shows that
  // the paused state left by the first session did not turn this start into a resume.
  int loads = 0;
  for (const std::string& text : log.Texts()) loads += text == "Loading Capture Settings";
  EXPECT_EQ(loads, 1);
}

TEST_F(SessionTest, ResumeReloadsSettingsChangedDuringPause) {
  jobject settings = NewTestSettings(QuietSettings());
  // The callback that changes the settings runs in the middle of the native call. A global
  // reference stays valid whatever local frame is current at that moment.
  GlobalRef held(settings);
  SettingsSpec changed = QuietSettings();
  changed.trayIconVisible = false;
  vdesk::At(kStart + 100, [] { PauseCapture(); });
  vdesk::At(kStart + 150, [&] { ApplySettings(held.get(), changed); });
  vdesk::At(kStart + 200, [&] {
    // The settings already say that the icon is hidden, changed at +150, but they are not read
    // again until the resume. The icon's presence here and its absence at +300 pin down when the
    // change takes effect.
    EXPECT_TRUE(vdesk::FindTrayIcon(captureWindow.load(), 1)) << "a pause keeps the icon";
    ResumeCapture();
  });
  vdesk::At(kStart + 300, [&] {
    EXPECT_FALSE(vdesk::FindTrayIcon(captureWindow.load(), 1));
    StopCapture();
  });
  // RunWith instead of Run, because the callbacks need the very settings object the session uses
  // and Run creates its own. The null kind does not keep the session from starting.
  EXPECT_EQ(RunWith(settings, NewJavaString(FilePath()), nullptr), kStopped);
  int loads = 0;
  for (const std::string& text : log.Texts()) loads += text == "Loading Capture Settings";
  EXPECT_EQ(loads, 2);
  EXPECT_THAT(log.Lines(), HasDebug("Tray Icon Visible: false"));
}

TEST_F(SessionTest, SmartModeArmsTheFirstScreenshot) {
  SettingsSpec plan;
  plan.trayIconBlinks = false;
  vdesk::At(kStart + 10, [] {
    vdesk::TimerRecord timer;
    ASSERT_TRUE(vdesk::HasTimer(captureWindow.load(), TIMER_SCREENSHOT, &timer));
    EXPECT_EQ(timer.elapse, 500u);
    // Due 500 ms after the start, not after this check at +10: the timer is armed when the session
    // begins capturing, at kStart itself.
    EXPECT_EQ(timer.nextDue, kStart + 500);
    StopCapture();
  });
  EXPECT_EQ(Run(plan, FilePath()), kStopped);
}

TEST_F(SessionTest, ManualModeArmsNoScreenshotAndNoMouseHook) {
  vdesk::At(kStart + 10, [] {
    EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_SCREENSHOT));
    // Manual mode still needs the keyboard hook; it is the mouse hook alone that it leaves out.
    EXPECT_EQ(vdesk::LiveHookCount(WH_KEYBOARD_LL), 1);
    EXPECT_EQ(vdesk::LiveHookCount(WH_MOUSE_LL), 0);
    StopCapture();
  });
  EXPECT_EQ(Run(QuietSettings(), FilePath()), kStopped);
  EXPECT_THAT(log.Lines(), Not(HasDebug("Set Up Mouse Hook")));
  EXPECT_THAT(log.Lines(), HasDebug("Capture Mode: Manual"));
}

TEST_F(SessionTest, PauseRemovesHooksAndResumeInstallsThemAgain) {
  SettingsSpec plan;
  plan.trayIconBlinks = false;
  vdesk::At(kStart + 100, [] { PauseCapture(); });
  // Checked 50 ms after the pause call, not right behind it, because the request is a posted
  // message that the session thread has yet to handle.
  vdesk::At(kStart + 150, [] {
    EXPECT_EQ(vdesk::LiveHookCount(WH_KEYBOARD_LL), 0);
    EXPECT_EQ(vdesk::LiveHookCount(WH_MOUSE_LL), 0);
    ResumeCapture();
  });
  vdesk::At(kStart + 200, [] {
    EXPECT_EQ(vdesk::LiveHookCount(WH_KEYBOARD_LL), 1);
    EXPECT_EQ(vdesk::LiveHookCount(WH_MOUSE_LL), 1);
    StopCapture();
  });
  EXPECT_EQ(Run(plan, FilePath()), kStopped);
  EXPECT_EQ(vdesk::LiveHookCount(WH_KEYBOARD_LL), 0);
  EXPECT_EQ(vdesk::LiveHookCount(WH_MOUSE_LL), 0);
  // Goes over the hook records instead of the live counts, so the hooks removed by the pause and
  // those removed at the end are both covered.
  for (const vdesk::HookRecord& hook : vdesk::Hooks()) {
    EXPECT_EQ(hook.module, vdesk::LibraryModule());
    EXPECT_TRUE(hook.removed);
  }
}

TEST_F(SessionTest, HooksThatCannotBeInstalledAreLoggedAndTheSessionGoesOn) {
  SettingsSpec plan;
  plan.trayIconBlinks = false;
  vdesk::FailAlways(vdesk::Fault::SetWindowsHookEx);
  vdesk::At(kStart + 100, [] { StopCapture(); });
  EXPECT_EQ(Run(plan, FilePath()), kStopped);
  EXPECT_THAT(log.Lines(), HasError("Unable to hook keyboard"));
  EXPECT_THAT(log.Lines(), HasError("Unable to hook mouse"));
  EXPECT_THAT(events.States(), ElementsAre(kCapturing, kIdle));
}

TEST_F(SessionTest, MouseHookAloneCanFail) {
  SettingsSpec plan;
  plan.trayIconBlinks = false;
  // One call succeeds before the failing one. That picks out the mouse hook because the keyboard
  // hook is installed first, an order that StartLogsModeRootWindowAndHooks checks; swapping the
  // two in the session would make this test fail the wrong hook.
  vdesk::FailNext(vdesk::Fault::SetWindowsHookEx, 1, 1);
  vdesk::At(kStart + 100, [] {
    EXPECT_EQ(vdesk::LiveHookCount(WH_KEYBOARD_LL), 1);
    StopCapture();
  });
  EXPECT_EQ(Run(plan, FilePath()), kStopped);
  EXPECT_THAT(log.Lines(), Not(HasError("Unable to hook keyboard")));
  EXPECT_THAT(log.Lines(), HasError("Unable to hook mouse"));
}

// ---- Failing to start ----

// An old recording that a refused start must leave as it was.
const std::string kVictimBytes(5000, 'v');

void WriteVictim(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(kVictimBytes.data(), 1, kVictimBytes.size(), f);
  fclose(f);
}

// Turns the bytes into a string by their range, so NUL bytes are kept and the result can be
// compared with kVictimBytes directly.
std::string ContentsOf(const std::string& path) {
  std::vector<uint8_t> bytes = FileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The names in `dir`, sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  // The iterator promises no order, so the names are sorted to make two snapshots comparable. It
  // lists a FIFO or a link by its name without opening it.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct RectCase {
  const char* name;
  BoundsSpec bounds;
};

void PrintTo(const RectCase& c, std::ostream* out) { *out << c.name; }

class InvalidRectTest : public SessionTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(InvalidRectTest, RefusedBeforeTheFileIsTouched) {
  SettingsSpec plan = QuietSettings();
  plan.bounds = GetParam().bounds;
  std::string path = FilePath();
  EXPECT_EQ(Run(plan, path), kFailed);
  // The first run has no file at the path, so this shows that nothing was created; the second run,
  // with a file there, shows that nothing was truncated or rewritten. Both are needed, as either
  // could fail without the other.
  EXPECT_FALSE(FileExists(path));
  // Nor is an old recording at the path.
  WriteVictim(path);
  EXPECT_EQ(Run(plan, path), kFailed);
  EXPECT_EQ(ContentsOf(path), kVictimBytes);
  EXPECT_TRUE(vdesk::CreatedWindows().empty());
  EXPECT_TRUE(events.Events().empty());
  char line[128];
  // The four values must appear as they were given, negative ones included. Even four 11-character
  // numbers make a line of 88 characters, well within the buffer.
  snprintf(line, sizeof(line), "createSession Invalid capture rectangle: %d,%d %dx%d",
           plan.bounds.x, plan.bounds.y, plan.bounds.width, plan.bounds.height);
  EXPECT_THAT(log.Lines(), HasError(line));
}

// FrameBeyondIntRange has a valid origin and size, but its right edge is 2147483000 + 800 =
// 2147483800, past the int maximum of 2147483647. Huge has 3,600,000,000 pixels, which already
// overflows a signed 32-bit int before the multiplication by 15, so a size check done in 32 bits
// could let it through.
INSTANTIATE_TEST_SUITE_P(
    Rects, InvalidRectTest,
    ::testing::Values(RectCase{"ZeroWidth", {100, 100, 0, 600}},
                      RectCase{"ZeroHeight", {100, 100, 800, 0}},
                      RectCase{"NegativeWidth", {100, 100, -5, 600}},
                      RectCase{"NegativeHeight", {100, 100, 800, -1}},
                      RectCase{"FrameBeyondIntRange", {2147483000, 0, 800, 600}},
                      // 15 bytes of buffers a pixel: 1.5 GB, and 54 GB.
                      RectCase{"BuffersBeyondOneGiB", {0, 0, 10000, 10000}},
                      RectCase{"Huge", {0, 0, 60000, 60000}}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return info.param.name; });

TEST_F(SessionTest, SettingsThatCannotBeLoaded) {
  jobject settings = NewTestSettings(QuietSettings());
  // A getter that throws must end in an ordinary kFailed status, with the getter named in the log.
  // Since the settings are read before the file is opened, no file appears either.
  SetSettingsFault(settings, "getBounds", Fault::Throw);
  std::string path = FilePath();
  EXPECT_EQ(RunWith(settings, NewJavaString(path), nullptr), kFailed);
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(vdesk::CreatedWindows().empty());
  EXPECT_TRUE(events.Events().empty());
  EXPECT_THAT(log.Lines(), HasLineContaining("getBounds"));
}

TEST_F(SessionTest, NoSettingsObject) {
  std::string path = FilePath();
  EXPECT_EQ(RunWith(nullptr, NewJavaString(path), nullptr), kFailed);
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(vdesk::CreatedWindows().empty());
}

struct PathCase {
  const char* name;
  // Prepares the scratch folder `dir` and gives the path as Java passes it;
  // nullopt for no path at all.
  std::function<std::optional<std::u16string>(const std::string& dir)> make;
  const char* reason;  // what the second error line begins with
  // The process's standard output goes to a file of the folder meanwhile,
  // as a service's or a redirected launcher's does.
  bool stdoutToAFile = false;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

// Widens byte by byte, which is right for ASCII only: each byte of a multi-byte UTF-8 character
// would become a character of its own.
std::u16string Utf16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// A FIFO that nobody reads: opening it for writing would wait for ever.
std::string MakeFifo(const std::string& dir) {
  std::string fifo = dir + "/fifo";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  return fifo;
}

std::u16string LinkTo(const std::string& dir, const std::string& target) {
  std::string link = dir + "/link.vcs";
  EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0);
  return Utf16(link);
}

// Standard output into `path` until the guard goes.
class StdoutToFile {
public:
  explicit StdoutToFile(const std::string& path) {
    fflush(stdout);
    saved = dup(STDOUT_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(file, 0);
    EXPECT_EQ(write(file, kLogBytes, strlen(kLogBytes)), static_cast<ssize_t>(strlen(kLogBytes)));
    dup2(file, STDOUT_FILENO);
    close(file);
  }
  ~StdoutToFile() {
    fflush(stdout);
    if (saved < 0) return;
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
  StdoutToFile(const StdoutToFile&) = delete;
  StdoutToFile& operator=(const StdoutToFile&) = delete;

  static constexpr const char* kLogBytes = "what the log held before the session\n";

private:
  int saved = -1;
};

class BadPathTest : public SessionTest, public ::testing::WithParamInterface<PathCase> {};

// Refused at once (a FIFO would block this test for ever), before any
// window, and nothing in the folder changes: the victim beside the path keeps
// its bytes, and no new entry appears.
TEST_P(BadPathTest, FailsWithTheFileLineAndTheReason) {
  const PathCase& c = GetParam();
  WriteVictim(directory + "/victim.vcs");
  const std::string logFile = directory + "/stdout.log";
  std::unique_ptr<StdoutToFile> redirected;
  if (c.stdoutToAFile) redirected = std::make_unique<StdoutToFile>(logFile);
  std::optional<std::u16string> text = c.make(directory);
  std::vector<std::string> before = Entries(directory);
  jstring path = text ? NewJavaString(*text) : nullptr;
  vdesk::At(kStart + 10, [] { StopCapture(); });

  EXPECT_EQ(RunWith(NewTestSettings(QuietSettings()), path, nullptr), kFailed);
  if (c.stdoutToAFile) {
    redirected.reset();
    EXPECT_EQ(ContentsOf(logFile), StdoutToFile::kLogBytes) << "the recording went into the log";
  }
  EXPECT_TRUE(vdesk::CreatedWindows().empty());
  EXPECT_TRUE(events.Events().empty());
  EXPECT_EQ(Entries(directory), before);
  EXPECT_EQ(ContentsOf(directory + "/victim.vcs"), kVictimBytes);
  std::vector<std::string> errors;
  for (const LogLine& line : log.Lines())
    if (line.level == Level::Error) errors.push_back(line.text);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "VCaptureWindow::CreateCaptureFile Unable to create capture file");
  EXPECT_EQ(errors[1].rfind(std::string("VCaptureWindow::CreateCaptureFile ") + c.reason, 0), 0u)
      << errors[1];
  // The path as the application gave it, a NUL shown as such.
  if (text) {
    std::string shown;
    for (char16_t u : *text) {
      if (u == 0) {
        shown += "\\u0000";
      } else {
        shown += ToUtf8(std::u16string(1, u));
      }
    }
    EXPECT_NE(errors[1].find(shown.substr(0, 900)), std::string::npos) << errors[1];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BadPathTest,
    ::testing::Values(
        PathCase{"Null", [](const std::string&) { return std::nullopt; }, "No path was given"},
        PathCase{"Empty", [](const std::string&) { return std::u16string(); },
                 "No such file or directory"},
        PathCase{"MissingFolder",
                 [](const std::string& dir) { return Utf16(dir + "/no/such/folder.vcs"); },
                 "No such file or directory"},
        // The system would see "victim.vcs" and overwrite it.
        PathCase{
            "EmbeddedNul",
            [](const std::string& dir) { return Utf16(dir + "/victim.vcs") + u'\0' + u".tmp"; },
            "The path contains a NUL character"},
        PathCase{"Folder", [](const std::string& dir) { return Utf16(dir); }, "Not a regular file"},
        PathCase{"Fifo", [](const std::string& dir) { return Utf16(MakeFifo(dir)); },
                 "Not a regular file"},
        PathCase{"DevNull", [](const std::string&) { return Utf16("/dev/null"); },
                 "Not a regular file"},
        PathCase{"LinkToFifo", [](const std::string& dir) { return LinkTo(dir, MakeFifo(dir)); },
                 "Not a regular file"},
        PathCase{"LinkToDevNull", [](const std::string& dir) { return LinkTo(dir, "/dev/null"); },
                 "Not a regular file"},
        PathCase{"LinkToFolder", [](const std::string& dir) { return LinkTo(dir, dir); },
                 "Not a regular file"},
        // Regular files to stat, and open for writing: the thread's name, the
        // process's memory.
        PathCase{"ProcSelfComm", [](const std::string&) { return Utf16("/proc/self/comm"); },
                 "Not an ordinary file (a path into /proc)"},
        PathCase{"ProcSelfMem", [](const std::string&) { return Utf16("/proc/self/mem"); },
                 "Not an ordinary file (a path into /proc)"},
        PathCase{"LinkToProcSelfComm",
                 [](const std::string& dir) { return LinkTo(dir, "/proc/self/comm"); },
                 "Not an ordinary file (a path into /proc)"},
        PathCase{"LinkToProcSelfMem",
                 [](const std::string& dir) { return LinkTo(dir, "/proc/self/mem"); },
                 "Not an ordinary file (a path into /proc)"},
        // A link to a folder on the way, and ".." after it.
        PathCase{"ThroughALinkedFolder",
                 [](const std::string& dir) {
                   EXPECT_EQ(symlink("/proc/self/task", (dir + "/tasks").c_str()), 0);
                   return Utf16(dir + "/tasks/../comm");
                 },
                 "Not an ordinary file (a path into /proc)"},
        // Opened, it is the log file itself: only the name gives it away.
        PathCase{"DevStdoutToAFile", [](const std::string&) { return Utf16("/dev/stdout"); },
                 "Not an ordinary file (a path into /dev)", true},
        PathCase{"LinkToDevStdoutToAFile",
                 [](const std::string& dir) { return LinkTo(dir, "/dev/stdout"); },
                 "Not an ordinary file (a path into /dev)", true},
        PathCase{"DevShm",
                 [](const std::string&) { return Utf16("/dev/shm/capture-bad-path.vcs"); },
                 "Not an ordinary file (a path into /dev)"},
        PathCase{"NameTooLong",
                 [](const std::string& dir) { return Utf16(dir + "/" + std::string(300, 'n')); },
                 "File name too long"},
        PathCase{"PathTooLong",
                 [](const std::string& dir) {
                   std::string path = dir;
                   while (path.size() < 5000) path += "/" + std::string(200, 'p');
                   return Utf16(path);
                 },
                 "File name too long"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// A file system mounted at a folder of the scratch folder until the guard
// goes; mounted() is false where the process may not mount.
class ScratchMount {
public:
  ScratchMount(const std::string& where, const char* type) : where(where) {
    EXPECT_EQ(mkdir(where.c_str(), 0700), 0);
    done = mount(type, where.c_str(), type, MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
  }
  ~ScratchMount() {
    if (done) umount2(where.c_str(), MNT_DETACH);
    rmdir(where.c_str());
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;
  bool mounted() const { return done; }

private:
  std::string where;
  bool done = false;
};

// Outside /dev, /proc and /sys by name, a pseudo-file system is known by
// the opened file's file system; tmpfs is an ordinary place for files.
TEST_F(SessionTest, PseudoFileSystemsAreRefusedWhereverTheyAreMounted) {
  const struct {
    const char* type;
    const char* file;
    const char* reason;  // null: recorded into
  } cases[] = {
      {"proc", "self/comm", "Not an ordinary file (on a procfs file system)"},
      {"tmpfs", "capture.vcs", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ScratchMount mounted(directory + "/" + c.type, c.type);
    if (!mounted.mounted()) GTEST_SKIP() << "this process may not mount " << c.type;
    log.Clear();
    const std::string path = directory + "/" + c.type + "/" + c.file;
    vdesk::At(vdesk::Now() + 10, [] { StopCapture(); });
    const int status = Run(QuietSettings(), path);
    if (c.reason == nullptr) {
      EXPECT_EQ(status, kStopped);
      ExpectEmptyCapture(Read(path), QuietSettings().bounds);
    } else {
      EXPECT_EQ(status, kFailed);
      EXPECT_THAT(log.Lines(), HasError(std::string("VCaptureWindow::CreateCaptureFile ") +
                                        c.reason + ": \"" + path + "\""));
    }
  }
}

TEST_F(SessionTest, PathOutsideTheAnsiRangeIsOpenedByItsExactName) {
  // The literal is split after \x9f because a hex escape takes in as many hex digits as follow,
  // and the next letter, e, is one. Joined, the two pieces would no longer spell the same bytes.
  std::string name =
      "Gr\xc3\xb6\xc3\x9f"
      "e-\xe6\x97\xa5\xe6\x9c\xac.vcs";
  std::string path = FilePath(name);
  vdesk::At(kStart + 10, [] { StopCapture(); });
  EXPECT_EQ(Run(QuietSettings(), path), kStopped);
  // Reading the file back by the same UTF-8 name proves that it was created under exactly that
  // name, with no character replaced on the way.
  ExpectEmptyCapture(Read(path), QuietSettings().bounds);
}

struct StartFault {
  const char* name;
  vdesk::Fault fault;
  const char* line;
  // Selects which call of a kind fails. With 2, two allocations succeed and the third fails, so
  // the heap cases depend on the order of allocations during a start and need new numbers when
  // that order changes.
  int skip;  // calls that succeed first
};

void PrintTo(const StartFault& c, std::ostream* out) { *out << c.name; }

class StartFaultTest : public SessionTest, public ::testing::WithParamInterface<StartFault> {};

// The file is open by then, but has not been touched: a file that the start
// created goes again, an existing one keeps its bytes, nothing else is left
// behind, and the next session of the thread runs normally.
TEST_P(StartFaultTest, FailsCleanly) {
  const StartFault& c = GetParam();
  const std::string existing = FilePath("existing.vcs");
  WriteVictim(existing);
  // The same fault hits a path without a file and one with an old recording, because cleaning up
  // differs: the first file must be removed again and the second must stay.
  for (const std::string& path : {FilePath("failed.vcs"), existing}) {
    SCOPED_TRACE(path);
    vdesk::FailNext(c.fault, -1, c.skip);
    EXPECT_EQ(Run(QuietSettings(), path), kFailed);
    // Makes sure that the fault was really hit. Otherwise a start that failed for another reason
    // would pass as this case.
    EXPECT_GE(vdesk::FailedCount(c.fault), 1);
    // Cleared in each round, so that the next path counts its skipped calls afresh and the normal
    // session at the end meets no fault.
    vdesk::ClearFaults();
  }
  EXPECT_THAT(log.Lines(), HasError(c.line));
  EXPECT_FALSE(FileExists(FilePath("failed.vcs")));
  EXPECT_EQ(ContentsOf(existing), kVictimBytes);
  EXPECT_TRUE(LiveWindows().empty());
  EXPECT_TRUE(vdesk::TrayIcons().empty());
  EXPECT_EQ(vdesk::LiveHookCount(WH_KEYBOARD_LL), 0);
  EXPECT_TRUE(events.Events().empty());
  EXPECT_EQ(captureWindow.load(), nullptr);
  // False here means that the failed start has also let go of the control calls: a stop now is not
  // held for the session that follows.
  EXPECT_FALSE(StopCapture());

  // Counted from the present virtual time, not from kStart, since two starts have already been
  // made and the stop has to lie ahead of the third.
  vdesk::At(vdesk::Now() + 50, [] { StopCapture(); });
  EXPECT_EQ(Run(QuietSettings(), existing), kStopped);
  EXPECT_THAT(events.States(), ElementsAre(kCapturing, kIdle));
  // The old recording of 5000 bytes is now down to 28, so a start that succeeds does replace what
  // the failed ones had to leave alone.
  ExpectEmptyCapture(Read(existing), QuietSettings().bounds);
}

// Run passes a kind, so its copy takes part in the allocation count. That makes the tray icon's
// list the third allocation, reached with a skip of 2, and the screen buffers the fourth, reached
// with 3.
INSTANTIATE_TEST_SUITE_P(
    Faults, StartFaultTest,
    ::testing::Values(
        StartFault{"RegisterClass", vdesk::Fault::RegisterClass,
                   "Error Registring Window Class: ScreenshotWndClass", 0},
        StartFault{"CreateWindowEx", vdesk::Fault::CreateWindowEx, "CreateWindowEx Failed", 0},
        // The path's copy is the first allocation, the kind's the second,
        // the tray icon's list the third; the screen buffers come after.
        StartFault{"PathAllocation", vdesk::Fault::HeapAlloc,
                   "VCaptureWindow::CreateCaptureFile Not enough memory for the path", 0},
        StartFault{"TrayIconAllocation", vdesk::Fault::HeapAlloc,
                   "createSession Unable to create tray icon", 2},
        StartFault{"ScreenCapturerBuffers", vdesk::Fault::HeapAlloc,
                   "createSession Unable to create screen capturer", 3}),
    [](const ::testing::TestParamInfo<StartFault>& info) { return info.param.name; });

// ---- Long sessions ----

// Thousands of events and log lines inside one native call: the local
// frame of the call (16 references) must not overflow.
TEST_F(SessionTest, LongSessionDoesNotGrowLocalReferences) {
  const int cycles = 1500;
  for (int i = 0; i < cycles; i++) {
    // A cycle lasts 400 ms: paused for the first 200 and capturing for the next 200. All of it is
    // virtual time, so ten minutes of session need no real waiting.
    vdesk::At(kStart + 1000 + i * 400, [] { PauseCapture(); });
    vdesk::At(kStart + 1200 + i * 400, [] { ResumeCapture(); });
  }
  vdesk::At(kStart + 1000 + cycles * 400, [] { StopCapture(); });
  SettingsSpec plan;  // Smart mode, blinking tray icon
  EXPECT_EQ(Run(plan, FilePath()), kStopped);
  // Guards the test itself: a peak of zero would mean that the counting saw nothing, and the
  // absence of an overflow would then prove nothing.
  EXPECT_GT(LocalRefPeak(), 0) << "none of the session's local references were counted";
  // The first screenshot, 500 ms after the start, fires one more.
  EXPECT_EQ(events.Events().size(), static_cast<size_t>(2 * cycles + 3));
  // More than 7500 lines, at least five for each pause and resume. Next to a frame of 16
  // references, even one reference kept per line would overflow it early in the run.
  EXPECT_GT(log.Count(), static_cast<size_t>(5 * cycles));
  std::vector<CaptureEventRecord> all = events.Events();
  // 1000 ms before the first pause, then 200 ms of capturing in each of the 1500 cycles: 301000 in
  // all. The elapsed time counts the pauses too and comes to 1000 + 1500 * 400 = 601000, so
  // rounding or drift in a single cycle would show up here multiplied.
  EXPECT_EQ(all.back().captureTime, 1000 + cycles * 200);
  EXPECT_EQ(all.back().elapsedTime, 1000 + cycles * 400);
}

}  // namespace
}  // namespace capture::test
