// Every failure path of a recorded session, walked: the same scripted session
// (settings, start, screenshots and frames, cursors, a click and a drag, typed
// text, the wheel, pause, resume, stop) runs once for each call of the
// platform layer that can fail, with the nth of them failed, for every n in
// turn. Whatever fails, the session ends with a status, gives back every heap
// block, GDI object, hook, window, tray icon and thread it took, and leaves a
// file of whole tags, or none when it could not start. Under the host-asan
// preset the same walk also proves that no path touches freed or unowned
// memory, and LeakSanitizer sees the C++ allocations at exit.
#include <stdio.h>

#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "session_fixture.h"

namespace capture::test {
namespace {

const DWORD APP_THREAD = 7;
const RECT APP = {90, 90, 290, 250};
const RECT BUTTON = {120, 120, 170, 140};
const RECT EDIT = {120, 170, 240, 190};

struct WalkRange {
  const char* name;
  bool png;
  bool manual;  // hot keys and the tray icon instead of Smart mode and Java calls
  int first;
  int last;  // INT_MAX: to the end of the walk
  // The recorded rectangle: left, top, width, height; 300 rows of 160 pixels
  // are three strips of PNG.
  BoundsSpec bounds = {100, 100, 160, 120};
};

void PrintTo(const WalkRange& range, std::ostream* out) { *out << range.name; }

// What a session must give back; taken before it starts and after it ends.
struct LiveObjects {
  size_t heapBlocks = 0;
  vdesk::GdiCounts gdi;
  int keyboardHooks = 0;
  int mouseHooks = 0;
  int threads = 0;
  int attachments = 0;
  int comctl = 0;
  size_t trayIcons = 0;
  size_t libraryWindows = 0;

  static LiveObjects Now() {
    LiveObjects live;
    live.heapBlocks = vdesk::HeapBlockCount();
    live.gdi = vdesk::LiveGdiCounts();
    live.keyboardHooks = vdesk::LiveHookCount(WH_KEYBOARD_LL);
    live.mouseHooks = vdesk::LiveHookCount(WH_MOUSE_LL);
    live.threads = vdesk::RunningThreads();
    live.attachments = vdesk::LiveAttachCount();
    live.comctl = vdesk::LoadedComctlCount();
    live.trayIcons = vdesk::TrayIcons().size();
    for (const vdesk::WindowRecord& record : vdesk::CreatedWindows()) {
      live.libraryWindows += !record.destroyed;
    }
    return live;
  }
};

void ExpectSame(const LiveObjects& before, const LiveObjects& after) {
  EXPECT_EQ(before.heapBlocks, after.heapBlocks) << "heap blocks";
  EXPECT_EQ(before.gdi.dcs, after.gdi.dcs) << "device contexts";
  EXPECT_EQ(before.gdi.bitmaps, after.gdi.bitmaps) << "bitmaps";
  EXPECT_EQ(before.gdi.pens, after.gdi.pens) << "pens";
  EXPECT_EQ(before.gdi.brushes, after.gdi.brushes) << "brushes";
  EXPECT_EQ(before.gdi.regions, after.gdi.regions) << "regions";
  EXPECT_EQ(before.gdi.icons, after.gdi.icons) << "icons and cursors";
  EXPECT_EQ(before.keyboardHooks, after.keyboardHooks) << "keyboard hooks";
  EXPECT_EQ(before.mouseHooks, after.mouseHooks) << "mouse hooks";
  EXPECT_EQ(before.threads, after.threads) << "threads";
  EXPECT_EQ(before.attachments, after.attachments) << "attached input";
  EXPECT_EQ(before.comctl, after.comctl) << "comctl32 loads";
  EXPECT_EQ(before.trayIcons, after.trayIcons) << "tray icons";
  EXPECT_EQ(before.libraryWindows, after.libraryWindows) << "windows";
}

// A control call as an application makes it: tried again a little later
// while it is refused (a post can fail too), a few times at most.
void Keep(DWORD t, bool (*call)(), int tries = 10) {
  vdesk::At(t, [=] {
    if (!call() && tries > 1) Keep(vdesk::Now() + 100, call, tries - 1);
  });
}

class FailureWalkTest : public SessionTest, public ::testing::WithParamInterface<WalkRange> {
protected:
  struct Outcome {
    int status = -1;
    int calls = 0;
    vdesk::Fault failed = vdesk::Fault::Count;
    std::set<int32_t> tagTypes;  // of the file it left
    int pauses = 0;              // PAUSED events
  };

