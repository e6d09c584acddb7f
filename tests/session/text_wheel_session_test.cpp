// Typing and scrolling through whole sessions on virtual time: the key and
// wheel input of the hooks reaches the text-entry and wheel capturers, and
// their records land in the file in front of the screenshots they wait for.
#include <algorithm>

#include "capture_files.h"
#include "recording/VKeyCapturer.h"
#include "recording/VScreenCapturer.h"
#include "recording/VWheelCapturer.h"
#include "session/VSessionMessages.h"
#include "session/VSessionState.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const DWORD APP_THREAD = 7;
// The application under the capture rectangle (100, 100, 800, 600); the
// session brings it to the front. Its edit control has the focus.
const RECT APP_RECT = {50, 50, 1000, 800};
const RECT EDIT_INSIDE = {140, 115, 290, 145};
const RECT EDIT_OUTSIDE = {920, 300, 990, 330};
// Inside the capture rectangle, where the wheel is turned.
const LONG WHEEL_X = 400;
const LONG WHEEL_Y = 300;

// The types of the tags after the first tag of `type`, TAG_END included.
std::vector<int32_t> TypesAfter(const vcs::CaptureFile& f, int32_t type) {
  std::vector<int32_t> types = Types(f);
  auto it = std::find(types.begin(), types.end(), type);
  if (it == types.end()) return {};
  return std::vector<int32_t>(it + 1, types.end());
}

int32_t ScreenshotCount() {
  return VSessionState::current.driver.screenCapturer
             ? VSessionState::current.driver.screenCapturer->screenshotCount
             : -1;
}

class TextWheelSessionTest : public SessionTest {
protected:
  // After the first screenshot at +500.
  static constexpr DWORD kInputAt = kStart + 1000;

  void SetUp() override {
    SessionTest::SetUp();
    edit = AddFocusedChild(APP_THREAD, APP_RECT, "Editor", EDIT_INSIDE);
  }

  static SettingsSpec Smart() {
    SettingsSpec plan = QuietSettings();
    plan.mode = 1;
    plan.compressDuringCapture = false;
    return plan;
  }

  // The edit control's caret given by its rectangle on screen, at time t.
  void CaretAt(DWORD t, LONG left, LONG top, LONG right, LONG bottom) {
    capture::test::CaretAt(t, APP_THREAD, edit, RECT{left, top, right, bottom});
  }

  // Two letters: the caret at 150,120-151,136 at the first press and at
  // 164,120-165,136 at the second release.
  void TypeTwoLetters(DWORD t) {
    CaretAt(t - 10, 150, 120, 151, 136);
    vdesk::KeyDown(t, 'A');
    CaretAt(t + 10, 157, 120, 158, 136);
    vdesk::KeyUp(t + 30, 'A');
    vdesk::KeyDown(t + 100, 'B');
    CaretAt(t + 110, 164, 120, 165, 136);
    vdesk::KeyUp(t + 130, 'B');
  }

  // Checks the session's state at time t, from inside its message loop.
  void Probe(DWORD t, std::function<void()> check) { vdesk::At(t, std::move(check)); }

  vcs::CaptureFile RunUntil(const SettingsSpec& plan, DWORD stopAt) {
    vdesk::At(stopAt, [] { StopCapture(); });
    const std::string path = FilePath();
    EXPECT_EQ(Run(plan, path), kStopped);
    vcs::CaptureFile f = Read(path);
    EXPECT_TRUE(f.ok) << f.error;
    return f;
  }

  HWND edit = nullptr;
};

