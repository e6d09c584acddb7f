// Scripted keyboard and mouse input delivered through low-level hooks inside
// GetMessageA, with the key and pointer state that follows it.
#include "platform/vdesk.h"
#include "world_test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// One record for each run of a hook procedure. Keyboard fills the key fields and Mouse the point
// and mouseData; what does not apply stays zero.
struct HookCall {
  int hook;  // 1: the newest hook, 2: the older one
  WPARAM message;
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  POINT pt;
  DWORD mouseData;
  DWORD thread;
  bool keyDownInside;  // GetKeyState of the event's key inside the hook
  bool asyncDownInside;
  POINT cursorInside;
};

// Hook procedures are plain functions without a context argument, so their records and switches
// live at namespace scope and SetUp has to put them back for each test. Nothing locks them: a test
// that pumps on another thread must join it before reading.
std::vector<HookCall> calls;
DWORD swallowVk = 0;    // the newest keyboard hook swallows this key
UINT swallowMouse = 0;  // the newest mouse hook swallows this message
bool passOn = true;     // the newest hook calls CallNextHookEx
int watchedVk = 0;      // which key state the hooks read

// Takes what both kinds of hook have in common. The key state and pointer are read on entry,
// before the rest of the chain runs, which is how the tests can tell the state before an event
// from the state after it.
HookCall Record(int hook, WPARAM wParam) {
  HookCall c = {};
  c.hook = hook;
  c.message = wParam;
  c.thread = GetCurrentThreadId();
  c.keyDownInside = (GetKeyState(watchedVk) & 0x8000) != 0;
  c.asyncDownInside = (GetAsyncKeyState(watchedVk) & 0x8000) != 0;
  GetCursorPos(&c.cursorInside);
  return c;
}

