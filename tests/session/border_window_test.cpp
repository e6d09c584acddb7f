// The border window: where it is, what its region leaves uncovered, what it
// paints, and that showing it takes nothing from the application in front.
#include <stdint.h>

#include "session/VCaptureController.h"
#include "session/VCaptureWindow.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;

// One placement of the capture rectangle; bounds are in screen coordinates and may be negative on
// a second monitor.
struct BorderCase {
  const char* name;
  std::vector<RECT> monitors;  // empty: the default screen
  BoundsSpec bounds;
};

void PrintTo(const BorderCase& c, std::ostream* out) { *out << c.name; }

// Runs a whole session per placement and looks at its border window from a callback on the virtual
// clock. What needs a live window is checked inside the callback; the copied record and the
// painted pixels are checked after the session has ended.
class BorderWindowTest : public SessionTest, public ::testing::WithParamInterface<BorderCase> {
protected:
  // Runs a session and looks at its window while it is shown.
  void RunAndInspect(const BoundsSpec& bounds, const std::function<void()>& whileShown = {}) {
    SettingsSpec plan = QuietSettings();
    plan.bounds = bounds;
    // Run returns only when the session is over, so the inspection is scheduled beforehand and
    // ends the session itself through StopCapture. The members keep the handle and the record for
    // the checks that follow.
    vdesk::At(kStart + 10, [this, whileShown] {
      window = captureWindow.load();
      ASSERT_TRUE(vdesk::FindWindowRecord(window, &shown));
      if (whileShown) whileShown();
      StopCapture();
    });
    ASSERT_EQ(Run(plan, FilePath()), kStopped);
  }

  HWND window = nullptr;
  vdesk::WindowRecord shown;
};