TEST_F(TextWheelSessionTest, EnterAfterTypingWritesTheEntryThenTheScreenshotAtOnce) {
  const DWORD t = kInputAt;
  TypeTwoLetters(t);
  vdesk::KeyPress(t + 300, VK_RETURN, 30);
  Probe(t + 329, [] { EXPECT_EQ(ScreenshotCount(), 1); });
  Probe(t + 331, [] {
    EXPECT_EQ(ScreenshotCount(), 2) << "Enter's release takes the screenshot without the delay";
    EXPECT_FALSE(VSessionState::current.driver.keyCapturer->textPending);
  });
  const vcs::CaptureFile f = RunUntil(Smart(), t + 2000);

  EXPECT_THAT(FrameKinds(f), ElementsAre(FRAME_KEY_CLICK, FRAME_KEY_CLICK));
  const std::vector<const vcs::Tag*> texts = TagsOf(f, vcs::TAG_TEXT_ENTERED);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->length, 8);
  EXPECT_EQ(texts[0]->size, 24u);
  EXPECT_EQ(texts[0]->x, 50);
  EXPECT_EQ(texts[0]->y, 20);
  EXPECT_EQ(texts[0]->width, 15);
  EXPECT_EQ(texts[0]->height, 16);
  EXPECT_THAT(TypesAfter(f, vcs::TAG_TEXT_ENTERED),
              ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_END));
  EXPECT_TRUE(vcs::Verify(f).ok());
  EXPECT_THAT(log.Lines(), HasDebug("WriteTextEntered"));
}

// Only the end key's own release asks for the screenshot; a letter's
// release leaves the entry to the next screenshot, whatever causes it.
TEST_F(TextWheelSessionTest, PendingEntryWaitsForTheNextScreenshot) {
  const DWORD t = kInputAt;
  TypeTwoLetters(t);
  Probe(t + 1000, [] {
    EXPECT_TRUE(VSessionState::current.driver.keyCapturer->textPending);
    EXPECT_EQ(ScreenshotCount(), 1);
  });
  // The press first takes the screenshot that the key-click frames wait for.
  vdesk::Click(t + 1100, vdesk::Button::Left, 500, 400, 50);
  Probe(t + 1101, [] {
    EXPECT_FALSE(VSessionState::current.driver.keyCapturer->textPending);
    EXPECT_EQ(ScreenshotCount(), 2);
  });
  const vcs::CaptureFile f = RunUntil(Smart(), t + 3000);
  ASSERT_EQ(TagsOf(f, vcs::TAG_TEXT_ENTERED).size(), 1u);
  const std::vector<int32_t> after = TypesAfter(f, vcs::TAG_TEXT_ENTERED);
  ASSERT_GE(after.size(), 3u);
  EXPECT_THAT(std::vector<int32_t>(after.begin(), after.begin() + 3),
              ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_ANI_FRAME));
}

TEST_F(TextWheelSessionTest, ShiftAloneStartsAnEntry) {
  const DWORD t = kInputAt;
  CaretAt(t - 10, 150, 120, 151, 136);
  vdesk::KeyPress(t, VK_SHIFT, 30);
  vdesk::KeyPress(t + 100, VK_TAB, 30);
  const vcs::CaptureFile f = RunUntil(Smart(), t + 1000);
  const std::vector<const vcs::Tag*> texts = TagsOf(f, vcs::TAG_TEXT_ENTERED);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->x, 50);
  EXPECT_EQ(texts[0]->width, 1);
  EXPECT_EQ(texts[0]->height, 16);
}

// A key held down since before the start: its release takes a frame, but
// nothing was pending, so the screenshot after it holds no text record.
TEST_F(TextWheelSessionTest, ReleaseWithoutACountedPressWritesNoRecord) {
  const DWORD t = kInputAt;
  CaretAt(t - 10, 164, 120, 165, 136);
  vdesk::KeyUp(t, 'A');
  vdesk::KeyPress(t + 100, VK_ESCAPE, 30);
  Probe(t + 131, [] { EXPECT_EQ(ScreenshotCount(), 2); });
  const vcs::CaptureFile f = RunUntil(Smart(), t + 1000);
  EXPECT_THAT(FrameKinds(f), ElementsAre(FRAME_KEY_CLICK));
  EXPECT_THAT(TagsOf(f, vcs::TAG_TEXT_ENTERED), IsEmpty());
}

TEST_F(TextWheelSessionTest, TabWithTheFocusOutsideDoesNothing) {
  vdesk::MoveWindow(edit, EDIT_OUTSIDE);
  const DWORD t = kInputAt;
  CaretAt(t - 10, 930, 305, 931, 321);
  vdesk::KeyPress(t, 'A', 30);
  vdesk::KeyPress(t + 100, VK_TAB, 30);
  Probe(t + 200, [] {
    EXPECT_EQ(ScreenshotCount(), 1);
    EXPECT_FALSE(VSessionState::current.driver.keyCapturer->textPending);
  });
  const vcs::CaptureFile f = RunUntil(Smart(), t + 1000);
  EXPECT_THAT(FrameKinds(f), IsEmpty());
  EXPECT_THAT(TagsOf(f, vcs::TAG_TEXT_ENTERED), IsEmpty());
  EXPECT_EQ(TagsOf(f, vcs::TAG_SCREENSHOT).size(), 1u);
}

