// The controller's own decisions on mouse input: which presses count, the
// drag state, the drag throttle by frame rate and by queue delay, and the
// screenshot timer a release arms.
#include "session/VBorderWindow.h"
#include "session/VSessionMessages.h"
#include "session/VSessionState.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct DragState {
  bool buttonDown;
  bool dragging;
  int32_t lastX;
  int32_t lastY;
  bool operator==(const DragState& o) const {
    return buttonDown == o.buttonDown && dragging == o.dragging && lastX == o.lastX &&
           lastY == o.lastY;
  }
};
void PrintTo(const DragState& s, std::ostream* out) {
  *out << "{down " << s.buttonDown << ", drag " << s.dragging << ", " << s.lastX << "," << s.lastY
       << "}";
}

DragState Now() {
  return {VSessionState::current.controller.drag.buttonDown,
          VSessionState::current.controller.drag.dragging,
          VSessionState::current.controller.drag.lastX,
          VSessionState::current.controller.drag.lastY};
}

// Smart mode over the default capture rectangle (100, 100, 800, 600), with
// the first screenshot timer out of the way.
class ControllerTest : public SessionTest {
protected:
  static constexpr DWORD kInputAt = kStart + 1000;

  SettingsSpec Smart() {
    SettingsSpec plan = QuietSettings();
    plan.mode = 1;
    return plan;
  }

  // Records the drag state right after each of the given times.
  void Watch(const std::vector<DWORD>& times) {
    for (DWORD t : times) vdesk::At(t + 1, [this] { states.push_back(Now()); });
  }

  void RunUntil(const SettingsSpec& plan, DWORD stopAt) {
    vdesk::At(stopAt, [] { StopCapture(); });
    ASSERT_EQ(Run(plan, FilePath()), kStopped);
  }

  std::vector<DragState> states;
};

TEST_F(ControllerTest, PressInsideStartsAPressOutsideIsIgnored) {
  vdesk::MouseDown(kInputAt, vdesk::Button::Left, 50, 50);
  vdesk::MouseMove(kInputAt + 100, 300, 300);
  vdesk::MouseUp(kInputAt + 200, vdesk::Button::Left, 300, 300);
  vdesk::MouseDown(kInputAt + 300, vdesk::Button::Left, 100, 100);
  // The right and bottom edges are outside.
  vdesk::MouseDown(kInputAt + 400, vdesk::Button::Left, 900, 300);
  Watch({kInputAt, kInputAt + 100, kInputAt + 200, kInputAt + 300, kInputAt + 400});
  vdesk::At(kInputAt + 200 + 2, [] {
    EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_SCREENSHOT))
        << "a release without a press inside takes no screenshot";
  });
  RunUntil(Smart(), kInputAt + 1000);
  EXPECT_THAT(
      states,
      ElementsAre(DragState{false, false, -1000, -1000}, DragState{false, false, -1000, -1000},
                  DragState{false, false, -1000, -1000}, DragState{true, false, 100, 100},
                  DragState{true, false, 100, 100}));
}

TEST_F(ControllerTest, ReleaseArmsTheScreenshotDelayEvenOutside) {
  SettingsSpec plan = Smart();
  plan.screenshotDelay = 2000;
  vdesk::MouseDown(kInputAt, vdesk::Button::Left, 300, 300);
  vdesk::MouseUp(kInputAt + 50, vdesk::Button::Left, 1500, 900);
  vdesk::At(kInputAt + 60, [] {
    vdesk::TimerRecord timer;
    ASSERT_TRUE(vdesk::HasTimer(captureWindow.load(), TIMER_SCREENSHOT, &timer));
    EXPECT_EQ(timer.elapse, 2000u);
    EXPECT_EQ(timer.nextDue, kInputAt + 50 + 2000);
    EXPECT_FALSE(VSessionState::current.controller.drag.buttonDown);
  });
  // A second click pushes the screenshot back to its own release.
  vdesk::Click(kInputAt + 1000, vdesk::Button::Left, 300, 300, 30);
  vdesk::At(kInputAt + 1040, [] {
    vdesk::TimerRecord timer;
    ASSERT_TRUE(vdesk::HasTimer(captureWindow.load(), TIMER_SCREENSHOT, &timer));
    EXPECT_EQ(timer.nextDue, kInputAt + 1030 + 2000);
  });
  vdesk::At(kInputAt + 1030 + 2000 + 1, [] {
    EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_SCREENSHOT)) << "one shot";
  });
  RunUntil(plan, kInputAt + 5000);
}