  // A fresh desktop with the session's script: an application form with an
  // edit control, each with its own cursor, and the user's input.
  void Script() {
    vdesk::Reset();
    vdesk::SetTimeMode(vdesk::TimeMode::Auto);
    vdesk::SetTime(kStart);
    vdesk::FillScreen({0, 0, 640, 480}, vdesk::Rgb(40, 60, 90));
    vdesk::FillScreen(APP, vdesk::Rgb(230, 230, 225));
    vdesk::FillScreen(BUTTON, vdesk::Rgb(70, 130, 200));
    vdesk::FillScreen(EDIT, vdesk::Rgb(255, 255, 255));
    std::vector<DWORD> hand(8 * 8, 0xFF2040C0);
    HWND app = vdesk::AddAppWindow(APP, "Form", APP_THREAD,
                                   vdesk::CreateColorCursor(8, 8, 2, 1, hand, true));
    vdesk::AppWindowSpec plan;
    plan.rect = EDIT;
    plan.parent = app;
    plan.cursor = vdesk::CreateMonochromeCursor({"###", ".#.", ".#.", ".#.", "###"}, 1, 2);
    HWND edit = vdesk::AddWindow(plan);
    vdesk::SetThreadFocus(APP_THREAD, edit);

    DWORD t = kStart + 600;
    // A click on the button, which lights up while it is held.
    vdesk::MouseDown(t, vdesk::Button::Left, 140, 130);
    vdesk::At(t + 5, [] { vdesk::FillScreen(BUTTON, vdesk::Rgb(120, 180, 250)); });
    vdesk::MouseUp(t + 50, vdesk::Button::Left, 140, 130);
    vdesk::At(t + 60, [] { vdesk::FillScreen(BUTTON, vdesk::Rgb(70, 130, 200)); });
    // A drag into the edit control: the cursor changes on the way.
    t += 400;
    vdesk::MouseDown(t, vdesk::Button::Left, 150, 150);
    for (LONG i = 1; i <= 3; i++) vdesk::MouseMove(t + 150 * i, 150 + 5 * i, 150 + 8 * i);
    vdesk::MouseUp(t + 500, vdesk::Button::Left, 165, 174);
    // Two letters typed at the caret, then Enter.
    t += 900;
    CaretAt(t - 10, APP_THREAD, edit, {124, 173, 125, 187});
    vdesk::KeyPress(t, 'H');
    vdesk::At(t + 5, [] { vdesk::FillScreen({124, 175, 130, 187}, vdesk::Rgb(20, 20, 20)); });
    CaretAt(t + 10, APP_THREAD, edit, {132, 173, 133, 187});
    vdesk::KeyPress(t + 100, 'I');
    vdesk::KeyPress(t + 300, VK_RETURN);
    // The wheel turned over the form, which scrolls.
    t += 800;
    for (DWORD i = 0; i < 2; i++) {
      vdesk::At(t + i * 80 - 2, [i] {
        vdesk::FillScreen({100, 200, 260, 220},
                          vdesk::Rgb(static_cast<BYTE>(210 - 30 * i), 220, 200));
      });
      vdesk::Wheel(t + i * 80, 180, 210, WHEEL_DELTA);
    }
    t += 800;
    if (GetParam().manual) {
      ScriptHotKeys(t);
      return;
    }
    // Paused, resumed, one more change on screen, stopped.
    Keep(t, PauseCapture);
    Keep(t + 400, ResumeCapture);
    vdesk::At(t + 700, [] { vdesk::FillScreen(BUTTON, vdesk::Rgb(200, 80, 40)); });
    Keep(t + 1500, StopCapture);
  }