TEST_F(TextWheelSessionTest, ManualModeNeverRecordsText) {
  const DWORD t = kInputAt;
  TypeTwoLetters(t);
  vdesk::KeyPress(t + 300, VK_RETURN, 30);
  vdesk::KeyPress(t + 400, VK_F7, 30);  // the screenshot hot key
  Probe(t + 500, [] { EXPECT_FALSE(VSessionState::current.driver.keyCapturer->textPending); });
  const vcs::CaptureFile f = RunUntil(QuietSettings(), t + 1000);
  EXPECT_THAT(FrameKinds(f), IsEmpty());
  EXPECT_THAT(TagsOf(f, vcs::TAG_TEXT_ENTERED), IsEmpty());
  EXPECT_EQ(TagsOf(f, vcs::TAG_SCREENSHOT).size(), 1u) << "only the hot key's";
}

// The key sound follows the settings as they are at the start and at each
// resume.
TEST_F(TextWheelSessionTest, KeySoundFollowsTheSettingsOfEachResume) {
  SettingsSpec plan = Smart();
  plan.soundPlayedOnKeyCapture = true;
  jobject settings = NewTestSettings(plan);
  const DWORD t = kInputAt;
  vdesk::KeyPress(t, 'A', 30);
  vdesk::At(t + 100, [] { PauseCapture(); });
  SettingsSpec quiet = plan;
  quiet.soundPlayedOnKeyCapture = false;
  vdesk::At(t + 150, [settings, quiet] { ApplySettings(settings, quiet); });
  vdesk::At(t + 200, [] { ResumeCapture(); });
  vdesk::KeyPress(t + 300, 'B', 30);
  vdesk::At(t + 400, [] { PauseCapture(); });
  vdesk::At(t + 450, [settings, plan] { ApplySettings(settings, plan); });
  vdesk::At(t + 500, [] { ResumeCapture(); });
  vdesk::KeyPress(t + 600, 'C', 30);
  vdesk::At(t + 1000, [] { StopCapture(); });
  const std::string path = FilePath();
  ASSERT_EQ(RunWith(settings, NewJavaString(path), NewJavaString(std::string("slides"))), kStopped);

  std::vector<DWORD> keySounds;
  for (const vdesk::SoundRecord& sound : vdesk::SoundLog()) {
    if (sound.resourceId == 109) keySounds.push_back(sound.time);
  }
  EXPECT_THAT(keySounds, ElementsAre(t + 30, t + 630));
}

// With a screenshot delay of 1000 ms: five forward notches within 200 ms.
TEST_F(TextWheelSessionTest, FiveNotchesSettleIntoOneRecordAndAScreenshot) {
  const DWORD t = kInputAt;
  for (DWORD i = 0; i < 5; i++) vdesk::Wheel(t + i * 50, WHEEL_X, WHEEL_Y, WHEEL_DELTA);
  Probe(t + 201, [] {
    vdesk::TimerRecord timer;
    ASSERT_TRUE(vdesk::HasTimer(captureWindow.load(), TIMER_WHEEL, &timer));
    EXPECT_EQ(timer.elapse, 500u);
    EXPECT_EQ(timer.nextDue, kInputAt + 500) << "armed by the first notch only";
  });
  // Ticks at +500, +1000 and +1500; the last notch was at +200.
  Probe(t + 1499, [] {
    EXPECT_TRUE(VSessionState::current.driver.wheelCapturer->wheelPending);
    EXPECT_EQ(ScreenshotCount(), 1);
  });
  Probe(t + 1501, [] {
    EXPECT_FALSE(VSessionState::current.driver.wheelCapturer->wheelPending);
    EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_WHEEL));
    EXPECT_EQ(ScreenshotCount(), 2);
  });
  SettingsSpec plan = Smart();
  plan.screenshotDelay = 1000;
  const vcs::CaptureFile f = RunUntil(plan, t + 3000);

  EXPECT_THAT(FrameKinds(f), ElementsAre(FRAME_MOUSE_WHEEL, FRAME_MOUSE_WHEEL, FRAME_MOUSE_WHEEL,
                                         FRAME_MOUSE_WHEEL, FRAME_MOUSE_WHEEL));
  const std::vector<const vcs::Tag*> wheels = TagsOf(f, vcs::TAG_MOUSE_WHEEL);
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(wheels[0]->direction, 1);
  EXPECT_THAT(TypesAfter(f, vcs::TAG_MOUSE_WHEEL),
              ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_END));
  EXPECT_TRUE(vcs::Verify(f).ok());
  EXPECT_THAT(log.Lines(), HasDebug("WriteMouseWheel"));
}