TEST_F(ControllerTest, FirstScreenshotTimerIsOneShot) {
  vdesk::At(kStart + 501,
            [] { EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_SCREENSHOT)); });
  RunUntil(Smart(), kStart + 2000);
}

// Frame rate 10: a drag point needs 100 ms since the last one and a move of
// more than 3 pixels on one axis; the first move always counts.
TEST_F(ControllerTest, DragThrottle) {
  const DWORD t = kInputAt;
  vdesk::MouseDown(t, vdesk::Button::Left, 200, 200);
  vdesk::MouseMove(t + 10, 201, 200);   // first move: dragging starts
  vdesk::MouseMove(t + 150, 203, 200);  // 2 px: too small
  vdesk::MouseMove(t + 160, 206, 200);  // 5 px but 150 ms after the first: counts
  vdesk::MouseMove(t + 200, 230, 200);  // 40 ms later: too soon
  vdesk::MouseMove(t + 270, 230, 240);  // 110 ms later: counts
  vdesk::MouseMove(t + 400, 230, 240);  // same point
  vdesk::MouseMove(t + 500, 950, 240);  // outside
  vdesk::MouseUp(t + 600, vdesk::Button::Left, 950, 240);
  Watch({t + 10, t + 150, t + 160, t + 200, t + 270, t + 500, t + 600});
  RunUntil(Smart(), t + 1000);
  EXPECT_THAT(states, ElementsAre(DragState{true, true, 201, 200}, DragState{true, true, 201, 200},
                                  DragState{true, true, 206, 200}, DragState{true, true, 206, 200},
                                  DragState{true, true, 230, 240}, DragState{true, true, 230, 240},
                                  DragState{false, false, 230, 240}));
}

// A move that waited in the queue half a frame interval or longer no longer
// matches the screen.
TEST_F(ControllerTest, StaleMoveIsDropped) {
  const DWORD t = kInputAt;
  vdesk::MouseDown(t, vdesk::Button::Left, 200, 200);
  vdesk::MouseMove(t + 10, 201, 200);
  vdesk::At(t + 300, [] {
    HWND window = captureWindow.load();
    PostMessageA(window, WM_CAPTURE_MOUSEMOVE, WM_MOUSEMOVE, MAKELPARAM(260, 200));
    vdesk::Advance(50);  // the session thread was busy for 50 ms
  });
  vdesk::At(t + 400, [] {
    HWND window = captureWindow.load();
    PostMessageA(window, WM_CAPTURE_MOUSEMOVE, WM_MOUSEMOVE, MAKELPARAM(270, 200));
    vdesk::Advance(49);
  });
  Watch({t + 360, t + 460});
  RunUntil(Smart(), t + 1000);
  EXPECT_THAT(states,
              ElementsAre(DragState{true, true, 201, 200}, DragState{true, true, 270, 200}));
}

