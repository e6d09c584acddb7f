// The tray icon as a session drives it: shown or hidden per settings, the
// blink cycle on virtual time, the icon list chosen by the session kind, the
// tool tip, and clicks on the icon.
#include "bridge/VResourceManager.h"
#include "session/VCaptureController.h"
#include "session/VSessionMessages.h"
#include "session/VSessionState.h"
#include "session/VTrayIcon.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Indexes into the session's icon list of every icon the shell was given
// by NIM_MODIFY with NIF_ICON, with the virtual time of each call.
struct IconStep {
  // Milliseconds since kStart, not the raw call time: IconSteps subtracts kStart, so expectations
  // can be written as plain offsets such as 250.
  DWORD time;
  // Position in the list passed to IconSteps, or -1 when the shell was given an icon that is not
  // in it.
  int index;
  bool operator==(const IconStep& o) const { return time == o.time && index == o.index; }
};
// gtest finds this by argument lookup, so a failed list comparison prints steps like +250:0
// instead of raw bytes.
void PrintTo(const IconStep& s, std::ostream* out) { *out << "+" << s.time << ":" << s.index; }

class SessionTrayTest : public SessionTest {
protected:
  // Reads the tray log after the run, but the list must have been taken during the session with
  // SessionIcons. An empty list turns each logged icon change into index -1.
  std::vector<IconStep> IconSteps(const std::vector<HICON>& list) {
    std::vector<IconStep> steps;
    for (size_t i = 0; i < list.size(); i++) {
      EXPECT_NE(list[i], nullptr) << "icon " << i << " did not load";
      // Handles must differ pairwise because steps are identified by handle alone. With a
      // duplicate, the lookup below would report the last matching position and the expected cycle
      // would be ambiguous.
      for (size_t j = 0; j < i; j++) EXPECT_NE(list[i], list[j]) << "icons " << j << " and " << i;
    }
    for (const vdesk::TrayCall& call : vdesk::TrayLog()) {
      // NIM_ADD is skipped even though it can carry an icon, so neither the first display nor the
      // add on resume counts as a step.
      if (call.message != NIM_MODIFY || !(call.flags & NIF_ICON)) continue;
      int index = -1;
      for (size_t i = 0; i < list.size(); i++) {
        if (list[i] == call.icon) index = static_cast<int>(i);
      }
      steps.push_back({call.time - kStart, index});
    }
    return steps;
  }

  // The icon handles of the running session, in list order.
  static std::vector<HICON> SessionIcons() {
    std::vector<HICON> icons;
    VTrayIcon* tray = VSessionState::current.driver.trayIcon;
    if (tray == nullptr) return icons;
    for (int i = 0; i < tray->iconCount; i++) icons.push_back(tray->icons[i]);
    return icons;
  }
};

TEST_F(SessionTrayTest, HiddenIconNeverAppearsNorBlinks) {
  SettingsSpec plan = QuietSettings();
  plan.trayIconVisible = false;
  plan.trayIconBlinks = true;
  // Callbacks are queued before Run, because Run returns only once one of them has stopped the
  // session. At 450 ms four blink periods of 100 ms would have passed, so a wrongly started timer
  // has had time to act.
  vdesk::At(kStart + 450, [] {
    EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_TRAY_BLINK));
    StopCapture();
  });
  ASSERT_EQ(Run(plan, FilePath()), kStopped);
  for (const vdesk::TrayCall& call : vdesk::TrayLog()) {
    EXPECT_NE(call.message, static_cast<DWORD>(NIM_ADD));
    EXPECT_NE(call.flags & NIF_TIP, static_cast<UINT>(NIF_TIP));
  }
  EXPECT_TRUE(vdesk::TrayIcons().empty());
}

TEST_F(SessionTrayTest, ShownIconWithoutToolTipUntilTheFirstScreenshot) {
  HWND window = nullptr;
  vdesk::At(kStart + 10, [&] {
    // The window handle is copied while the session is live, so that it can be compared with the
    // logged NIM_ADD after Run has returned.
    window = captureWindow.load();
    StopCapture();
  });
  ASSERT_EQ(Run(QuietSettings(), FilePath()), kStopped);
  std::vector<vdesk::TrayCall> calls = vdesk::TrayLog();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(calls.front().hwnd, window);
  EXPECT_EQ(calls.front().id, 1u);
  EXPECT_EQ(calls.front().callbackMessage, 0x8400u);
  EXPECT_EQ(calls.back().message, static_cast<DWORD>(NIM_DELETE));
  for (const vdesk::TrayCall& call : calls) EXPECT_EQ(call.flags & NIF_TIP, 0u);
  EXPECT_TRUE(vdesk::TrayIcons().empty());
}

struct BlinkCase {
  const char* name;
  const char* kind;
  int icons;
};

