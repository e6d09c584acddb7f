// The low-level hooks during a session: hot keys turned into control
// messages and swallowed, every other key and all mouse input posted to the
// border window and passed on, points packed with their signs.
#include "session/VInputHooks.h"
#include "session/VSessionMessages.h"
#include "session/VSessionState.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Scripts keyboard and mouse input on virtual time, runs a whole session over it, and compares
// what was posted and what was swallowed with expected lists. Most tests go through RunWithInput,
// which queues the script and a final stop before Run and then reduces the post log to Post
// values; swallowing is read separately from the input log. The tables drive the parameterized
// tests, one case per session. The last group looks at the hooks themselves instead: which thread
// owned them, how many were installed, and that none outlives the session.
struct Post {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Post& o) const {
    return message == o.message && wParam == o.wParam && lParam == o.lParam;
  }
};
// GoogleTest finds this overload by argument-dependent lookup and uses it when a list does not
// match; without it a Post would be shown as raw bytes.
void PrintTo(const Post& p, std::ostream* out) {
  *out << std::hex << "{0x" << p.message << ", 0x" << p.wParam << ", 0x" << p.lParam << "}";
}

// x goes into the low word and y into the high word. The masks matter for negative values:
// Packed(-5, 20) is 0x0014FFFB, while an unmasked -5 would set every bit of y as well. The sum is
// a DWORD, so a 64-bit LPARAM has zeros in its upper half.
LPARAM Packed(int x, int y) {
  return static_cast<LPARAM>(((static_cast<DWORD>(y) & 0xFFFF) << 16) |
                             (static_cast<DWORD>(x) & 0xFFFF));
}

class HookTest : public SessionTest {
protected:
  static constexpr DWORD kInputAt = kStart + 100;
  // Scripts must be over by this time, since RunWithInput leaves out posts made from here on.
  static constexpr DWORD kStopAt = kStart + 2000;

  // Runs a session with the input scripted by `script`, stopped after it;
  // gives the private messages the hooks posted.
  std::vector<Post> RunWithInput(const SettingsSpec& plan, const std::function<void()>& script) {
    // Called before the session exists, so a script can only schedule events; they take place
    // during Run below.
    script();
    vdesk::At(kStopAt, [] { StopCapture(); });
    // EXPECT, not ASSERT: a fatal assertion needs a function returning void. A script that ends
    // the session itself may use this helper only if the status is still kStopped.
    EXPECT_EQ(Run(plan, FilePath()), kStopped);
    std::vector<Post> posts;
    for (const vdesk::PostRecord& post : vdesk::PostedMessages()) {
      // Keeps the effects of the closing StopCapture out of the result.
      if (post.time >= kStopAt) continue;
      // Relies on the numeric order of the private messages: one defined outside the range from
      // WM_CAPTURE_PAUSE to WM_CAPTURE_MOUSEWHEEL would be dropped here unnoticed.
      if (post.message < WM_CAPTURE_PAUSE || post.message > WM_CAPTURE_MOUSEWHEEL) continue;
      posts.push_back({post.message, post.wParam, post.lParam});
    }
    return posts;
  }

  // Keyboard records in log order, so that index i is the i-th scripted key event. Keys that
  // arrive while no hook is installed are in the log too, as not swallowed.
  static std::vector<vdesk::InputRecord> Keys() {
    std::vector<vdesk::InputRecord> keys;
    for (const vdesk::InputRecord& record : vdesk::InputLog()) {
      if (record.keyboard) keys.push_back(record);
    }
    return keys;
  }
};

struct KeyEvent {
  DWORD vk;
  bool up;
};

struct HotKeyCase {
  const char* name;
  std::vector<KeyEvent> keys;
  // Can be shorter than the keys: in LeftCtrlPPauses three key events give two posts, because the
  // last one comes after the hooks are gone.
  std::vector<Post> posts;
  std::vector<bool> swallowed;  // per key event
};

void PrintTo(const HotKeyCase& c, std::ostream* out) { *out << c.name; }

class HotKeyTest : public HookTest, public ::testing::WithParamInterface<HotKeyCase> {};