  // Manual mode: the screenshot and frame hot keys, a pause by hot key and
  // one by a click on the tray icon (each resumed from Java), the stop hot key.
  static void ScriptHotKeys(DWORD t) {
    vdesk::KeyPress(t, VK_F7);
    vdesk::At(t + 100, [] { vdesk::FillScreen(BUTTON, vdesk::Rgb(200, 80, 40)); });
    vdesk::KeyPress(t + 200, VK_F8);
    HotKey(t + 400, 'P');
    Keep(t + 800, ResumeCapture);
    vdesk::At(t + 1000, [] { vdesk::ClickTrayIcon(captureWindow.load(), 1, WM_LBUTTONUP); });
    Keep(t + 1200, ResumeCapture);
    vdesk::KeyPress(t + 1400, VK_F7);
    HotKey(t + 1600, 'S');
    // Should the hot key be lost, Java stops the session.
    Keep(t + 2600, StopCapture);
  }

  static void HotKey(DWORD t, DWORD key) {
    vdesk::KeyDown(t, VK_CONTROL);
    vdesk::KeyDown(t + 10, VK_SHIFT);
    vdesk::KeyPress(t + 20, key);
    vdesk::KeyUp(t + 80, VK_SHIFT);
    vdesk::KeyUp(t + 90, VK_CONTROL);
  }

  SettingsSpec Settings() const {
    SettingsSpec plan;
    plan.mode = GetParam().manual ? 0 : 1;
    plan.bounds = GetParam().bounds;
    plan.compressDuringCapture = GetParam().png;
    plan.screenshotDelay = 300;
    plan.soundPlayedOnScreenCapture = true;
    plan.soundPlayedOnAnimationCapture = true;
    plan.soundPlayedOnKeyCapture = true;
    return plan;
  }