// The shared body of both keyboard hooks; the number tells them apart. The return value decides
// the fate of the key: 1 swallows it, 0 ends the chain but lets the application have it, and
// otherwise the result of the next hook counts.
LRESULT CALLBACK Keyboard(int hook, int code, WPARAM wParam, LPARAM lParam) {
  const KBDLLHOOKSTRUCT* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  HookCall c = Record(hook, wParam);
  c.vkCode = k->vkCode;
  c.scanCode = k->scanCode;
  c.flags = k->flags;
  c.time = k->time;
  // Recorded before the event is passed on, so the newest hook's entry always stands ahead of the
  // older hook's for the same event.
  calls.push_back(c);
  if (hook == 1 && k->vkCode == swallowVk) return 1;
  if (hook == 1 && !passOn) return 0;
  // Windows ignores the hook handle in this call, so null will do.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Works like Keyboard, except that passOn has no effect here: the newest mouse hook either
// swallows the message or passes it on.
LRESULT CALLBACK Mouse(int hook, int code, WPARAM wParam, LPARAM lParam) {
  const MSLLHOOKSTRUCT* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
  HookCall c = Record(hook, wParam);
  c.pt = m->pt;
  c.mouseData = m->mouseData;
  c.flags = m->flags;
  c.time = m->time;
  calls.push_back(c);
  if (hook == 1 && wParam == swallowMouse) return 1;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A HOOKPROC has no room for the hook number, so four thin wrappers supply it.
LRESULT CALLBACK NewestKeyboard(int code, WPARAM w, LPARAM l) { return Keyboard(1, code, w, l); }
LRESULT CALLBACK OlderKeyboard(int code, WPARAM w, LPARAM l) { return Keyboard(2, code, w, l); }
LRESULT CALLBACK NewestMouse(int code, WPARAM w, LPARAM l) { return Mouse(1, code, w, l); }
LRESULT CALLBACK OlderMouse(int code, WPARAM w, LPARAM l) { return Mouse(2, code, w, l); }

// A test installs hooks, scripts input at virtual times counted from START, pumps with RunUntil
// and then looks at calls, the key state and the input log. The hooks run only while a loop is
// pumping, so nothing can be checked before RunUntil returns except that nothing has happened yet.
class Hooks : public ::testing::Test {
protected:
  void SetUp() override {
    world_test::StartAutoTime();
    vdesk::SetTime(START);
    calls.clear();
    swallowVk = 0;
    swallowMouse = 0;
    passOn = true;
    watchedVk = 0;
    // The window covers every point the mouse tests use, so clicks that are not swallowed are
    // delivered to it.
    app = vdesk::AddAppWindow(RECT{0, 0, 1920, 1040}, "Editor", APP_THREAD);
    vdesk::SetForeground(app);
  }

  void TearDown() override {
    EXPECT_FALSE(vdesk::LimitReached());
    // Nothing scripted may be left over, so each test has to quit later than its last event.
    EXPECT_EQ(0u, vdesk::Pending());
  }

  // The order of installation matters: the hook installed last is called first. older and newest
  // are shared with InstallMouse, so a test uses one of the two helpers.
  void InstallKeyboard() {
    older = SetWindowsHookExA(WH_KEYBOARD_LL, OlderKeyboard, vdesk::LibraryModule(), 0);
    newest = SetWindowsHookExA(WH_KEYBOARD_LL, NewestKeyboard, vdesk::LibraryModule(), 0);
    ASSERT_NE(nullptr, older);
    ASSERT_NE(nullptr, newest);
  }

  void InstallMouse() {
    older = SetWindowsHookExA(WH_MOUSE_LL, OlderMouse, vdesk::LibraryModule(), 0);
    newest = SetWindowsHookExA(WH_MOUSE_LL, NewestMouse, vdesk::LibraryModule(), 0);
    ASSERT_NE(nullptr, older);
    ASSERT_NE(nullptr, newest);
  }

  // Pumps until the scripted quit; hooks run inside these GetMessageA calls.
  void RunUntil(DWORD t) {
    // The quit is itself a scripted action, run by the same loop at time t. GetMessageA then
    // returns 0 and the loop ends.
    vdesk::At(t, [] { PostQuitMessage(0); });
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  }

  // Keeps the order of the calls, so an index in the result counts the events that this hook saw.
  std::vector<HookCall> CallsOf(int hook) {
    std::vector<HookCall> result;
    for (const HookCall& c : calls)
      if (c.hook == hook) result.push_back(c);
    return result;
  }

  static constexpr DWORD START = 1000;
  static constexpr DWORD APP_THREAD = 0x300;
  HWND app = nullptr;
  HHOOK older = nullptr;
  HHOOK newest = nullptr;
};

TEST_F(Hooks, KeysReachEveryHookInOrderInsideGetMessage) {
  InstallKeyboard();
  watchedVk = 'A';
  vdesk::KeyUp(START + 20, 'A');
  vdesk::KeyDown(START + 10, 'A');  // scheduled later, due earlier
  vdesk::KeyDown(START + 30, 'B');
  EXPECT_TRUE(calls.empty());  // nothing before the loop runs
  RunUntil(START + 100);
  // Three events, each seen by two hooks.
  ASSERT_EQ(6u, calls.size());
  // Newest hook first, then the one it passes on to, event by event.
  const int hooks[] = {1, 2, 1, 2, 1, 2};
  const WPARAM messages[] = {WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP, WM_KEYUP, WM_KEYDOWN, WM_KEYDOWN};
  const DWORD vks[] = {'A', 'A', 'A', 'A', 'B', 'B'};
  const DWORD times[] = {START + 10, START + 10, START + 20, START + 20, START + 30, START + 30};
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hooks[i], calls[i].hook);
    EXPECT_EQ(messages[i], calls[i].message);
    EXPECT_EQ(vks[i], calls[i].vkCode);
    EXPECT_EQ(times[i], calls[i].time);
    EXPECT_EQ(GetCurrentThreadId(), calls[i].thread);
  }
  EXPECT_EQ(0x1Eu, calls[0].scanCode);
  // Only the release bit is compared; other flags may be set.
  EXPECT_EQ(static_cast<DWORD>(LLKHF_UP), calls[2].flags & LLKHF_UP);
  // Inside the hook the state is still the one before the event.
  EXPECT_FALSE(calls[0].keyDownInside);
  EXPECT_FALSE(calls[0].asyncDownInside);
  // calls[2] is the release of 'A': the key still counts as down while the hook runs, just as it
  // still counted as up during its press.
  EXPECT_TRUE(calls[2].keyDownInside);
  EXPECT_TRUE(calls[2].asyncDownInside);
  // After the loop: 'A' released (toggled once), 'B' still held.
  EXPECT_EQ(0, GetKeyState('A') & 0x8000);
  // The low bit of GetKeyState flips with each press, so one press of 'A' leaves it at 1.
  EXPECT_EQ(1, GetKeyState('A') & 0x0001);
  EXPECT_NE(0, GetAsyncKeyState('B') & 0x8000);
}

