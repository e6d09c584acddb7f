// A session thread behind its input: every screen copy takes virtual time,
// and the hook thread keeps posting meanwhile. What is recorded still
// follows the user: the last key before a hot key keeps its frame, nothing
// is recorded from the moment a pause is decided until the resume, and a
// screenshot due after a click comes on time while keys keep arriving.
#include <algorithm>

#include "capture_files.h"
#include "recording/VScreenCapturer.h"
#include "recording/VWheelCapturer.h"
#include "session/VSessionMessages.h"
#include "session/VSessionState.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;

const DWORD APP_THREAD = 7;
// The application under the capture rectangle (100, 100, 800, 600), with
// the focus in an edit control inside it.
const RECT APP_RECT = {50, 50, 1000, 800};
const RECT EDIT_RECT = {140, 115, 290, 145};
// What one screen copy costs, longer than the gap between two keys.
const DWORD COPY_COST = 300;
const int SCREENSHOT_DELAY = 500;

// Frames as "F<kind>", screenshots "S", text entries "T", wheel gestures "W".
std::string Sequence(const vcs::CaptureFile& file) {
  return TagSequence(file, {{vcs::TAG_ANI_FRAME, "F"},
                            {vcs::TAG_SCREENSHOT, "S"},
                            {vcs::TAG_TEXT_ENTERED, "T"},
                            {vcs::TAG_MOUSE_WHEEL, "W"}});
}

class BehindInputTest : public SessionTest {
protected:
  // Past the first screenshot (+500, done at +800).
  static constexpr DWORD kInputAt = kStart + 1000;

  void SetUp() override {
    SessionTest::SetUp();
    edit = AddFocusedChild(APP_THREAD, APP_RECT, "Editor", EDIT_RECT);
    CaretAt(kStart, APP_THREAD, edit, {150, 120, 151, 136});
    vdesk::SetScreenCopyCost(COPY_COST);
  }

  void TearDown() override {
    vdesk::SetScreenCopyCost(0);
    SessionTest::TearDown();
  }

  // Smart mode, raw images (no encoder between the copy and the file), a
  // stop chord of Ctrl+S, a pause chord of Ctrl+P.
  static SettingsSpec Plan() {
    SettingsSpec plan = QuietSettings();
    plan.mode = 1;
    plan.compressDuringCapture = false;
    plan.screenshotDelay = SCREENSHOT_DELAY;
    plan.stopHotKey = {'S', kCtrl};
    plan.pauseHotKey = {'P', kCtrl};
    return plan;
  }

  // A key held for 30 ms; the caret moves on by one letter with it.
  void Type(DWORD t, DWORD vk) {
    vdesk::KeyDown(t, vk);
    CaretAt(t + 10, APP_THREAD, edit, {157 + 7 * letters, 120, 158 + 7 * letters, 136});
    vdesk::KeyUp(t + 30, vk);
    letters++;
  }

  vcs::CaptureFile RunSession(const SettingsSpec& plan, DWORD stopAt) {
    if (stopAt != 0) vdesk::At(stopAt, [] { StopCapture(); });
    const std::string path = FilePath();
    EXPECT_EQ(Run(plan, path), kStopped);
    vcs::CaptureFile f = Read(path);
    EXPECT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(vcs::Verify(f).ok());
    return f;
  }

  HWND edit = nullptr;
  int letters = 0;
};

// ---- The last key before a hot key ----