void PrintTo(const BlinkCase& c, std::ostream* out) { *out << c.name; }

class SessionBlinkTest : public SessionTrayTest, public ::testing::WithParamInterface<BlinkCase> {};

TEST_P(SessionBlinkTest, CyclesEvery100msAndResetsOnPause) {
  const BlinkCase& c = GetParam();
  SettingsSpec plan = QuietSettings();
  plan.trayIconBlinks = true;
  std::vector<HICON> icons;
  vdesk::At(kStart + 1, [&] { icons = SessionIcons(); });
  // Two steps more than the list length prove the wrap to index 0 and the restart of the cycle.
  // The extra 50 ms puts the pause between two ticks: 950 for seven icons, 650 for four.
  const DWORD pauseAt = 100 * (c.icons + 2) + 50;
  vdesk::At(kStart + pauseAt, [] { PauseCapture(); });
  // A whole second of pause leaves room for ten more ticks, each of which would show up as an
  // unexpected step.
  vdesk::At(kStart + pauseAt + 1000, [] { StopCapture(); });
  ASSERT_EQ(Run(plan, FilePath(), c.kind), kStopped);
  ASSERT_EQ(icons.size(), static_cast<size_t>(c.icons));

  std::vector<IconStep> expected;
  // The icon at index 0 is already showing, so the first tick gives index 1. With four icons the
  // six steps are 1, 2, 3, 0, 1, 2.
  for (int step = 1; step <= c.icons + 2; step++) {
    expected.push_back({static_cast<DWORD>(100 * step), step % c.icons});
  }
  // The pause shows the first icon, and it stays until the session ends.
  expected.push_back({pauseAt, 0});
  EXPECT_THAT(IconSteps(icons), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SessionBlinkTest,
                         ::testing::Values(BlinkCase{"Slides", "slides", 7},
                                           BlinkCase{"Quiz", "quiz", 4}),
                         [](const ::testing::TestParamInfo<BlinkCase>& info) {
                           return info.param.name;
                         });

struct KindCase {
  const char* name;
  const char* kind;  // null: no kind
  int icons;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class SessionKindTest : public SessionTrayTest, public ::testing::WithParamInterface<KindCase> {};

// The kind must match exactly: a capital letter or a trailing blank already selects the seven
// default icons, as do an empty and a null kind.
TEST_P(SessionKindTest, OnlyQuizItselfChoosesTheQuizIcons) {
  const KindCase& c = GetParam();
  size_t loaded = 0;
  vdesk::At(kStart + 1, [&] {
    loaded = SessionIcons().size();
    StopCapture();
  });
  ASSERT_EQ(Run(QuietSettings(), FilePath(), c.kind), kStopped);
  EXPECT_EQ(loaded, static_cast<size_t>(c.icons));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SessionKindTest,
    ::testing::Values(KindCase{"Quiz", "quiz", 4}, KindCase{"UpperCase", "Quiz", 7},
                      KindCase{"TrailingBlank", "quiz ", 7}, KindCase{"Empty", "", 7},
                      KindCase{"Null", nullptr, 7}, KindCase{"Slides", "slides", 7}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

TEST_F(SessionTrayTest, BlinkingStopsWhilePausedAndRestartsOnResume) {
  SettingsSpec plan = QuietSettings();
  plan.trayIconBlinks = true;
  vdesk::At(kStart + 250, [] { PauseCapture(); });
  vdesk::At(kStart + 260,
            [] { EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_TRAY_BLINK)); });
  vdesk::At(kStart + 1000, [] { ResumeCapture(); });
  vdesk::At(kStart + 1001, [] {
    vdesk::TimerRecord timer;
    // A failed ASSERT leaves only this lambda, not the test, so the stop queued for 1150 still
    // ends the session.
    ASSERT_TRUE(vdesk::HasTimer(captureWindow.load(), TIMER_TRAY_BLINK, &timer));
    EXPECT_EQ(timer.elapse, 100u);
  });
  // Late enough for the tick at 1100, 100 ms after the resume, and too early for the one at 1200.
  vdesk::At(kStart + 1150, [] { StopCapture(); });
  std::vector<HICON> icons;
  // Queued last but due first: callbacks run by their virtual time, not by the order in which they
  // were added.
  vdesk::At(kStart + 1, [&] { icons = SessionIcons(); });
  ASSERT_EQ(Run(plan, FilePath()), kStopped);
  // Two steps, the reset at the pause, the add of the resume (first icon
  // again), then one step.
  EXPECT_THAT(IconSteps(icons),
              ElementsAre(IconStep{100, 1}, IconStep{200, 2}, IconStep{250, 0}, IconStep{1100, 1}));
}

struct ClickCase {
  const char* name;
  UINT mouseMessage;
  bool pauses;
};

void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class TrayClickTest : public SessionTrayTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(TrayClickTest, OnlyTheLeftButtonReleasePauses) {
  const ClickCase& c = GetParam();
  // The id 1 is the one the icon was added with. The assertion makes sure the click was delivered,
  // so a case that expects no pause cannot pass for lack of a click.
  vdesk::At(kStart + 100,
            [&] { ASSERT_TRUE(vdesk::ClickTrayIcon(captureWindow.load(), 1, c.mouseMessage)); });
  vdesk::At(kStart + 200, [] { StopCapture(); });
  ASSERT_EQ(Run(QuietSettings(), FilePath()), kStopped);
  if (c.pauses) {
    EXPECT_THAT(events.States(), ElementsAre(kCapturing, kPaused, kIdle));
  } else {
    EXPECT_THAT(events.States(), ElementsAre(kCapturing, kIdle));
  }
}

INSTANTIATE_TEST_SUITE_P(Buttons, TrayClickTest,
                         ::testing::Values(ClickCase{"LeftUp", WM_LBUTTONUP, true},
                                           ClickCase{"LeftDown", WM_LBUTTONDOWN, false},
                                           ClickCase{"RightUp", WM_RBUTTONUP, false},
                                           ClickCase{"LeftDoubleClick", WM_LBUTTONDBLCLK, false}),
                         [](const ::testing::TestParamInfo<ClickCase>& info) {
                           return info.param.name;
                         });

// The same button release that pauses a running session must not act as a toggle: a resume would
// add a second kCapturing before kIdle.
TEST_F(SessionTrayTest, LeftClickWhilePausedDoesNothing) {
  vdesk::At(kStart + 100, [] { PauseCapture(); });
  vdesk::At(kStart + 200, [] { vdesk::ClickTrayIcon(captureWindow.load(), 1, WM_LBUTTONUP); });
  vdesk::At(kStart + 300, [] { StopCapture(); });
  ASSERT_EQ(Run(QuietSettings(), FilePath()), kStopped);
  EXPECT_THAT(events.States(), ElementsAre(kCapturing, kPaused, kIdle));
}

TEST_F(SessionTrayTest, ToolTipUsesTheLocalizedSingularFormat) {
  TestBundle bundle({{"capture.VCaptureManager.slideToolTip", "Capture: %d slide"},
                     {"capture.VCaptureManager.slidesToolTip", "Capture: %d slides"}});
  vdesk::At(kStart + 10, [] {
    VCaptureController::UpdateToolTip();
    StopCapture();
  });
  ASSERT_EQ(Run(QuietSettings(), FilePath()), kStopped);
  EXPECT_STREQ(VSessionState::current.driver.toolTipText, "Capture: 0 slide");
  EXPECT_EQ(VSessionState::current.driver.singleToolTipFormat,
            VResourceManager::Instance().GetString("capture.VCaptureManager.slideToolTip"));
  bool shown = false;
  for (const vdesk::TrayCall& call : vdesk::TrayLog()) shown |= call.tip == "Capture: 0 slide";
  EXPECT_TRUE(shown);
}

struct FormatCase {
  const char* name;
  const char* single;  // null: no text for the key
  const char* expected;
  bool logged;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class ToolTipFormatTest : public SessionTrayTest,
                          public ::testing::WithParamInterface<FormatCase> {};

// A missing format, or one that is no format for a count, falls back to a
// plain count; the bad one is logged.
TEST_P(ToolTipFormatTest, Fallback) {
  const FormatCase& c = GetParam();
  TestBundle bundle;
  if (c.single != nullptr) bundle.Put("capture.VCaptureManager.slideToolTip", c.single);
  vdesk::At(kStart + 10, [] { StopCapture(); });
  ASSERT_EQ(Run(QuietSettings(), FilePath()), kStopped);
  EXPECT_STREQ(VSessionState::current.driver.toolTipText, c.expected);
  EXPECT_EQ(testing::Value(log.Lines(), HasLineContaining("Invalid tool tip format")), c.logged);
}

// A text without any conversion is accepted and shown as it stands, and %% and a field width are
// allowed too. %s would treat the count as a pointer and a second %d would read an argument that
// was never passed, so both are rejected.
INSTANTIATE_TEST_SUITE_P(
    Formats, ToolTipFormatTest,
    ::testing::Values(FormatCase{"Missing", nullptr, "0 screenshots", false},
                      FormatCase{"Plain", "Aufnahme", "Aufnahme", false},
                      FormatCase{"Percent", "%d%% done", "0% done", false},
                      FormatCase{"Width", "[%3d]", "[  0]", false},
                      FormatCase{"StringConversion", "%s slides", "0 screenshots", true},
                      FormatCase{"TwoCounts", "%d of %d", "0 screenshots", true}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

}  // namespace
}  // namespace capture::test