// Pause is Ctrl+P here; screenshot F7, animation frame F8.
TEST_P(HotKeyTest, PostsAndSwallows) {
  const HotKeyCase& c = GetParam();
  SettingsSpec plan = QuietSettings();
  // 0x50 is the virtual-key code of P, the same value as the 'P' in the cases.
  plan.pauseHotKey = {0x50, kCtrl};
  std::vector<Post> posts = RunWithInput(plan, [&] {
    for (size_t i = 0; i < c.keys.size(); i++) {
      // Events are 20 ms apart, so the third key of a case comes at kInputAt + 40, and the order
      // of the posts is the order of the table.
      DWORD t = kInputAt + static_cast<DWORD>(i) * 20;
      if (c.keys[i].up) {
        vdesk::KeyUp(t, c.keys[i].vk);
      } else {
        vdesk::KeyDown(t, c.keys[i].vk);
      }
    }
  });
  EXPECT_THAT(posts, ElementsAreArray(c.posts));
  std::vector<vdesk::InputRecord> keys = Keys();
  // Fatal, because the loop below indexes both vectors with the same i.
  ASSERT_EQ(keys.size(), c.swallowed.size());
  for (size_t i = 0; i < keys.size(); i++) {
    EXPECT_EQ(keys[i].swallowed, c.swallowed[i]) << "key event " << i;
  }
}

const UINT KD = WM_CAPTURE_KEYDOWN;
const UINT KU = WM_CAPTURE_KEYUP;
// A hot key's release is marked; it never stands in for an earlier frame.
const LPARAM HOT = KEYUP_OF_HOT_KEY;

// Modifiers have to match exactly: with pause on Ctrl+P, a plain P, Shift+P and Ctrl+Alt+P are all
// ordinary keys, while the left and the right Ctrl both count. Modifier presses are posted and
// passed on even when they lead up to a hot key. CtrlShiftSStops ends its session long before
// kStopAt, but with the same status, so RunWithInput still accepts it.
INSTANTIATE_TEST_SUITE_P(
    Keys, HotKeyTest,
    ::testing::Values(HotKeyCase{"ScreenshotPressSwallowedReleasePassed",
                                 {{VK_F7, false}, {VK_F7, true}},
                                 {{WM_CAPTURE_SCREENSHOT, 0, 0}, {KU, VK_F7, HOT}},
                                 {true, false}},
                      HotKeyCase{"AnimationFrame",
                                 {{VK_F8, false}, {VK_F8, true}},
                                 {{WM_CAPTURE_ANIFRAME, 0, 0}, {KU, VK_F8, HOT}},
                                 {true, false}},
                      HotKeyCase{"AutoRepeatPostsEveryPress",
                                 {{VK_F7, false}, {VK_F7, false}, {VK_F7, false}, {VK_F7, true}},
                                 {{WM_CAPTURE_SCREENSHOT, 0, 0},
                                  {WM_CAPTURE_SCREENSHOT, 0, 0},
                                  {WM_CAPTURE_SCREENSHOT, 0, 0},
                                  {KU, VK_F7, HOT}},
                                 {true, true, true, false}},
                      HotKeyCase{"OrdinaryKey",
                                 {{'A', false}, {'A', true}},
                                 {{KD, 'A', 0}, {KU, 'A', 0}},
                                 {false, false}},
                      HotKeyCase{"PAloneTypes",
                                 {{'P', false}, {'P', true}},
                                 {{KD, 'P', 0}, {KU, 'P', 0}},
                                 {false, false}},
                      HotKeyCase{"ShiftPTypes",
                                 {{VK_LSHIFT, false}, {'P', false}},
                                 {{KD, VK_LSHIFT, 0}, {KD, 'P', 0}},
                                 {false, false}},
                      HotKeyCase{"CtrlAltPTypes",
                                 {{VK_LCONTROL, false}, {VK_LMENU, false}, {'P', false}},
                                 {{KD, VK_LCONTROL, 0}, {KD, VK_LMENU, 0}, {KD, 'P', 0}},
                                 {false, false, false}},
                      // The pause removes the hooks: the release is no longer seen, and
                      // reaches the application.
                      HotKeyCase{"LeftCtrlPPauses",
                                 {{VK_LCONTROL, false}, {'P', false}, {'P', true}},
                                 {{KD, VK_LCONTROL, 0}, {WM_CAPTURE_PAUSE, 0, 0}},
                                 {false, true, false}},
                      HotKeyCase{"RightCtrlPPauses",
                                 {{VK_RCONTROL, false}, {'P', false}},
                                 {{KD, VK_RCONTROL, 0}, {WM_CAPTURE_PAUSE, 0, 0}},
                                 {false, true}},
                      HotKeyCase{
                          "CtrlShiftSStops",
                          {{VK_LCONTROL, false}, {VK_LSHIFT, false}, {'S', false}},
                          {{KD, VK_LCONTROL, 0}, {KD, VK_LSHIFT, 0}, {WM_CAPTURE_STOP, 0, 0}},
                          {false, false, true}}),
    [](const ::testing::TestParamInfo<HotKeyCase>& info) { return info.param.name; });

