// The wheel capturer against the virtual desktop: the direction of a notch,
// the timer it arms, when a gesture counts as settled (across the wrap of
// the tick count too), and the TAG_MOUSE_WHEEL record with its failures.
#include <stdio.h>

#include <string>
#include <vector>

#include "capture_files.h"
#include "capture_test.h"
#include "file_size_limit.h"
#include "platform/vdesk.h"
#include "recording/VCaptureStream.h"
#include "recording/VScreenCapturer.h"
#include "recording/VWheelCapturer.h"
#include "session/VSessionMessages.h"
#include "vcs_reader.h"
#include "win32/VProcessHandles.h"

namespace {

using capture::test::CaptureFileFixture;
using capture::test::ExpectOnlyTheEndTagAfterTheHeader;
using capture::test::FileSizeLimit;
using capture::test::HasDebug;
using capture::test::HasError;
using capture::test::LogCollector;
using capture::test::Types;
using capture::test::WriteFailure;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// VRect holds x, y, width and height, so the capture area ends at x = 300, while a RECT holds
// left, top, right and bottom. APP_RECT covers the whole area, so notches count until a test moves
// the window away.
const VRect CAPTURE = {100, 100, 200, 100};
const DWORD APP_THREAD = 7;
const RECT APP_RECT = {80, 80, 400, 300};
const UINT WHEEL_TIMER = 3;

// Puts the signed delta in the high word and leaves the low word zero: -120 becomes 0xFF88 and
// then 0xFF880000. The value is a DWORD before the shift, so no negative number is shifted.
DWORD Notch(int delta) {
  return static_cast<DWORD>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
}

// Needs no timer handling of its own: the tests call CheckWheelTimer directly, so a gesture
// settles without a dispatched message.
LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Provides a focus window over the capture area and a separate, never shown window that owns the
// wheel timer. A test calls Start, then drives notches and virtual time by hand and reads the
// capturer's fields between steps. It ends with Finish if it wants the file read back, otherwise
// TearDown deletes the capturers.
class WheelCapturerTest : public CaptureFileFixture {
protected:
  // Not zero, so a stored tick can be told from the 0 that a finished gesture leaves in
  // lastWheelTick.
  static constexpr DWORD kStart = 100000;