TEST_F(Hooks, ASwallowedKeyReachesNeitherLaterHooksNorTheApplication) {
  InstallKeyboard();
  HWND edit = vdesk::AddChildWindow(app, RECT{10, 40, 500, 70});
  vdesk::SetThreadFocus(APP_THREAD, edit);
  swallowVk = VK_F9;
  // KeyPress scripts a press and a release, so the two keys make four events: VK_F9 down and up,
  // then 'C' down and up.
  vdesk::KeyPress(START + 10, VK_F9);
  vdesk::KeyPress(START + 100, 'C');
  RunUntil(START + 200);
  // The newest hook sees all four events, while the older one gets only the two for 'C'.
  EXPECT_EQ(4u, CallsOf(1).size());
  std::vector<HookCall> olderCalls = CallsOf(2);
  ASSERT_EQ(2u, olderCalls.size());
  EXPECT_EQ(static_cast<DWORD>('C'), olderCalls[0].vkCode);
  std::vector<vdesk::InputRecord> log = vdesk::InputLog();
  ASSERT_EQ(4u, log.size());
  EXPECT_TRUE(log[0].swallowed);
  EXPECT_TRUE(log[1].swallowed);
  // A swallowed event stays in the log but has no target window.
  EXPECT_EQ(nullptr, log[0].target);
  EXPECT_EQ(1, log[0].hookCalls);  // the older hook never saw it
  EXPECT_EQ(2, log[2].hookCalls);
  std::vector<vdesk::InputRecord> delivered = vdesk::DeliveredInput();
  ASSERT_EQ(2u, delivered.size());
  EXPECT_EQ(static_cast<DWORD>('C'), delivered[0].vkCode);
  EXPECT_EQ(edit, delivered[0].target);  // the focus window of the foreground thread
  // The swallowed key never changed the key state.
  EXPECT_EQ(0, GetKeyState(VK_F9) & 0x0001);
}

// The counterpart of swallowing: the newest hook returns 0 without calling the next one. The older
// hook misses the key, yet it is delivered and its state changes.
TEST_F(Hooks, AHookThatDoesNotCallNextEndsTheChainWithoutSwallowing) {
  InstallKeyboard();
  passOn = false;
  vdesk::KeyDown(START + 10, 'D');
  RunUntil(START + 50);
  EXPECT_EQ(1u, CallsOf(1).size());
  EXPECT_TRUE(CallsOf(2).empty());
  ASSERT_EQ(1u, vdesk::DeliveredInput().size());
  EXPECT_NE(0, GetAsyncKeyState('D') & 0x8000);
}

struct KeyStep {
  DWORD vk;
  bool up;
};

// One row of the table: the keys to script, what the newest hook must report for the last of them,
// and which generic modifiers must be down once all are processed.
struct ModifierCase {
  const char* name;
  std::vector<KeyStep> steps;
  // What the hooks saw for the last step.
  DWORD vkCode;
  WPARAM message;
  DWORD flags;  // LLKHF_EXTENDED | LLKHF_ALTDOWN | LLKHF_UP
  // Generic key state after all steps.
  bool shift, control, menu;
};

class Modifiers : public Hooks, public ::testing::WithParamInterface<ModifierCase> {};