// Three actions share F7 and only the screenshot is taken. Had cancel won, the session would also
// have ended as kCancelled and failed the status check in RunWithInput.
TEST_F(HookTest, FirstMatchingHotKeyWins) {
  SettingsSpec plan = QuietSettings();
  plan.animationFrameHotKey = plan.screenshotHotKey;
  plan.cancelHotKey = plan.screenshotHotKey;
  std::vector<Post> posts = RunWithInput(plan, [] { vdesk::KeyPress(kInputAt, VK_F7); });
  EXPECT_THAT(posts, ElementsAre(Post{WM_CAPTURE_SCREENSHOT, 0, 0}, Post{KU, VK_F7, HOT}));
  // One screenshot, no animation frame, no cancel.
  std::vector<CaptureEventRecord> fired = events.Events();
  // Fatal, because the entries are indexed next. The middle event is the one that reports the
  // screenshot: still capturing, with a count of 1.
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[1].state, kCapturing);
  EXPECT_EQ(fired[1].screenCount, 1);
  EXPECT_EQ(fired[2].state, kIdle);
}

// A hot key of {0, 0} equals a key event with code 0 and no modifiers. A plain comparison would
// take a screenshot here; the key is expected to be posted as an ordinary press instead.
TEST_F(HookTest, CodeZeroNeverMatches) {
  SettingsSpec plan = QuietSettings();
  plan.screenshotHotKey = {0, 0};
  std::vector<Post> posts = RunWithInput(plan, [] { vdesk::KeyDown(kInputAt, 0); });
  EXPECT_THAT(posts, ElementsAre(Post{KD, 0, 0}));
}

// Does not use RunWithInput, which expects kStopped.
TEST_F(HookTest, CancelHotKeyEndsTheSessionCancelled) {
  vdesk::KeyDown(kInputAt, VK_LCONTROL);
  vdesk::KeyDown(kInputAt + 10, VK_LSHIFT);
  vdesk::KeyDown(kInputAt + 20, 'C');
  // Ends the session if the hot key is not recognized, so that the test fails on the status.
  vdesk::At(kStopAt, [] { StopCapture(); });
  EXPECT_EQ(Run(QuietSettings(), FilePath()), kCancelled);
  EXPECT_THAT(events.States(), ElementsAre(kCapturing, kIdle));
}

TEST_F(HookTest, HotKeysFollowSettingsReloadedOnResume) {
  jobject settings = NewTestSettings(QuietSettings());
  // The settings are changed from a scheduled callback in the middle of the session; a global
  // reference stays valid there whatever local frame is current.
  GlobalRef held(settings);
  SettingsSpec changed = QuietSettings();
  changed.stopHotKey = {VK_F9, 0};
  vdesk::At(kStart + 50, [] { PauseCapture(); });
  // The same Java object is changed between pause and resume, so the new stop key can only take
  // effect if resuming reads the settings again.
  vdesk::At(kStart + 60, [&] { ApplySettings(held.get(), changed); });
  vdesk::At(kStart + 70, [] { ResumeCapture(); });
  vdesk::KeyPress(kStart + 100, VK_F9);
  // Tells the two outcomes apart: if F9 were ignored, the session would run on to this call and
  // return kCancelled instead of kStopped.
  vdesk::At(kStopAt, [] { CancelCapture(); });
  EXPECT_EQ(RunWith(settings, NewJavaString(FilePath()), nullptr), kStopped);
}

// ---- Mouse ----

struct MouseCase {
  const char* name;
  // Gets the time of its first event and only schedules, like the script of RunWithInput.
  std::function<void(DWORD t)> script;
  std::vector<Post> posts;
};

void PrintTo(const MouseCase& c, std::ostream* out) { *out << c.name; }

class MouseHookTest : public HookTest, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseHookTest, PostsAndPassesOn) {
  const MouseCase& c = GetParam();
  SettingsSpec plan = QuietSettings();
  // Smart mode. In the Manual mode of QuietSettings there is no mouse hook, and every list would
  // be empty.
  plan.mode = 1;
  std::vector<Post> posts = RunWithInput(plan, [&] { c.script(kInputAt); });
  EXPECT_THAT(posts, ElementsAreArray(c.posts));
  // Goes over the whole log, so input that posts nothing, such as the extra button or the
  // horizontal wheel, must be passed on too.
  for (const vdesk::InputRecord& record : vdesk::InputLog()) {
    EXPECT_FALSE(record.swallowed) << "mouse message 0x" << std::hex << record.message;
  }
}