struct GestureCase {
  const char* name;
  std::vector<int> deltas;
  int32_t direction;
};

void PrintTo(const GestureCase& c, std::ostream* out) { *out << c.name; }

class GestureTest : public TextWheelSessionTest,
                    public ::testing::WithParamInterface<GestureCase> {};

// One record per gesture, with the direction of its last notch.
TEST_P(GestureTest, DirectionOfTheLastNotch) {
  const GestureCase& c = GetParam();
  for (size_t i = 0; i < c.deltas.size(); i++) {
    vdesk::Wheel(kInputAt + static_cast<DWORD>(i) * 40, WHEEL_X, WHEEL_Y, c.deltas[i]);
  }
  const vcs::CaptureFile f = RunUntil(Smart(), kInputAt + 3000);
  const std::vector<const vcs::Tag*> wheels = TagsOf(f, vcs::TAG_MOUSE_WHEEL);
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(wheels[0]->direction, c.direction);
  EXPECT_EQ(FrameKinds(f).size(), c.deltas.size());
}

INSTANTIATE_TEST_SUITE_P(Notches, GestureTest,
                         ::testing::Values(GestureCase{"Forward", {120, 120}, 1},
                                           GestureCase{"ForwardThenBackward", {120, 120, -120}, 2},
                                           GestureCase{"BackwardThenForward", {-240, 120}, 1},
                                           GestureCase{"ZeroDelta", {0}, 2},
                                           GestureCase{"SmallForward", {1}, 1}),
                         [](const ::testing::TestParamInfo<GestureCase>& info) {
                           return info.param.name;
                         });

// Delay 0: the timer's elapse 0 is raised to the system's shortest, and the
// first tick, 1 ms or more after the notch, writes the record.
TEST_F(TextWheelSessionTest, ZeroDelaySettlesAtTheFirstTick) {
  const DWORD t = kInputAt;
  vdesk::Wheel(t, WHEEL_X, WHEEL_Y, -WHEEL_DELTA);
  Probe(t + 1, [] {
    vdesk::TimerRecord timer;
    ASSERT_TRUE(vdesk::HasTimer(captureWindow.load(), TIMER_WHEEL, &timer));
    EXPECT_EQ(timer.elapse, static_cast<UINT>(USER_TIMER_MINIMUM));
  });
  Probe(t + USER_TIMER_MINIMUM - 1,
        [] { EXPECT_TRUE(VSessionState::current.driver.wheelCapturer->wheelPending); });
  Probe(t + USER_TIMER_MINIMUM + 1, [] {
    EXPECT_FALSE(VSessionState::current.driver.wheelCapturer->wheelPending);
    EXPECT_EQ(ScreenshotCount(), 2);
  });
  SettingsSpec plan = Smart();
  plan.screenshotDelay = 0;
  const vcs::CaptureFile f = RunUntil(plan, t + 1000);
  ASSERT_EQ(TagsOf(f, vcs::TAG_MOUSE_WHEEL).size(), 1u);
  EXPECT_THAT(TypesAfter(f, vcs::TAG_MOUSE_WHEEL),
              ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_END));
}