// Steps are scripted 10 ms apart from START + 10 and the loop quits 10 ms after the last. With
// three steps they fall at 1010, 1020 and 1030, and the quit at 1040.
TEST_P(Modifiers, HookSeesSidedCodesAndGenericStateFollows) {
  const ModifierCase& c = GetParam();
  InstallKeyboard();
  DWORD t = START;
  for (const KeyStep& step : c.steps) {
    t += 10;
    if (step.up)
      vdesk::KeyUp(t, step.vk);
    else
      vdesk::KeyDown(t, step.vk);
  }
  RunUntil(t + 10);
  std::vector<HookCall> seen = CallsOf(1);
  // One record per step is what makes the last record belong to the last step.
  ASSERT_EQ(c.steps.size(), seen.size());
  const HookCall& last = seen.back();
  EXPECT_EQ(c.vkCode, last.vkCode);
  EXPECT_EQ(c.message, last.message);
  // The mask drops flags the table says nothing about.
  EXPECT_EQ(c.flags, last.flags & (LLKHF_EXTENDED | LLKHF_ALTDOWN | LLKHF_UP));
  // These read the state after the loop, when the last step has taken effect, unlike the record
  // above, which was made inside the hook.
  EXPECT_EQ(c.shift, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
  EXPECT_EQ(c.control, (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0);
  EXPECT_EQ(c.menu, (GetKeyState(VK_MENU) & 0x8000) != 0);
}

// The values after the steps are the key, message and flags of the last step, then shift, control
// and menu afterwards. A generic code arrives as the left key. The right control is extended but
// the right shift is not. Shift stays down until both sides are up: after left down, right down,
// left up it is still held. With Alt alone a letter comes as WM_SYSKEYDOWN; with Control held too
// it is WM_KEYDOWN, though LLKHF_ALTDOWN stays set. Releasing Alt sends WM_SYSKEYUP without
// LLKHF_ALTDOWN.
INSTANTIATE_TEST_SUITE_P(
    Table, Modifiers,
    ::testing::Values(
        ModifierCase{"generic_shift_is_left",
                     {{VK_SHIFT, false}},
                     VK_LSHIFT,
                     WM_KEYDOWN,
                     0,
                     true,
                     false,
                     false},
        ModifierCase{
            "right_shift", {{VK_RSHIFT, false}}, VK_RSHIFT, WM_KEYDOWN, 0, true, false, false},
        ModifierCase{"one_side_released_other_held",
                     {{VK_LSHIFT, false}, {VK_RSHIFT, false}, {VK_LSHIFT, true}},
                     VK_LSHIFT,
                     WM_KEYUP,
                     LLKHF_UP,
                     true,
                     false,
                     false},
        ModifierCase{"both_sides_released",
                     {{VK_LSHIFT, false}, {VK_RSHIFT, false}, {VK_LSHIFT, true}, {VK_RSHIFT, true}},
                     VK_RSHIFT,
                     WM_KEYUP,
                     LLKHF_UP,
                     false,
                     false,
                     false},
        ModifierCase{"right_control_is_extended",
                     {{VK_RCONTROL, false}},
                     VK_RCONTROL,
                     WM_KEYDOWN,
                     LLKHF_EXTENDED,
                     false,
                     true,
                     false},
        ModifierCase{"alt_is_a_system_key",
                     {{VK_MENU, false}},
                     VK_LMENU,
                     WM_SYSKEYDOWN,
                     LLKHF_ALTDOWN,
                     false,
                     false,
                     true},
        ModifierCase{"alt_letter",
                     {{VK_MENU, false}, {'F', false}},
                     'F',
                     WM_SYSKEYDOWN,
                     LLKHF_ALTDOWN,
                     false,
                     false,
                     true},
        ModifierCase{"alt_release",
                     {{VK_MENU, false}, {VK_MENU, true}},
                     VK_LMENU,
                     WM_SYSKEYUP,
                     LLKHF_UP,
                     false,
                     false,
                     false},
        ModifierCase{"ctrl_alt_letter",
                     {{VK_CONTROL, false}, {VK_MENU, false}, {'S', false}},
                     'S',
                     WM_KEYDOWN,
                     LLKHF_ALTDOWN,
                     false,
                     true,
                     true},
        ModifierCase{"ctrl_arrow",
                     {{VK_CONTROL, false}, {VK_LEFT, false}},
                     VK_LEFT,
                     WM_KEYDOWN,
                     LLKHF_EXTENDED,
                     false,
                     true,
                     false}),
    [](const ::testing::TestParamInfo<ModifierCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(Hooks, AutoRepeatIsRepeatedDownsAndTogglesOnce) {
  InstallKeyboard();
  // Five presses without a release between them, at START + 10, 43, 76, 109 and 142, stand for a
  // key held down. The hook sees each one, and with the release that makes six calls.
  for (DWORD i = 0; i < 5; ++i) vdesk::KeyDown(START + 10 + 33 * i, VK_CAPITAL);
  vdesk::KeyUp(START + 400, VK_CAPITAL);
  RunUntil(START + 500);
  EXPECT_EQ(6u, CallsOf(1).size());
  EXPECT_EQ(1, GetKeyState(VK_CAPITAL) & 0x0001);
  EXPECT_EQ(0, GetKeyState(VK_CAPITAL) & 0x8000);
}

struct ButtonCase {
  const char* name;
  vdesk::Button button;
  int vk;
  WPARAM down;
  WPARAM up;
  // Both X buttons send the same messages, so this word is what tells them apart; it is 0 for the
  // other three.
  WORD xButton;  // HIWORD of mouseData
};

class Buttons : public Hooks, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(Buttons, PressAndReleaseReachTheHookWithTheirState) {
  const ButtonCase& c = GetParam();
  InstallMouse();
  watchedVk = c.vk;
  vdesk::MouseDown(START + 10, c.button, 300, 200);
  std::vector<bool> between;
  // Runs between the press and the release, when the button must read as down. The lambda holds
  // references to locals, which is fine because RunUntil finishes before they go out of scope.
  vdesk::At(START + 20, [&] { between.push_back((GetAsyncKeyState(c.vk) & 0x8000) != 0); });
  vdesk::MouseUp(START + 30, c.button, 300, 200);
  RunUntil(START + 40);
  std::vector<HookCall> seen = CallsOf(1);
  // Exactly two records: the pointer is put at (300, 200) for the press without a separate move
  // reaching the hook.
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(c.down, seen[0].message);
  EXPECT_EQ(c.up, seen[1].message);
  for (const HookCall& call : seen) {
    EXPECT_EQ(300, call.pt.x);
    EXPECT_EQ(200, call.pt.y);
    EXPECT_EQ(c.xButton, HIWORD(call.mouseData));
    // A press happens where the pointer already is.
    EXPECT_EQ(300, call.cursorInside.x);
  }
  // As with keys, the hook runs before the state changes: still up during the press, still down
  // during the release.
  EXPECT_FALSE(seen[0].asyncDownInside);
  EXPECT_TRUE(seen[1].asyncDownInside);
  EXPECT_EQ(std::vector<bool>{true}, between);
  EXPECT_EQ(0, GetAsyncKeyState(c.vk) & 0x8000);
  ASSERT_EQ(2u, vdesk::DeliveredInput().size());
  EXPECT_EQ(app, vdesk::DeliveredInput()[0].target);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Buttons,
    ::testing::Values(
        ButtonCase{"left", vdesk::Button::Left, VK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP, 0},
        ButtonCase{"right", vdesk::Button::Right, VK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP, 0},
        ButtonCase{"middle", vdesk::Button::Middle, VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP, 0},
        ButtonCase{"x1", vdesk::Button::X1, VK_XBUTTON1, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON1},
        ButtonCase{"x2", vdesk::Button::X2, VK_XBUTTON2, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON2}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST_F(Hooks, AMoveIsSeenBeforeThePointerGoesThereAndASwallowedOneNeverGoes) {
  InstallMouse();
  vdesk::SetPointer(10, 10);
  vdesk::MouseMove(START + 10, 50, 60);
  vdesk::MouseMove(START + 20, 70, 80);
  swallowMouse = 0;
  std::vector<POINT> after;
  // Placed between the two moves: it notes where the first one took the pointer, then makes the
  // newest hook swallow the second.
  vdesk::At(START + 15, [&] {
    POINT p;
    GetCursorPos(&p);
    after.push_back(p);
    swallowMouse = WM_MOUSEMOVE;
  });
  RunUntil(START + 30);
  std::vector<HookCall> seen = CallsOf(1);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(50, seen[0].pt.x);
  // The message already carries the new position while GetCursorPos still gives the old one.
  EXPECT_EQ(10, seen[0].cursorInside.x);  // still the old position
  ASSERT_EQ(1u, after.size());
  EXPECT_EQ(50, after[0].x);
  EXPECT_EQ(60, after[0].y);
  POINT now;
  GetCursorPos(&now);
  EXPECT_EQ(50, now.x);  // the second move was swallowed
  EXPECT_EQ(60, now.y);
  // The older hook got the first move only, since the second ended at the newest hook.
  EXPECT_EQ(1u, CallsOf(2).size());
}

TEST_F(Hooks, WheelCarriesTheDeltaInTheHighWord) {
  InstallMouse();
  // Covers both directions, more than one notch and a part of a notch.
  const int deltas[] = {WHEEL_DELTA, -WHEEL_DELTA, -2 * WHEEL_DELTA, 30};
  DWORD t = START;
  for (int delta : deltas) vdesk::Wheel(t += 10, 400, 300, delta);
  // The last argument makes it a horizontal turn, checked separately as the fifth record.
  vdesk::Wheel(t += 10, 400, 300, WHEEL_DELTA, true);
  RunUntil(t + 10);
  std::vector<HookCall> seen = CallsOf(1);
  ASSERT_EQ(5u, seen.size());
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(static_cast<WPARAM>(WM_MOUSEWHEEL), seen[i].message);
    // The macro reads the high word as a signed short: -120 is stored as 0xFF88 and must come back
    // as -120.
    EXPECT_EQ(deltas[i], GET_WHEEL_DELTA_WPARAM(seen[i].mouseData));
    EXPECT_EQ(0u, seen[i].mouseData & 0xFFFF);
  }
  EXPECT_EQ(static_cast<WPARAM>(WM_MOUSEHWHEEL), seen[4].message);
}

// Low-level hooks get no WM_LBUTTONDBLCLK; a double click can only be recognized from the times of
// two ordinary presses.
TEST_F(Hooks, DoubleClickIsTwoPressesAsAHookSeesIt) {
  InstallMouse();
  vdesk::DoubleClick(START + 10, vdesk::Button::Left, 5, 5);
  RunUntil(START + 500);
  std::vector<HookCall> seen = CallsOf(1);
  ASSERT_EQ(4u, seen.size());
  const WPARAM expected[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(expected[i], seen[i].message);
    if (i > 0) {
      EXPECT_GT(seen[i].time, seen[i - 1].time);
    }
  }
  // All four events fit within 500 ms, the default double-click time of Windows.
  EXPECT_LT(seen[3].time - seen[0].time, 500u);
}

TEST_F(Hooks, ATestChosenMessageGoesThroughAsGiven) {
  InstallMouse();
  // The message and flags are handed to the hook unchanged, so a test can send what the other
  // helpers do not produce.
  vdesk::MouseEvent(START + 10, WM_NCLBUTTONDOWN, 100, 5, 0, LLMHF_INJECTED);
  RunUntil(START + 20);
  ASSERT_EQ(1u, CallsOf(1).size());
  EXPECT_EQ(static_cast<WPARAM>(WM_NCLBUTTONDOWN), CallsOf(1)[0].message);
  EXPECT_EQ(static_cast<DWORD>(LLMHF_INJECTED), CallsOf(1)[0].flags);
  // A press in the non-client area also counts as the left button going down.
  EXPECT_NE(0, GetAsyncKeyState(VK_LBUTTON) & 0x8000);
}

TEST_F(Hooks, UnhookedProceduresAreNoLongerCalled) {
  InstallKeyboard();
  vdesk::KeyDown(START + 10, 'A');
  // Unhooks from inside the running loop, after 'A' and before 'B', so the newest hook sees one
  // key and the older hook both.
  vdesk::At(START + 15, [this] { EXPECT_TRUE(UnhookWindowsHookEx(newest)); });
  vdesk::KeyDown(START + 20, 'B');
  RunUntil(START + 30);
  EXPECT_EQ(1u, CallsOf(1).size());
  EXPECT_EQ(2u, CallsOf(2).size());  // the older hook now heads the chain
  EXPECT_EQ(1, vdesk::LiveHookCount(WH_KEYBOARD_LL));
  SetLastError(0);
  // A handle can be unhooked once; the second attempt is refused with its own error code.
  EXPECT_FALSE(UnhookWindowsHookEx(newest));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE), GetLastError());
  std::vector<vdesk::HookRecord> records = vdesk::Hooks();
  // Records are kept in order of installation and survive the unhooking: index 0 is the older
  // hook, index 1 the newest.
  ASSERT_EQ(2u, records.size());
  EXPECT_FALSE(records[0].removed);
  EXPECT_TRUE(records[1].removed);
  EXPECT_EQ(vdesk::LibraryModule(), records[1].module);
}

TEST_F(Hooks, WithoutHooksInputStillReachesTheApplication) {
  vdesk::KeyPress(START + 10, 'Q');
  vdesk::Click(START + 20, vdesk::Button::Left, 30, 40);
  RunUntil(START + 100);
  std::vector<vdesk::InputRecord> delivered = vdesk::DeliveredInput();
  // The two inputs overlap: key down, button down, key up, button up. That is why the second
  // record is a mouse event.
  ASSERT_EQ(4u, delivered.size());
  EXPECT_EQ(0, delivered[0].hookCalls);
  EXPECT_TRUE(delivered[0].keyboard);
  EXPECT_FALSE(delivered[1].keyboard);  // the press comes before the key is released
  EXPECT_TRUE(delivered[2].keyboard);
  EXPECT_EQ(30, vdesk::Pointer().x);
}

// The procedures run on the thread that installed them, inside its own
// message loop, not on the thread that scripted the input.
TEST_F(Hooks, ProceduresRunOnTheInstallingThread) {
  DWORD hookThread = 0;
  // The hook, the scripted key and the loop all belong to this thread. The quit runs inside its
  // own loop as well, so it is this loop that ends.
  std::thread session([&] {
    hookThread = GetCurrentThreadId();
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, NewestKeyboard, vdesk::LibraryModule(), 0);
    ASSERT_NE(nullptr, hook);
    vdesk::KeyDown(START + 10, 'Z');
    RunUntil(START + 20);
    // The hook is taken out by the thread that installed it, before that thread ends.
    UnhookWindowsHookEx(hook);
  });
  // Only after the join may this thread read hookThread and calls, which the other thread wrote
  // without a lock.
  session.join();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(hookThread, calls[0].thread);
  EXPECT_NE(GetCurrentThreadId(), hookThread);
  EXPECT_EQ(hookThread, vdesk::Hooks()[0].threadId);
}

TEST_F(Hooks, SetWindowsHookExRefusesWhatWindowsRefuses) {
  struct Bad {
    const char* name;
    // Each row breaks one rule: a hook type that is not low-level, no procedure, or a thread of
    // its own, although low-level hooks can only be global.
    int idHook;
    HOOKPROC proc;
    DWORD thread;
  } cases[] = {
      {"not_low_level", 2, NewestKeyboard, 0},
      {"no_procedure", WH_KEYBOARD_LL, nullptr, 0},
      {"thread_hook", WH_MOUSE_LL, NewestMouse, GetCurrentThreadId()},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nullptr, SetWindowsHookExA(c.idHook, c.proc, vdesk::LibraryModule(), c.thread));
    EXPECT_NE(0u, GetLastError());
  }
  // One installation fails and the next succeeds with the same arguments.
  vdesk::FailNext(vdesk::Fault::SetWindowsHookEx);
  EXPECT_EQ(nullptr, SetWindowsHookExA(WH_MOUSE_LL, NewestMouse, vdesk::LibraryModule(), 0));
  EXPECT_NE(nullptr, SetWindowsHookExA(WH_MOUSE_LL, NewestMouse, vdesk::LibraryModule(), 0));
  // Only the successful call counts as a live hook; the refused ones leave nothing behind.
  EXPECT_EQ(1, vdesk::LiveHookCount(WH_MOUSE_LL));
}

// With no event in progress there is no next hook to call, so the result is 0 and the null lParam
// is never read by a procedure.
TEST_F(Hooks, CallNextHookExOutsideAChainPassesNothingOn) {
  EXPECT_EQ(0, CallNextHookEx(nullptr, HC_ACTION, WM_KEYDOWN, 0));
}

}  // namespace