const UINT MD = WM_CAPTURE_MOUSEDOWN;
const UINT MU = WM_CAPTURE_MOUSEUP;
const UINT MM = WM_CAPTURE_MOUSEMOVE;

// wParam carries the original mouse message, so client and non-client presses stay distinct under
// one private message. The wheel puts its delta in the high word instead and no point in lParam:
// 120 gives 0x00780000, and -120, which is 0xFF88 in 16 bits, gives 0xFF880000. A double click
// arrives as two plain pairs, since a low-level hook gets no double-click message.
INSTANTIATE_TEST_SUITE_P(
    Mouse, MouseHookTest,
    ::testing::Values(
        MouseCase{"LeftClick",
                  [](DWORD t) { vdesk::Click(t, vdesk::Button::Left, 300, 200); },
                  {{MD, WM_LBUTTONDOWN, Packed(300, 200)}, {MU, WM_LBUTTONUP, Packed(300, 200)}}},
        MouseCase{"RightPress",
                  [](DWORD t) { vdesk::MouseDown(t, vdesk::Button::Right, 10, 20); },
                  {{MD, WM_RBUTTONDOWN, Packed(10, 20)}}},
        MouseCase{"MiddleClick",
                  [](DWORD t) { vdesk::Click(t, vdesk::Button::Middle, 10, 20); },
                  {{MD, WM_MBUTTONDOWN, Packed(10, 20)}, {MU, WM_MBUTTONUP, Packed(10, 20)}}},
        MouseCase{"DoubleClickIsTwoClicks",
                  [](DWORD t) { vdesk::DoubleClick(t, vdesk::Button::Left, 5, 6); },
                  {{MD, WM_LBUTTONDOWN, Packed(5, 6)},
                   {MU, WM_LBUTTONUP, Packed(5, 6)},
                   {MD, WM_LBUTTONDOWN, Packed(5, 6)},
                   {MU, WM_LBUTTONUP, Packed(5, 6)}}},
        MouseCase{"ExtraButtonPostsNothing",
                  [](DWORD t) { vdesk::Click(t, vdesk::Button::X1, 5, 6); },
                  {}},
        MouseCase{"NonClientPress",
                  [](DWORD t) {
                    // Each event has a different x, which shows that every post holds the point of
                    // its own event.
                    vdesk::MouseEvent(t, WM_NCLBUTTONDOWN, 40, 50);
                    vdesk::MouseEvent(t + 10, WM_NCLBUTTONUP, 41, 50);
                    vdesk::MouseEvent(t + 20, WM_NCMOUSEMOVE, 42, 50);
                  },
                  {{MD, WM_NCLBUTTONDOWN, Packed(40, 50)},
                   {MU, WM_NCLBUTTONUP, Packed(41, 50)},
                   {MM, WM_NCMOUSEMOVE, Packed(42, 50)}}},
        MouseCase{"MoveWithNegativeCoordinates",
                  [](DWORD t) { vdesk::MouseMove(t, -5, 20); },
                  {{MM, WM_MOUSEMOVE, Packed(-5, 20)}}},
        MouseCase{"WheelAwayFromTheUser",
                  [](DWORD t) { vdesk::Wheel(t, 300, 300, WHEEL_DELTA); },
                  {{WM_CAPTURE_MOUSEWHEEL, static_cast<WPARAM>(120u << 16), 0}}},
        MouseCase{"WheelTowardTheUser",
                  [](DWORD t) { vdesk::Wheel(t, 300, 300, -WHEEL_DELTA); },
                  {{WM_CAPTURE_MOUSEWHEEL, static_cast<WPARAM>(0xFF880000u), 0}}},
        MouseCase{"HorizontalWheelPostsNothing",
                  [](DWORD t) { vdesk::Wheel(t, 300, 300, WHEEL_DELTA, true); },
                  {}}),
    [](const ::testing::TestParamInfo<MouseCase>& info) { return info.param.name; });

TEST_F(HookTest, PackedPointArrivesSignExtended) {
  vdesk::SetMonitors({{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}});
  SettingsSpec plan = QuietSettings();
  plan.mode = 1;
  plan.bounds = {-400, 0, 300, 200};
  int32_t x = 0, y = 0;
  bool down = false;
  vdesk::MouseDown(kInputAt, vdesk::Button::Left, -300, 20);
  vdesk::At(kInputAt + 10, [&] {
    down = VSessionState::current.controller.drag.buttonDown;
    x = VSessionState::current.controller.drag.lastX;
    y = VSessionState::current.controller.drag.lastY;
  });
  RunWithInput(plan, [] {});
  EXPECT_TRUE(down);
  EXPECT_EQ(x, -300);
  EXPECT_EQ(y, 20);
}