// A click's delayed screenshot comes while a gesture is pending: the wheel
// record goes first and the wheel timer stops, so no second screenshot.
TEST_F(TextWheelSessionTest, ClickScreenshotWritesAPendingGestureFirst) {
  const DWORD t = kInputAt;
  vdesk::Click(t, vdesk::Button::Left, 500, 400, 50);  // screenshot at +1050
  vdesk::Wheel(t + 900, WHEEL_X, WHEEL_Y, WHEEL_DELTA);
  Probe(t + 1051, [] {
    EXPECT_EQ(ScreenshotCount(), 2);
    EXPECT_FALSE(VSessionState::current.driver.wheelCapturer->wheelPending);
    EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_WHEEL));
  });
  const vcs::CaptureFile f = RunUntil(Smart(), t + 4000);
  ASSERT_EQ(TagsOf(f, vcs::TAG_MOUSE_WHEEL).size(), 1u);
  EXPECT_THAT(TypesAfter(f, vcs::TAG_MOUSE_WHEEL),
              ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_END));
  EXPECT_EQ(TagsOf(f, vcs::TAG_SCREENSHOT).size(), 2u);
}

// Wheel records and text records wait together: the wheel's goes first.
TEST_F(TextWheelSessionTest, PendingWheelThenTextThenScreenshot) {
  const DWORD t = kInputAt;
  TypeTwoLetters(t);
  vdesk::Wheel(t + 200, WHEEL_X, WHEEL_Y, WHEEL_DELTA);
  vdesk::KeyPress(t + 300, VK_RETURN, 30);
  const vcs::CaptureFile f = RunUntil(Smart(), t + 3000);
  EXPECT_THAT(
      TypesAfter(f, vcs::TAG_MOUSE_WHEEL),
      ElementsAre(vcs::TAG_TEXT_ENTERED, vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_END));
}

TEST_F(TextWheelSessionTest, NotchesWithTheFocusOutsideWriteNothing) {
  vdesk::MoveWindow(edit, EDIT_OUTSIDE);
  const DWORD t = kInputAt;
  for (DWORD i = 0; i < 3; i++) vdesk::Wheel(t + i * 50, WHEEL_X, WHEEL_Y, WHEEL_DELTA);
  Probe(t + 101, [] { EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_WHEEL)); });
  const vcs::CaptureFile f = RunUntil(Smart(), t + 3000);
  EXPECT_THAT(FrameKinds(f), IsEmpty());
  EXPECT_THAT(TagsOf(f, vcs::TAG_MOUSE_WHEEL), IsEmpty());
  EXPECT_EQ(TagsOf(f, vcs::TAG_SCREENSHOT).size(), 1u);
}

TEST_F(TextWheelSessionTest, WheelIsIgnoredWithoutWheelAnimation) {
  const DWORD t = kInputAt;
  vdesk::Wheel(t, WHEEL_X, WHEEL_Y, WHEEL_DELTA);
  Probe(t + 1, [] {
    EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_WHEEL));
    EXPECT_FALSE(VSessionState::current.driver.wheelCapturer->wheelPending);
  });
  SettingsSpec plan = Smart();
  plan.addWheelAnimation = false;
  const vcs::CaptureFile f = RunUntil(plan, t + 3000);
  EXPECT_THAT(FrameKinds(f), IsEmpty());
  EXPECT_THAT(TagsOf(f, vcs::TAG_MOUSE_WHEEL), IsEmpty());
}

// The tick count wraps to 0 between the last notch and the tick that
// settles the gesture: it settles at the same distance as anywhere else.
TEST_F(TextWheelSessionTest, TickWrapDoesNotMoveTheRecord) {
  const DWORD start = 0xFFFFFFFFu - 1500;
  vdesk::SetTime(start);
  const DWORD notch = start + 1000;  // 500 ms before the wrap
  vdesk::Wheel(notch, WHEEL_X, WHEEL_Y, WHEEL_DELTA);
  Probe(notch + 1499,
        [] { EXPECT_TRUE(VSessionState::current.driver.wheelCapturer->wheelPending); });
  Probe(notch + 1501, [] {
    EXPECT_FALSE(VSessionState::current.driver.wheelCapturer->wheelPending);
    EXPECT_EQ(ScreenshotCount(), 2);
  });
  const vcs::CaptureFile f = RunUntil(Smart(), notch + 3000);
  ASSERT_EQ(TagsOf(f, vcs::TAG_MOUSE_WHEEL).size(), 1u);
}