  void SetUp() override {
    vdesk::Reset();
    vdesk::SetTimeMode(vdesk::TimeMode::Auto);
    vdesk::SetTime(kStart);
    vdesk::SetScreen({0, 0, 640, 480});
    vdesk::PaintDefaultDesktop();
    app = vdesk::AddAppWindow(APP_RECT, "Document", APP_THREAD);
    vdesk::SetForeground(app);
    // Without a focus window over the capture area the notches would be ignored, and nearly every
    // test here would see no gesture.
    vdesk::SetThreadFocus(APP_THREAD, app);

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.hInstance = moduleInstance;
    windowClass.lpszClassName = "WheelTestWindow";
    RegisterClassA(&windowClass);  // fails harmlessly once registered
    window = CreateWindowExA(0, "WheelTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             moduleInstance, nullptr);
    ASSERT_NE(window, nullptr);
  }

  void TearDown() override {
    // Both pointers are null after Finish or when Start never ran, and deleting null does nothing.
    // The window goes last because the wheel capturer was given its handle.
    delete wheel;
    delete screen;
    DestroyWindow(window);
  }

  void Start(DWORD delay, bool unbuffered = false) {
    ASSERT_NO_FATAL_FAILURE(StartFile(CAPTURE, unbuffered));
    screen = new VScreenCapturer(file, CAPTURE, false);
    ASSERT_TRUE(screen->IsReady());
    wheel = new VWheelCapturer(window, WHEEL_TIMER, file, CAPTURE, screen, delay);
  }

  vcs::CaptureFile Finish() {
    // The wheel capturer holds a pointer to the screen capturer and both were given the file, so
    // they go in this order, before the file is closed. Setting the members to null keeps TearDown
    // from deleting them again.
    delete wheel;
    wheel = nullptr;
    delete screen;
    screen = nullptr;
    return CloseAndRead();
  }

  bool TimerArmed(vdesk::TimerRecord* out = nullptr) {
    return vdesk::HasTimer(window, WHEEL_TIMER, out);
  }

  HWND app = nullptr;
  HWND window = nullptr;
  VScreenCapturer* screen = nullptr;
  VWheelCapturer* wheel = nullptr;
  LogCollector log;
};

// Only the high word of the mouse data is the delta; zero counts as backward.
TEST_F(WheelCapturerTest, DirectionIsTheSignOfTheHighWord) {
  struct Case {
    DWORD mouseData;
    int32_t direction;
  };
  // One capturer takes the rows in turn, so each notch must also replace the direction left by the
  // one before. The last two rows fill bits of the low word: 0x0000FFFF still has a zero delta,
  // and 0x00F08000 stays forward although bit 15 is set.
  const Case cases[] = {
      {Notch(120), WHEEL_FORWARD},          {Notch(-120), WHEEL_BACKWARD},
      {Notch(0), WHEEL_BACKWARD},           {Notch(1), WHEEL_FORWARD},
      {Notch(-1), WHEEL_BACKWARD},          {Notch(32767), WHEEL_FORWARD},
      {Notch(-32768), WHEEL_BACKWARD},      {Notch(0) | 0xFFFF, WHEEL_BACKWARD},
      {Notch(240) | 0x8000, WHEEL_FORWARD},
  };
  Start(1000);
  for (const Case& c : cases) {
    wheel->CaptureMouseWheel(c.mouseData);
    EXPECT_EQ(wheel->direction, c.direction) << std::hex << c.mouseData;
  }
}

TEST_F(WheelCapturerTest, FirstNotchArmsTheTimerAtHalfTheDelayOnce) {
  Start(1000);
  wheel->CaptureMouseWheel(Notch(120));
  EXPECT_TRUE(wheel->wheelPending);
  EXPECT_EQ(wheel->lastWheelTick, kStart);
  vdesk::TimerRecord timer;
  ASSERT_TRUE(TimerArmed(&timer));
  EXPECT_EQ(timer.elapse, 500u);
  EXPECT_EQ(timer.nextDue, kStart + 500);

  vdesk::Advance(150);
  wheel->CaptureMouseWheel(Notch(-120));
  ASSERT_TRUE(TimerArmed(&timer));
  // Had the second notch armed the timer again, it would be due at 100650 instead of 100500.
  EXPECT_EQ(timer.nextDue, kStart + 500) << "a later notch does not restart the timer";
  EXPECT_EQ(wheel->lastWheelTick, kStart + 150);
  EXPECT_EQ(wheel->direction, WHEEL_BACKWARD);
  EXPECT_EQ(screen->framesSinceScreenshot, 2);
  EXPECT_THAT(log.Texts(), ::testing::Contains("WriteAniFrame"));
}

// The elapse is delay / 2 rounded down; below the system minimum the system
// raises it.
TEST_F(WheelCapturerTest, SmallDelaysArmTheShortestTimer) {
  // 19 / 2 gives 9, which is raised to the minimum of 10; 21 / 2 gives exactly 10 and 41 / 2 gives
  // 20.
  const DWORD delays[] = {0, 1, 19, 21, 41};
  const UINT elapses[] = {USER_TIMER_MINIMUM, USER_TIMER_MINIMUM, USER_TIMER_MINIMUM, 10, 20};
  for (size_t i = 0; i < sizeof delays / sizeof delays[0]; i++) {
    // File and screen capturer are both null, so arming the timer must depend on neither.
    VWheelCapturer small(window, WHEEL_TIMER, nullptr, CAPTURE, nullptr, delays[i]);
    small.CaptureMouseWheel(Notch(120));
    vdesk::TimerRecord timer;
    ASSERT_TRUE(TimerArmed(&timer)) << delays[i];
    EXPECT_EQ(timer.elapse, elapses[i]) << delays[i];
    // The capturer's destructor leaves the timer running; without this the next round could find
    // the old one and pass without arming its own.
    KillTimer(window, WHEEL_TIMER);
  }
}

// When the gesture counts as settled: strictly more than the delay after
// the last notch, by unsigned difference.
TEST_F(WheelCapturerTest, SettlesOnlyMoreThanTheDelayAfterTheLastNotch) {
  struct Case {
    DWORD notchAt;
    DWORD delay;
    DWORD checkAfter;
    bool settled;
  };
  // For a notch at 0xFFFFFF00, 1000 ms later the count reads 0x2E8, and the unsigned difference is
  // still 1000. In the last row a signed comparison would take the delay as negative and settle
  // the gesture at once.
  const Case cases[] = {
      {kStart, 1000, 999, false},
      {kStart, 1000, 1000, false},
      {kStart, 1000, 1001, true},
      {kStart, 0, 0, false},
      {kStart, 0, 1, true},
      // The tick count wraps between the notch and the check.
      {0xFFFFFF00u, 1000, 1000, false},
      {0xFFFFFF00u, 1000, 1001, true},
      {0xFFFFFFFFu, 1000, 1001, true},
      {0xFFFFFC18u, 1000, 1000, false},  // exactly at 0 after the wrap
      // A delay past the signed range is still compared unsigned.
      {kStart, 0x80000000u, 0x7FFFFFFFu, false},
  };
  // Opens the file that settled gestures write to. The fixture's own capturer gets no notch here,
  // so it arms no timer under the shared id.
  Start(0);
  for (const Case& c : cases) {
    vdesk::SetTime(c.notchAt);
    VWheelCapturer gesture(window, WHEEL_TIMER, file, CAPTURE, nullptr, c.delay);
    gesture.CaptureMouseWheel(Notch(120));
    vdesk::Advance(c.checkAfter);
    EXPECT_EQ(gesture.CheckWheelTimer(), c.settled)
        << std::hex << c.notchAt << " +" << std::dec << c.checkAfter;
    EXPECT_EQ(gesture.wheelPending, !c.settled);
    KillTimer(window, WHEEL_TIMER);
  }
}

TEST_F(WheelCapturerTest, SettledGestureWritesOneRecordAndStartsAfresh) {
  Start(1000);
  wheel->CaptureMouseWheel(Notch(120));
  vdesk::Advance(100);
  wheel->CaptureMouseWheel(Notch(-120));
  // Now 1000 ms after the first notch but 900 after the second, which is the one that counts. The
  // next step makes it 1001, just past the delay.
  vdesk::Advance(900);
  EXPECT_FALSE(wheel->CheckWheelTimer());
  EXPECT_TRUE(TimerArmed());
  vdesk::Advance(101);
  EXPECT_TRUE(wheel->CheckWheelTimer());
  EXPECT_FALSE(wheel->wheelPending);
  EXPECT_EQ(wheel->lastWheelTick, 0u);
  EXPECT_EQ(wheel->direction, 0);
  EXPECT_FALSE(TimerArmed());
  EXPECT_THAT(log.Lines(), HasDebug("WriteMouseWheel"));

  // The next notch begins a new gesture with a timer of its own.
  wheel->CaptureMouseWheel(Notch(120));
  EXPECT_TRUE(TimerArmed());
  // Writes the record directly, without waiting for the delay to pass.
  wheel->WriteMouseWheel();

  const vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  std::vector<int32_t> directions;
  for (const vcs::Tag& t : f.tags) {
    if (t.type == vcs::TAG_MOUSE_WHEEL) {
      EXPECT_EQ(t.length, 4);
      // Four bytes each for the tag type, the length and the direction; the length field counts
      // the direction alone.
      EXPECT_EQ(t.size, 12u);
      directions.push_back(t.direction);
    }
  }
  EXPECT_THAT(directions, ElementsAre(WHEEL_BACKWARD, WHEEL_FORWARD));
}

TEST_F(WheelCapturerTest, NotchesWithTheFocusOutsideAreIgnored) {
  Start(1000);
  // The focus window shares only the capture rectangle's right edge.
  vdesk::MoveWindow(app, {300, 80, 500, 300});
  wheel->CaptureMouseWheel(Notch(120));
  // The next notch has its focus window back over the capture area, so the failed lookup is the
  // sole reason left to ignore it.
  vdesk::FailNext(vdesk::Fault::GetGUIThreadInfo);
  vdesk::MoveWindow(app, APP_RECT);
  wheel->CaptureMouseWheel(Notch(120));
  EXPECT_FALSE(wheel->wheelPending);
  EXPECT_EQ(wheel->direction, 0);
  EXPECT_EQ(wheel->lastWheelTick, 0u);
  EXPECT_FALSE(TimerArmed());
  EXPECT_EQ(screen->framesSinceScreenshot, 0);
  EXPECT_THAT(log.Lines(), IsEmpty());

  // A gesture already under way goes on past an ignored notch.
  wheel->CaptureMouseWheel(Notch(-120));
  // Moves the clock so that a wrongly accepted notch would show as kStart + 50 in lastWheelTick.
  vdesk::Advance(50);
  vdesk::MoveWindow(app, {500, 300, 600, 400});
  wheel->CaptureMouseWheel(Notch(120));
  EXPECT_TRUE(wheel->wheelPending);
  EXPECT_EQ(wheel->direction, WHEEL_BACKWARD);
  EXPECT_EQ(wheel->lastWheelTick, kStart);
}

TEST_F(WheelCapturerTest, DestructorWritesNothingAndLeavesTheTimer) {
  Start(1000);
  wheel->CaptureMouseWheel(Notch(120));
  const vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  // The notch's frame was written at once, but its wheel record waits for the gesture to settle
  // and is lost with the capturer.
  EXPECT_THAT(Types(f), ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_ANI_FRAME, vcs::TAG_END));
  EXPECT_TRUE(TimerArmed()) << "the timer goes with the window";
}

class WheelWriteFailureTest : public WheelCapturerTest,
                              public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WheelWriteFailureTest, IsLoggedStopsTheTimerAndDropsTheGesture) {
  const WriteFailure& c = GetParam();
  vcs::CaptureFile f;
  {
    // The limit lets the header through and then bytesLeft bytes of the record, so 4 leaves room
    // for the type and none for the length. It stays in force until the file is closed, while f
    // outlives it for the checks below.
    FileSizeLimit limit(CAPTURE_HEADER_SIZE + c.bytesLeft);
    Start(1000, true);
    // A notch without its frame: the screen capturer is not involved here.
    wheel->screenCapturer = nullptr;
    wheel->CaptureMouseWheel(Notch(120));
    vdesk::Advance(1001);
    EXPECT_TRUE(wheel->CheckWheelTimer()) << "the screenshot is still due";
    EXPECT_FALSE(wheel->wheelPending);
    EXPECT_EQ(wheel->direction, 0);
    EXPECT_EQ(wheel->lastWheelTick, 0u);
    EXPECT_FALSE(TimerArmed());
    f = Finish();
  }
  EXPECT_THAT(log.Lines(), HasError(c.error));
  // Nothing of the record stays.
  ExpectOnlyTheEndTagAfterTheHeader(f, c.bytesLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Disk, WheelWriteFailureTest,
    ::testing::Values(WriteFailure{"NoRoomForTheTag", 0, "Writing MouseWheel Tag Failed"},
                      WriteFailure{"NoRoomForTheLength", 4, "Writing MouseWheel Tag Failed"},
                      WriteFailure{"NoRoomForTheDirection", 8, "Writing MouseWheel Param Failed"}),
    [](const ::testing::TestParamInfo<WriteFailure>& info) { return info.param.name; });

}  // namespace