struct EndingCase {
  const char* name;
  // Key events from 110 ms after the first key's press: down or up.
  std::vector<std::pair<DWORD, bool>> keys;
  const char* sequence;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class KeyBurstEndingTest : public BehindInputTest,
                           public ::testing::WithParamInterface<EndingCase> {};

// 'B', 'A' 60 ms later, then a hot key: B's frame is in hand when A and the
// hot key arrive. A's release finds only the hot key's release (or a
// request that ends the capture) waiting, and keeps its frame.
TEST_P(KeyBurstEndingTest, TheLastKeyKeepsItsFrame) {
  const EndingCase& c = GetParam();
  const DWORD t = kInputAt;
  Type(t, 'B');
  Type(t + 60, 'A');
  DWORD at = t + 110;
  for (const auto& key : c.keys) {
    if (key.second) {
      vdesk::KeyUp(at, key.first);
    } else {
      vdesk::KeyDown(at, key.first);
    }
    at += 20;
  }
  const vcs::CaptureFile f = RunSession(Plan(), t + 3000);
  EXPECT_EQ(Sequence(f), c.sequence);
  // The entry holds both letters whichever way it ended.
  const std::vector<const vcs::Tag*> texts = TagsOf(f, vcs::TAG_TEXT_ENTERED);
  if (!texts.empty()) {
    EXPECT_EQ(texts[0]->width, 15);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HotKeys, KeyBurstEndingTest,
    ::testing::Values(
        // Ctrl+S, released S first: the session ends after both frames.
        EndingCase{"StopChord",
                   {{VK_LCONTROL, false}, {'S', false}, {'S', true}, {VK_LCONTROL, true}},
                   "S F5 F5 "},
        // Ctrl's release waits behind the stop and would take a frame: it
        // never gets there.
        EndingCase{"StopChordCtrlReleasedFirst",
                   {{VK_LCONTROL, false}, {'S', false}, {VK_LCONTROL, true}, {'S', true}},
                   "S F5 F5 "},
        // F7: the screenshot writes the entry; F7's own release takes a
        // key-click frame after it.
        EndingCase{"Screenshot", {{VK_F7, false}, {VK_F7, true}}, "S F5 F5 T S F5 "},
        EndingCase{"AnimationFrame", {{VK_F8, false}, {VK_F8, true}}, "S F5 F5 F0 F5 "}),
    [](const auto& info) { return std::string(info.param.name); });

// Enter ends the entry with a screenshot, not a frame: A keeps its own.
TEST_F(BehindInputTest, EnterAfterTheLastKeyLeavesItsFrame) {
  const DWORD t = kInputAt;
  Type(t, 'B');
  Type(t + 60, 'A');
  vdesk::KeyPress(t + 120, VK_RETURN, 30);
  const vcs::CaptureFile f = RunSession(Plan(), t + 3000);
  EXPECT_EQ(Sequence(f), "S F5 F5 T S ");
}

// The cancel hot key, unlike the stop key, counts from its press: B's frame,
// in hand when it is pressed, is given up whole, and A's release queued
// before it records nothing.
TEST_F(BehindInputTest, CancelHotKeyRecordsNothingQueuedBeforeIt) {
  const DWORD t = kInputAt;
  Type(t, 'B');
  Type(t + 60, 'A');
  vdesk::KeyDown(t + 110, VK_F9);
  SettingsSpec plan = Plan();
  plan.cancelHotKey = {VK_F9, 0};
  const std::string path = FilePath();
  EXPECT_EQ(Run(plan, path), kCancelled);
  const vcs::CaptureFile f = Read(path);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(Sequence(f), "S ");
}

// ---- Pause means pause ----

struct PauseCase {
  const char* name;
  bool byHotKey;  // Ctrl+P on the hook thread, or Java's pauseCapture
};

void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

class PauseWhileBehindTest : public BehindInputTest,
                             public ::testing::WithParamInterface<PauseCase> {};

// A click arms its screenshot for +1100; A's frame is in hand when B is
// typed and the pause is decided at +850, with a frame hot key and a wheel
// turn after it. A's frame is given up whole at the decision; B came before
// it, but its frame would be a copy of the screen after it: nothing of
// either, of the frame hot key, of the chord's releases or of the timers is
// recorded while paused, and the
// screenshot still owed comes half a second after the resume, with the
// entry in front of it.
TEST_P(PauseWhileBehindTest, NothingIsRecordedFromTheDecisionToTheResume) {
  const PauseCase& c = GetParam();
  const DWORD t = kInputAt;
  vdesk::Click(t, vdesk::Button::Left, 300, 300, 50);
  Type(t + 700, 'A');
  Type(t + 760, 'B');
  if (c.byHotKey) {
    vdesk::KeyDown(t + 830, VK_LCONTROL);
    vdesk::KeyDown(t + 850, 'P');
    vdesk::KeyUp(t + 880, 'P');
    vdesk::KeyUp(t + 910, VK_LCONTROL);
  } else {
    vdesk::At(t + 850, [] { EXPECT_TRUE(PauseCapture()); });
  }
  vdesk::KeyPress(t + 950, VK_F8, 30);
  vdesk::Wheel(t + 980, 400, 300, 120);
  vdesk::At(t + 2000, [] {
    EXPECT_EQ(VSessionState::current.controller.captureState, kPaused);
    EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_SCREENSHOT))
        << "a screenshot timer runs while paused";
  });
  vdesk::At(t + 3000, [] { EXPECT_TRUE(ResumeCapture()); });
  vdesk::At(t + 3001, [] {
    vdesk::TimerRecord timer;
    ASSERT_TRUE(vdesk::HasTimer(captureWindow.load(), TIMER_SCREENSHOT, &timer))
        << "the owed screenshot is not asked for again on resume";
    EXPECT_EQ(timer.elapse, FIRST_SCREENSHOT_DELAY);
  });
  const vcs::CaptureFile f = RunSession(Plan(), t + 5000);