TEST_F(TextWheelSessionTest, CapturersLiveForTheSessionOnly) {
  Probe(kInputAt, [] {
    ASSERT_NE(VSessionState::current.driver.keyCapturer, nullptr);
    ASSERT_NE(VSessionState::current.driver.wheelCapturer, nullptr);
    EXPECT_EQ(VSessionState::current.driver.keyCapturer->screenCapturer,
              VSessionState::current.driver.screenCapturer);
    EXPECT_EQ(VSessionState::current.driver.wheelCapturer->screenCapturer,
              VSessionState::current.driver.screenCapturer);
    EXPECT_EQ(VSessionState::current.driver.wheelCapturer->captureWindow, captureWindow.load());
    EXPECT_EQ(VSessionState::current.driver.wheelCapturer->timerId, TIMER_WHEEL);
    EXPECT_EQ(VSessionState::current.driver.wheelCapturer->screenshotDelay, 1500u);
    EXPECT_EQ(VSessionState::current.driver.keyCapturer->captureRect.x, 100);
    EXPECT_EQ(VSessionState::current.driver.wheelCapturer->captureRect.height, 600);
  });
  SettingsSpec plan = Smart();
  plan.screenshotDelay = 1500;
  RunUntil(plan, kInputAt + 100);
  EXPECT_EQ(VSessionState::current.driver.keyCapturer, nullptr);
  EXPECT_EQ(VSessionState::current.driver.wheelCapturer, nullptr);
}

// ---- behind the input ----

struct BurstCase {
  const char* name;
  DWORD copyCost;  // virtual ms of each screen copy
  size_t keyClickFrames;
};

void PrintTo(const BurstCase& c, std::ostream* out) { *out << c.name; }

class KeyBurstTest : public TextWheelSessionTest,
                     public ::testing::WithParamInterface<BurstCase> {};

// Four letters typed in 250 ms. When the first key-click frame takes longer
// than that, the hooks still see every key at its own time, and the releases
// waiting behind a newer one take no frame: one frame of the latest state
// follows. The entry grows with every key all the same.
TEST_P(KeyBurstTest, ReleasesWaitingBehindANewerOneShareItsFrame) {
  const BurstCase& c = GetParam();
  vdesk::SetScreenCopyCost(c.copyCost);
  const DWORD t = kInputAt;
  CaretAt(t - 10, 150, 120, 151, 136);
  const DWORD letters[] = {'A', 'B', 'C', 'D'};
  for (int i = 0; i < 4; ++i) {
    const DWORD at = t + 70 * i;
    vdesk::KeyDown(at, letters[i]);
    CaretAt(at + 10, 157 + 7 * i, 120, 158 + 7 * i, 136);
    vdesk::KeyUp(at + 30, letters[i]);
  }
  vdesk::KeyPress(t + 1000, VK_RETURN, 30);
  const vcs::CaptureFile f = RunUntil(Smart(), t + 3000);

  std::vector<int32_t> kinds = FrameKinds(f);
  EXPECT_EQ(static_cast<size_t>(std::count(kinds.begin(), kinds.end(), FRAME_KEY_CLICK)),
            c.keyClickFrames);
  const std::vector<const vcs::Tag*> texts = TagsOf(f, vcs::TAG_TEXT_ENTERED);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->x, 50);
  EXPECT_EQ(texts[0]->y, 20);
  EXPECT_EQ(texts[0]->width, 29);
  EXPECT_EQ(texts[0]->height, 16);
  EXPECT_TRUE(vcs::Verify(f).ok());
  // Each release reached the border window when it happened, not when the
  // session was done with the frame before.
  std::vector<DWORD> releases;
  for (const vdesk::PostRecord& post : vdesk::PostedMessages()) {
    if (post.message == WM_CAPTURE_KEYUP && post.wParam != VK_RETURN) releases.push_back(post.time);
  }
  EXPECT_THAT(releases, ElementsAre(t + 30, t + 100, t + 170, t + 240));
  vdesk::SetScreenCopyCost(0);
}

INSTANTIATE_TEST_SUITE_P(Costs, KeyBurstTest,
                         ::testing::Values(BurstCase{"CaptureFasterThanTyping", 0, 4},
                                           BurstCase{"CaptureSlowerThanTyping", 300, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace capture::test