TEST_P(BorderWindowTest, FramesTheCaptureRectangle) {
  const BorderCase& c = GetParam();
  // The monitors must be in place before the session starts and positions its window.
  if (!c.monitors.empty()) vdesk::SetMonitors(c.monitors);
  const BoundsSpec& b = c.bounds;
  // The ring adds 2 pixels on each side: 800 x 600 gives a window of 804 x 604, and 5 x 3 gives 9
  // x 7.
  const int w = b.width + 4;
  const int h = b.height + 4;
  std::vector<std::string> outcome;
  RunAndInspect(b, [&] {
    // The region, in window coordinates, is the 2-pixel ring only.
    ASSERT_NE(shown.region, nullptr);
    const struct {
      int x, y;
      bool inside;
    } probes[] = {
        {0, 0, true},         {1, 1, true},          {2, 2, false},        {w - 1, h - 1, true},
        {w - 2, h - 2, true}, {w - 3, h - 3, false}, {w / 2, 0, true},     {w / 2, 1, true},
        {w / 2, 2, false},    {0, h / 2, true},      {w - 1, h / 2, true}, {w / 2, h / 2, false},
        {w, h / 2, false},    {-1, 0, false},
    };
    // The probes sit on both sides of each boundary: 1 is the last ring pixel at the left and 2
    // the first in the hole, w - 3 the last in the hole and w - 2 back on the ring. The points at
    // w and -1 lie outside the window.
    for (const auto& probe : probes) {
      EXPECT_EQ(PtInRegion(shown.region, probe.x, probe.y) != FALSE, probe.inside)
          << "(" << probe.x << ", " << probe.y << ")";
    }
    // Clicks inside the capture rectangle reach the windows beneath; the
    // frame itself is the border window.
    POINT centre = {b.x + b.width / 2, b.y + b.height / 2};
    // The first pixel of the capture rectangle, at (2, 2) in the window, where a hole one pixel
    // too small would show.
    POINT corner = {b.x, b.y};
    POINT frame = {b.x - 1, b.y + b.height / 2};
    EXPECT_NE(WindowFromPoint(centre), window);
    EXPECT_NE(WindowFromPoint(corner), window);
    EXPECT_EQ(WindowFromPoint(frame), window);
  });
  EXPECT_EQ(shown.className, "ScreenshotWndClass");
  EXPECT_EQ(shown.title, "Screenshot");
  EXPECT_EQ(shown.exStyle, static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
  // WS_VISIBLE is masked out because it reflects whether the window is shown, which has its own
  // check below.
  EXPECT_EQ(shown.style & ~static_cast<DWORD>(WS_VISIBLE), static_cast<DWORD>(WS_POPUP));
  EXPECT_TRUE(shown.visible);
  EXPECT_FALSE(shown.activated);
  EXPECT_EQ(shown.parent, nullptr);
  // The window is the capture rectangle grown by 2 on each side. For the monitor left of the
  // primary that means -1002 to -598 across, so negative coordinates must pass through unchanged.
  EXPECT_EQ(shown.rect.left, b.x - 2);
  EXPECT_EQ(shown.rect.top, b.y - 2);
  EXPECT_EQ(shown.rect.right, b.x + b.width + 2);
  EXPECT_EQ(shown.rect.bottom, b.y + b.height + 2);
}

TEST_P(BorderWindowTest, PaintsADottedOuterRingAndAWhiteInnerRing) {
  const BorderCase& c = GetParam();
  if (!c.monitors.empty()) vdesk::SetMonitors(c.monitors);
  const int w = c.bounds.width + 4;
  const int h = c.bounds.height + 4;
  const vdesk::Pixel black = vdesk::Rgb(0, 0, 0);
  const vdesk::Pixel white = vdesk::Rgb(255, 255, 255);
  RunAndInspect(c.bounds, [&] {
    EXPECT_GE(shown.paintCount, 1);
    // Inner ring: white all round.
    for (int x = 1; x < w - 1; x++) {
      ASSERT_EQ(vdesk::WindowPixel(window, x, 1), white) << "top inner " << x;
      ASSERT_EQ(vdesk::WindowPixel(window, x, h - 2), white) << "bottom inner " << x;
    }
    for (int y = 1; y < h - 1; y++) {
      ASSERT_EQ(vdesk::WindowPixel(window, 1, y), white) << "left inner " << y;
      ASSERT_EQ(vdesk::WindowPixel(window, w - 2, y), white) << "right inner " << y;
    }
    // Outer ring: dotted, black on white, along every edge.
    std::vector<std::pair<int, int>> ring;
    for (int x = 0; x < w; x++) ring.push_back({x, 0}), ring.push_back({x, h - 1});
    for (int y = 1; y < h - 1; y++) ring.push_back({0, y}), ring.push_back({w - 1, y});
    size_t blacks = 0;
    for (const auto& p : ring) {
      vdesk::Pixel pixel = vdesk::WindowPixel(window, p.first, p.second);
      ASSERT_TRUE(pixel == black || pixel == white)
          << "outer (" << p.first << ", " << p.second << ")";
      blacks += pixel == black;
    }
    EXPECT_GE(blacks, ring.size() / 4);
    EXPECT_LE(blacks, ring.size() * 3 / 4);
    // Nothing is painted over the capture area.
    EXPECT_EQ(vdesk::WindowPixel(window, 2, 2), vdesk::VD_NOT_PAINTED);
    EXPECT_EQ(vdesk::WindowPixel(window, w / 2, h / 2), vdesk::VD_NOT_PAINTED);
    EXPECT_EQ(vdesk::WindowPaintedCount(window), static_cast<size_t>(2 * w + 2 * h - 4) * 2 - 8);
  });
}

// The small case has odd sides and a hole hardly wider than the ring, which brings out rounding
// and off-by-one errors. The two monitor cases lie wholly at negative x or negative y.
INSTANTIATE_TEST_SUITE_P(Placements, BorderWindowTest,
                         ::testing::Values(BorderCase{"Primary", {}, {100, 100, 800, 600}},
                                           BorderCase{"Small", {}, {10, 20, 5, 3}},
                                           BorderCase{"MonitorLeftOfPrimary",
                                                      {{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}},
                                                      {-1000, 100, 400, 300}},
                                           BorderCase{"MonitorAbovePrimary",
                                                      {{0, 0, 1920, 1080}, {0, -900, 1600, 0}},
                                                      {50, -600, 640, 480}}),
                         [](const ::testing::TestParamInfo<BorderCase>& info) {
                           return info.param.name;
                         });

// Both counts are taken outside Run, so whatever the session created for its window must be
// released by the time Run returns.
TEST_F(SessionTest, BorderWindowLeavesNoGdiObjectsBehind) {
  vdesk::GdiCounts before = vdesk::LiveGdiCounts();
  vdesk::At(kStart + 10, [] { StopCapture(); });
  ASSERT_EQ(Run(QuietSettings(), FilePath()), kStopped);
  vdesk::GdiCounts after = vdesk::LiveGdiCounts();
  EXPECT_EQ(after.dcs, before.dcs);
  EXPECT_EQ(after.pens, before.pens);
  EXPECT_EQ(after.regions, before.regions);
  EXPECT_EQ(after.icons, before.icons);
}

// The application under the capture rectangle is brought to the front; the
// border window itself never takes the foreground.
TEST_F(SessionTest, OnlyTheRootWindowUnderTheCentreIsMadeForeground) {
  HWND other = vdesk::AddAppWindow({1000, 0, 1900, 500}, "other", 0x310);
  HWND editor = vdesk::AddAppWindow({50, 50, 950, 750}, "editor", 0x311);
  HWND edit = vdesk::AddChildWindow(editor, {60, 80, 940, 740});
  // Another application starts in front, so the editor can reach the foreground only through a
  // request made by the session.
  vdesk::SetForeground(other);
  HWND foregroundWhileCapturing = nullptr;
  vdesk::At(kStart + 10, [&] {
    foregroundWhileCapturing = GetForegroundWindow();
    StopCapture();
  });
  ASSERT_EQ(Run(QuietSettings(), FilePath()), kStopped);
  (void)edit;
  // The child window is what lies under the centre, yet the request must name its top-level
  // parent, and there must be exactly one.
  EXPECT_THAT(vdesk::ForegroundRequests(), ElementsAre(editor));
  EXPECT_EQ(foregroundWhileCapturing, editor);
  char line[64];
  // The handle goes through intptr_t because a pointer cannot be cast straight to a narrower int,
  // which %d expects.
  snprintf(line, sizeof(line), "Found Root Window: %d",
           static_cast<int>(reinterpret_cast<intptr_t>(editor)));
  EXPECT_THAT(log.Lines(), HasDebug(line));
}

TEST_F(SessionTest, ShowingTheBorderKeepsTheForegroundWindow) {
  HWND editor = vdesk::AddAppWindow({1000, 0, 1900, 500}, "editor", 0x311);
  vdesk::SetForeground(editor);
  // Nothing of that application lies under the capture rectangle's centre.
  vdesk::At(kStart + 10, [] { StopCapture(); });
  ASSERT_EQ(Run(QuietSettings(), FilePath()), kStopped);
  std::vector<HWND> requests = vdesk::ForegroundRequests();
  // An empty list passes, as does a request for a handle without a window record; a request for a
  // window that has one fails.
  for (HWND request : requests) {
    vdesk::WindowRecord record;
    EXPECT_FALSE(vdesk::FindWindowRecord(request, &record))
        << "the border window was made foreground";
  }
}

}  // namespace
}  // namespace capture::test