  // One session with the nth failable call failed (0: none), checked.
  Outcome Walk(int n) {
    Script();
    log.Clear();
    events.Clear();
    const std::string path = FilePath("walk.vcs");
    remove(path.c_str());
    const LiveObjects before = LiveObjects::Now();
    Outcome outcome;
    Env()->PushLocalFrame(16);
    vdesk::FailNthCall(n);
    outcome.status = Run(Settings(), path);
    outcome.calls = vdesk::CountedCalls();
    outcome.failed = vdesk::NthCallFault();
    vdesk::ClearFaults();
    Env()->PopLocalFrame(nullptr);

    SCOPED_TRACE(testing::Message()
                 << "call " << n << " failed: " << vdesk::FaultName(outcome.failed));
    EXPECT_FALSE(vdesk::LimitReached()) << "the session did not end by itself";
    EXPECT_TRUE(outcome.status == kStopped || outcome.status == kFailed) << outcome.status;
    ExpectSame(before, LiveObjects::Now());
    const std::vector<int> states = events.States();
    if (!states.empty()) {
      EXPECT_EQ(states.back(), kIdle);
    }
    for (int state : states) outcome.pauses += state == kPaused;
    // A failed session says why (the timing lines are logged as errors too).
    if (outcome.status == kFailed) {
      int reasons = 0;
      for (const LogLine& line : log.Lines()) {
        reasons += line.level == Level::Error && line.text.rfind("Time to write", 0) != 0;
      }
      EXPECT_GT(reasons, 0) << "a session failed without an error line";
    }
    if (FileExists(path)) {
      const vcs::CaptureFile file = Read(path);
      EXPECT_TRUE(file.ok) << file.error;
      for (const vcs::Tag& tag : file.tags) outcome.tagTypes.insert(tag.type);
      for (const vcs::Finding& e : vcs::Verify(file).errors) ADD_FAILURE() << e.text;
    } else {
      EXPECT_EQ(outcome.status, kFailed) << "a session that ran left no file";
    }
    // Nothing else is left beside it (no temporary or half-made file).
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      EXPECT_EQ(entry.path().string(), path) << "left in the folder";
    }
    return outcome;
  }
};

TEST_P(FailureWalkTest, EveryFailedCallEndsTheSessionCleanly) {
  const WalkRange& range = GetParam();
  // The first session of a process registers the window class and loads
  // what the process keeps; from the second on every session makes the same
  // calls in the same order.
  ASSERT_EQ(Walk(0).status, kStopped);
  const Outcome clean = Walk(0);
  ASSERT_EQ(clean.status, kStopped);
  ASSERT_GT(clean.calls, 0);
  // The script reaches every kind of record, so the walk passes through
  // every part of a session.
  const int32_t image = range.png ? vcs::TAG_PNG_IMAGE : vcs::TAG_RGB_IMAGE;
  if (range.manual) {
    EXPECT_EQ(clean.tagTypes,
              (std::set<int32_t>{vcs::TAG_END, image, vcs::TAG_SCREENSHOT, vcs::TAG_CURSOR,
                                 vcs::TAG_MOUSE_MOVE, vcs::TAG_ANI_FRAME}));
  } else {
    EXPECT_EQ(clean.tagTypes,
              (std::set<int32_t>{vcs::TAG_END, image, vcs::TAG_SCREENSHOT, vcs::TAG_CURSOR,
                                 vcs::TAG_MOUSE_UP, vcs::TAG_MOUSE_DOWN, vcs::TAG_MOUSE_MOVE,
                                 vcs::TAG_MOUSE_WHEEL, vcs::TAG_TEXT_ENTERED, vcs::TAG_ANI_FRAME}));
  }
  EXPECT_EQ(clean.pauses, range.manual ? 2 : 1);
  ASSERT_LE(range.first, clean.calls) << "the walk is shorter than this range";

  const int last = range.last < clean.calls ? range.last : clean.calls;
  // Per kind of call: how many were failed, and how many of those sessions
  // could not record to the end.
  std::map<std::string, std::pair<int, int>> walked;
  for (int n = range.first; n <= last && !HasFatalFailure(); n++) {
    const Outcome outcome = Walk(n);
    ASSERT_NE(outcome.failed, vdesk::Fault::Count)
        << "call " << n << " was never made: the sessions before changed what follows";
    std::pair<int, int>& kind = walked[vdesk::FaultName(outcome.failed)];
    kind.first++;
    kind.second += outcome.status == kFailed;
    if (HasFailure()) break;
  }
  printf("walked calls %d..%d of %d\n", range.first, last, clean.calls);
  for (const auto& kind : walked) {
    printf("  %-24s %4d failed, %4d sessions FAILED\n", kind.first.c_str(), kind.second.first,
           kind.second.second);
  }
  // Whatever failed before, the next session runs as the first did.
  const Outcome after = Walk(0);
  EXPECT_EQ(after.status, kStopped);
  EXPECT_EQ(after.calls, clean.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailureWalkTest,
    ::testing::Values(WalkRange{"Png", true, false, 1, INT_MAX},
                      WalkRange{"Rgb", false, false, 1, INT_MAX},
                      WalkRange{"ManualPng", true, true, 1, INT_MAX},
                      // The encoder's threads: their pool, the
                      // streams and buffers each thread owns, the
                      // threads themselves.
                      WalkRange{"PngStrips", true, false, 1, INT_MAX, {100, 60, 160, 300}}),
    [](const ::testing::TestParamInfo<WalkRange>& info) { return info.param.name; });

}  // namespace
}  // namespace capture::test