TEST_F(HookTest, ManualModeHasNoMouseInput) {
  std::vector<Post> posts = RunWithInput(QuietSettings(), [] {
    vdesk::Click(kInputAt, vdesk::Button::Left, 300, 200);
    vdesk::Wheel(kInputAt + 100, 300, 200, WHEEL_DELTA);
  });
  EXPECT_THAT(posts, IsEmpty());
}

// The session is never resumed: it is stopped while paused and must still return kStopped. The one
// post is that of PauseCapture itself; F7, otherwise swallowed, reaches the application.
TEST_F(HookTest, NothingIsSeenWhilePaused) {
  SettingsSpec plan = QuietSettings();
  plan.mode = 1;
  std::vector<Post> posts = RunWithInput(plan, [] {
    vdesk::At(kInputAt - 50, [] { PauseCapture(); });
    vdesk::KeyPress(kInputAt, VK_F7);
    vdesk::Click(kInputAt + 100, vdesk::Button::Left, 300, 200);
  });
  EXPECT_THAT(posts, ElementsAre(Post{WM_CAPTURE_PAUSE, 0, 0}));
  for (const vdesk::InputRecord& record : vdesk::InputLog()) EXPECT_FALSE(record.swallowed);
}

// ---- the hook thread ----

constexpr DWORD kScriptAt = SessionTest::kStart + 100;

struct HookThreadCase {
  const char* name;
  std::function<void()> script;  // before the session
  int status;
  size_t hooks;  // installed over the session, removed ones included
};

void PrintTo(const HookThreadCase& c, std::ostream* out) { *out << c.name; }

class HookThreadTest : public HookTest, public ::testing::WithParamInterface<HookThreadCase> {};

// The hooks live on one thread that is not the session's, installed and
// removed there at every start, pause and resume, and the thread is gone when
// the session returns, however it ended.
TEST_P(HookThreadTest, HooksLiveOnAThreadOfTheirOwnThatEndsWithTheSession) {
  const HookThreadCase& c = GetParam();
  SettingsSpec plan = QuietSettings();
  plan.mode = 1;
  c.script();
  vdesk::At(kStopAt, [] { StopCapture(); });
  EXPECT_EQ(Run(plan, FilePath()), c.status);

  EXPECT_EQ(vdesk::RunningThreads(), 0);
  std::vector<vdesk::HookRecord> hooks = vdesk::Hooks();
  ASSERT_EQ(hooks.size(), c.hooks);
  for (const vdesk::HookRecord& hook : hooks) {
    EXPECT_EQ(hook.threadId, hooks[0].threadId);
    EXPECT_NE(hook.threadId, GetCurrentThreadId());
    EXPECT_TRUE(hook.removed);
  }
  EXPECT_EQ(VSessionState::current.controller.keyboardHook, nullptr);
  EXPECT_EQ(VSessionState::current.controller.mouseHook, nullptr);
}

// Smart mode installs a keyboard and a mouse hook each time: 2 for a start, 4 once a resume has
// installed them again. A refused keyboard hook leaves just the mouse hook, and the session goes
// on to its normal stop.
INSTANTIATE_TEST_SUITE_P(
    Paths, HookThreadTest,
    ::testing::Values(
        HookThreadCase{"Stopped", [] {}, kStopped, 2},
        HookThreadCase{"PausedAndResumed",
                       [] {
                         vdesk::At(kScriptAt, [] { PauseCapture(); });
                         vdesk::At(kScriptAt + 100, [] { ResumeCapture(); });
                       },
                       kStopped, 4},
        HookThreadCase{"CancelHotKey",
                       [] {
                         // The generic Ctrl and Shift codes are used here, not the left or right
                         // ones, and they have to satisfy the hot key as well.
                         vdesk::KeyDown(kScriptAt, VK_CONTROL);
                         vdesk::KeyDown(kScriptAt + 10, VK_SHIFT);
                         vdesk::KeyPress(kScriptAt + 20, 'C');
                       },
                       kCancelled, 2},
        HookThreadCase{"KeyboardHookRefused",
                       [] { vdesk::FailNext(vdesk::Fault::SetWindowsHookEx); }, kStopped, 1},
        HookThreadCase{"DestroyedFromOutside",
                       [] { vdesk::At(kScriptAt, [] { DestroyWindow(captureWindow); }); }, kStopped,
                       2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace capture::test