  EXPECT_EQ(Sequence(f), "S F3 F2 T S ");
  std::vector<int> states;
  for (const CaptureEventRecord& e : events.Events()) states.push_back(e.state);
  EXPECT_THAT(states, ElementsAre(kCapturing, kCapturing, kPaused, kCapturing, kCapturing, kIdle));
  // The PAUSED event counts the one screenshot before the pause; the resume
  // starts from it.
  ASSERT_EQ(events.Events().size(), 6u);
  EXPECT_EQ(events.Events()[2].screenCount, 1);
  EXPECT_EQ(events.Events()[4].screenCount, 2);
  // The owed screenshot comes after the settling time of a start, plus its
  // own copy.
  EXPECT_EQ(events.Events()[4].elapsedTime,
            static_cast<int>(t - kStart + 3000 + FIRST_SCREENSHOT_DELAY + COPY_COST));
}

INSTANTIATE_TEST_SUITE_P(Requests, PauseWhileBehindTest,
                         ::testing::Values(PauseCase{"HotKeyChord", true},
                                           PauseCase{"JavaRequest", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wheel gesture still open when the pause comes: its timer stops with the
// pause, and the gesture's record and screenshot follow the resume, when
// the wheel has long been still.
TEST_F(BehindInputTest, AWheelGestureOpenAtThePauseIsWrittenAfterTheResume) {
  const DWORD t = kInputAt;
  vdesk::Wheel(t, 400, 300, -120);
  vdesk::At(t + 400, [] { EXPECT_TRUE(PauseCapture()); });
  vdesk::At(t + 2000, [] {
    EXPECT_TRUE(VSessionState::current.driver.wheelCapturer->wheelPending);
    EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_WHEEL))
        << "the wheel timer runs while paused";
  });
  vdesk::At(t + 3000, [] { EXPECT_TRUE(ResumeCapture()); });
  const vcs::CaptureFile f = RunSession(Plan(), t + 5000);
  EXPECT_EQ(Sequence(f), "S F" + std::to_string(FRAME_MOUSE_WHEEL) + " W S ");
  std::vector<int> states;
  for (const CaptureEventRecord& e : events.Events()) states.push_back(e.state);
  EXPECT_THAT(states, ElementsAre(kCapturing, kCapturing, kPaused, kCapturing, kCapturing, kIdle));
}

// ---- Timers under steady typing ----

// A click, then a key every 100 ms for four seconds: each key-click frame
// takes 300 ms, so input is always waiting. The screenshot armed by the
// release still comes within its delay plus the one copy in hand, with the
// entry typed so far in front of it.
TEST_F(BehindInputTest, ScreenshotAfterAClickComesOnTimeWhileKeysArrive) {
  const DWORD t = kInputAt;
  vdesk::Click(t, vdesk::Button::Left, 300, 300, 50);
  for (int i = 0; i < 40; ++i) Type(t + 650 + 100 * i, static_cast<DWORD>('A' + i % 26));
  // The release is handled after the press's frame, and takes a frame of
  // its own before it arms the timer.
  const DWORD armedAt = t + 2 * COPY_COST;
  const vcs::CaptureFile f = RunSession(Plan(), t + 6000);

  const std::vector<CaptureEventRecord> all = events.Events();
  auto second = std::find_if(all.begin(), all.end(),
                             [](const CaptureEventRecord& e) { return e.screenCount == 2; });
  ASSERT_NE(second, all.end()) << "no screenshot after the click";
  const int due = static_cast<int>(armedAt - kStart) + SCREENSHOT_DELAY;
  // Started at most one copy late, and done one copy after it started.
  EXPECT_LE(second->elapsedTime, due + 2 * static_cast<int>(COPY_COST));
  const std::string sequence = Sequence(f);
  EXPECT_EQ(sequence.rfind("S F3 F2 F5 ", 0), 0u) << sequence;
  EXPECT_NE(sequence.find("F5 T S F5 "), std::string::npos) << sequence;
}

}  // namespace
}  // namespace capture::test