struct RateCase {
  const char* name;
  int frameRate;
  bool logged;
  int32_t lastX;  // after moves at +10 (first), +500, +1100
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class FrameRateTest : public ControllerTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FrameRateTest, Interval) {
  const RateCase& c = GetParam();
  SettingsSpec plan = Smart();
  plan.frameRate = c.frameRate;
  const DWORD t = kInputAt;
  vdesk::MouseDown(t, vdesk::Button::Left, 200, 200);
  vdesk::MouseMove(t + 10, 210, 200);
  vdesk::MouseMove(t + 500, 220, 200);
  vdesk::MouseMove(t + 1100, 230, 200);
  vdesk::MouseMove(t + 1200, 240, 200);
  Watch({t + 1100});
  RunUntil(plan, t + 2000);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].lastX, c.lastX);
  int lines = 0;
  for (const std::string& text : log.Texts())
    lines += text.find("Invalid frame rate") != std::string::npos;
  EXPECT_EQ(lines, c.logged ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FrameRateTest,
    ::testing::Values(RateCase{"Ten", 10, false, 230}, RateCase{"One", 1, false, 230},
                      // Treated as one frame a second, said once.
                      RateCase{"Zero", 0, true, 230}, RateCase{"Negative", -5, true, 230},
                      // The interval is 0: every move after the first is stale.
                      RateCase{"AboveThousand", 1001, false, 210}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

TEST_F(ControllerTest, StartAndResumeResetTheDragState) {
  vdesk::MouseDown(kInputAt, vdesk::Button::Left, 200, 200);
  vdesk::MouseMove(kInputAt + 10, 210, 200);
  vdesk::At(kInputAt + 100, [] { PauseCapture(); });
  vdesk::At(kInputAt + 101, [this] { states.push_back(Now()); });
  vdesk::At(kInputAt + 200, [] { ResumeCapture(); });
  vdesk::At(kInputAt + 201, [this] {
    states.push_back(Now());
    EXPECT_EQ(VSessionState::current.controller.drag.lastMoveTick, 0u);
  });
  RunUntil(Smart(), kInputAt + 500);
  // A pause keeps it; a resume resets it.
  EXPECT_THAT(states,
              ElementsAre(DragState{true, true, 210, 200}, DragState{false, false, -1000, -1000}));
}

TEST_F(ControllerTest, OtherTimersAndMessagesAreIgnoredOrDefault) {
  vdesk::At(kStart + 10, [] {
    HWND window = captureWindow.load();
    EXPECT_EQ(CaptureWindowProc(window, WM_TIMER, 77, 0), 0);
    EXPECT_EQ(CaptureWindowProc(window, WM_CAPTURE_MOUSEMOVE + 1, 0, 0),
              DefWindowProcA(window, WM_CAPTURE_MOUSEMOVE + 1, 0, 0));
    StopCapture();
  });
  ASSERT_EQ(Run(Smart(), FilePath()), kStopped);
  EXPECT_THAT(events.States(), ElementsAre(kCapturing, kIdle));
}

}  // namespace
}  // namespace capture::test

namespace capture::test {
namespace {

// What the controller asks of the screen capturer, read back from the file:
// T<kind> for an animation frame, S for a screenshot.
std::string Sequence(const vcs::CaptureFile& file) {
  std::string sequence;
  for (const vcs::Tag& tag : file.tags) {
    if (tag.type == vcs::TAG_ANI_FRAME) sequence += "F" + std::to_string(tag.kind) + " ";
    if (tag.type == vcs::TAG_SCREENSHOT) sequence += "S ";
  }
  return sequence;
}

class CaptureSequenceTest : public ControllerTest {
protected:
  std::string RunAndRead(const SettingsSpec& plan, DWORD stopAt) {
    std::string path = FilePath("sequence.vcs");
    vdesk::At(stopAt, [] { StopCapture(); });
    EXPECT_EQ(Run(plan, path), kStopped);
    vcs::CaptureFile file = Read(path);
    EXPECT_TRUE(file.ok) << file.error;
    vcs::Report report = vcs::Verify(file);
    for (const vcs::Finding& error : report.errors) ADD_FAILURE() << error.text;
    return Sequence(file);
  }

  SettingsSpec SmartWithDelay(int delay) {
    SettingsSpec plan = Smart();
    plan.screenshotDelay = delay;
    return plan;
  }
};

TEST_F(CaptureSequenceTest, FirstScreenshotHalfASecondAfterTheStart) {
  EXPECT_EQ(RunAndRead(Smart(), kStart + 700), "S ");
  EXPECT_THAT(events.Events(), ElementsAre(CaptureEventRecord{kCapturing, 0, 0, 0, true},
                                           CaptureEventRecord{kCapturing, 1, 500, 500, true},
                                           CaptureEventRecord{kIdle, 1, 700, 700, true}));
}

// Frame kinds: 0 other, 2 mouse down, 3 mouse over, 4 mouse move.
TEST_F(CaptureSequenceTest, ClickTakesOverAndDownFramesThenTheScreenshot) {
  vdesk::Click(kInputAt, vdesk::Button::Left, 300, 300, 50);
  EXPECT_EQ(RunAndRead(SmartWithDelay(0), kInputAt + 500), "S F3 F2 S ");
}

TEST_F(CaptureSequenceTest, SecondClickTakesTheWaitingScreenshotAtItsPress) {
  vdesk::Click(kInputAt, vdesk::Button::Left, 300, 300, 50);
  vdesk::Click(kInputAt + 1000, vdesk::Button::Left, 320, 300, 50);
  // Delay 2000: the first click's screenshot is still waiting at the second
  // press; the second release re-arms the timer.
  EXPECT_EQ(RunAndRead(SmartWithDelay(2000), kInputAt + 1050 + 1999), "S F3 F2 S F3 F2 ");
}

TEST_F(CaptureSequenceTest, DelayedScreenshotComesAfterTheLastRelease) {
  vdesk::Click(kInputAt, vdesk::Button::Left, 300, 300, 50);
  vdesk::Click(kInputAt + 1000, vdesk::Button::Left, 320, 300, 50);
  EXPECT_EQ(RunAndRead(SmartWithDelay(2000), kInputAt + 1050 + 2001), "S F3 F2 S F3 F2 S ");
}

TEST_F(CaptureSequenceTest, DragTakesMoveFramesPerInterval) {
  const DWORD t = kInputAt;
  vdesk::MouseDown(t, vdesk::Button::Left, 200, 200);
  for (int step = 1; step <= 10; step++) vdesk::MouseMove(t + step * 40, 200 + step * 10, 200);
  vdesk::MouseUp(t + 450, vdesk::Button::Left, 300, 200);
  // First move at +40; then moves at +160, +280, +400 are 100 ms apart.
  EXPECT_EQ(RunAndRead(SmartWithDelay(0), t + 1000), "S F3 F2 F4 F4 F4 F4 S ");
}

TEST_F(CaptureSequenceTest, PressOutsideRecordsNothing) {
  vdesk::MouseDown(kInputAt, vdesk::Button::Left, 50, 50);
  vdesk::MouseMove(kInputAt + 50, 300, 300);
  vdesk::MouseUp(kInputAt + 100, vdesk::Button::Left, 300, 300);
  EXPECT_EQ(RunAndRead(SmartWithDelay(0), kInputAt + 500), "S ");
}

TEST_F(CaptureSequenceTest, HotKeys) {
  vdesk::KeyPress(kInputAt, VK_F7);
  vdesk::KeyPress(kInputAt + 100, VK_F8);
  vdesk::At(kInputAt + 200, [] { PauseCapture(); });
  // Queued while paused: only Java resumes, and the hooks are gone.
  vdesk::At(kInputAt + 300, [] {
    PostMessageA(captureWindow.load(), WM_CAPTURE_SCREENSHOT, 0, 0);
    PostMessageA(captureWindow.load(), WM_CAPTURE_ANIFRAME, 0, 0);
  });
  // A hot key's press is swallowed but its release reaches the text-entry
  // capturer like any key's (a key-click frame: the desktop has the focus
  // over the capture rectangle). Neither hot key records while paused.
  EXPECT_EQ(RunAndRead(Smart(), kInputAt + 500), "S S F5 F0 F5 ");
}

TEST_F(CaptureSequenceTest, ToolTipFollowsTheScreenshotCount) {
  TestBundle bundle({{"capture.VCaptureManager.slideToolTip", "%d slide"},
                     {"capture.VCaptureManager.slidesToolTip", "%d slides"}});
  vdesk::KeyPress(kInputAt, VK_F7);
  vdesk::KeyPress(kInputAt + 100, VK_F7);
  RunAndRead(Smart(), kInputAt + 500);
  std::vector<std::string> tips;
  for (const vdesk::TrayCall& call : vdesk::TrayLog()) {
    if (call.message == NIM_MODIFY && (call.flags & NIF_TIP)) tips.push_back(call.tip);
  }
  EXPECT_THAT(tips, ElementsAre("1 slide", "2 slides", "3 slides"));
}

TEST_F(CaptureSequenceTest, SoundFlagsReachTheScreenCapturer) {
  SettingsSpec plan = Smart();
  plan.soundPlayedOnScreenCapture = true;
  vdesk::KeyPress(kInputAt, VK_F8);
  RunAndRead(plan, kInputAt + 500);
  std::vector<vdesk::SoundRecord> sounds = vdesk::SoundLog();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].resourceId, 106);
}

}  // namespace
}  // namespace capture::test
