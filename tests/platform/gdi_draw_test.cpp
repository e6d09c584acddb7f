// Regions, pens, brushes and Rectangle of the host layer, and painting
// through a window DC clipped by the window region, as the border does.
#include "gdi_test_support.h"

#include <string>

namespace {

// Common base of the region, rectangle and frame suites; it adds nothing to World itself.
class DrawTest : public gdi_test::World {};

// ---- Regions ----

struct RegionCase {
  const char* name;
  RECT a;
  RECT b;
  // One of the RGN_ modes. Rectangle a is both first source and destination, so for RGN_COPY the
  // result is a itself and b has no influence.
  int mode;
  // Expected from both CombineRgn and GetRgnBox: empty, one rectangle, or more complex than that.
  int type;
  RECT box;
  // Points are tested half-open like the rectangles: {0, 0, 20, 20} contains (19, 19) but not (20,
  // 20).
  std::vector<POINT> inside;
  std::vector<POINT> outside;
};

class RegionTest : public DrawTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(RegionTest, CombinedRegionHasTheExpectedPointsAndBox) {
  const RegionCase& c = GetParam();
  HRGN a = CreateRectRgn(c.a.left, c.a.top, c.a.right, c.a.bottom);
  HRGN b = CreateRectRgn(c.b.left, c.b.top, c.b.right, c.b.bottom);
  // The result is written over a, one of its own sources, so the combination must read both
  // operands before it changes the destination.
  EXPECT_EQ(CombineRgn(a, a, b, c.mode), c.type);
  for (const POINT& p : c.inside)
    EXPECT_TRUE(PtInRegion(a, p.x, p.y)) << "(" << p.x << ", " << p.y << ")";
  for (const POINT& p : c.outside)
    EXPECT_FALSE(PtInRegion(a, p.x, p.y)) << "(" << p.x << ", " << p.y << ")";
  RECT box;
  EXPECT_EQ(GetRgnBox(a, &box), c.type);
  EXPECT_EQ(box.left, c.box.left);
  EXPECT_EQ(box.top, c.box.top);
  EXPECT_EQ(box.right, c.box.right);
  EXPECT_EQ(box.bottom, c.box.bottom);
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_TRUE(DeleteObject(b));
  // CombineRgn makes no new handle, so deleting the two created regions must bring the count back
  // to zero.
  EXPECT_EQ(vdesk::LiveGdiCounts().regions, 0);
}

// The points sit on either side of the edges. In "XorOfOverlapping", (10, 5) is inside because a
// ends before x = 10 and only b holds it, while (5, 5) is in both and drops out. (0, 14) is in
// neither, though the bounding box {0, 0, 15, 15} covers it. In "Diff" b removes the lower half of
// a, and what is left is again one rectangle, hence SIMPLEREGION.
INSTANTIATE_TEST_SUITE_P(
    Modes, RegionTest,
    ::testing::Values(
        // The border's frame: the inner rectangle is a hole.
        RegionCase{"XorLeavesTheHole",
                   {0, 0, 20, 20},
                   {2, 2, 18, 18},
                   RGN_XOR,
                   COMPLEXREGION,
                   {0, 0, 20, 20},
                   {{0, 0}, {1, 1}, {19, 19}, {10, 1}, {1, 10}, {18, 10}, {10, 18}},
                   {{2, 2}, {10, 10}, {17, 17}, {20, 20}, {20, 0}, {-1, 5}}},
        RegionCase{"XorOfOverlapping",
                   {0, 0, 10, 10},
                   {5, 5, 15, 15},
                   RGN_XOR,
                   COMPLEXREGION,
                   {0, 0, 15, 15},
                   {{0, 0}, {9, 4}, {4, 9}, {14, 14}, {10, 5}},
                   {{5, 5}, {9, 9}, {0, 14}, {14, 0}}},
        RegionCase{"Or",
                   {0, 0, 10, 10},
                   {5, 5, 15, 15},
                   RGN_OR,
                   COMPLEXREGION,
                   {0, 0, 15, 15},
                   {{0, 0}, {7, 7}, {14, 14}},
                   {{0, 14}, {14, 0}, {15, 15}}},
        RegionCase{"And",
                   {0, 0, 10, 10},
                   {5, 5, 15, 15},
                   RGN_AND,
                   SIMPLEREGION,
                   {5, 5, 10, 10},
                   {{5, 5}, {9, 9}},
                   {{4, 4}, {10, 10}, {0, 0}}},
        RegionCase{"AndOfDisjointIsEmpty",
                   {0, 0, 4, 4},
                   {6, 6, 8, 8},
                   RGN_AND,
                   NULLREGION,
                   {0, 0, 0, 0},
                   {},
                   {{0, 0}, {6, 6}}},
        RegionCase{"Diff",
                   {0, 0, 10, 10},
                   {0, 5, 10, 10},
                   RGN_DIFF,
                   SIMPLEREGION,
                   {0, 0, 10, 5},
                   {{0, 0}, {9, 4}},
                   {{0, 5}, {9, 9}}},
        RegionCase{"Copy",
                   {3, 4, 5, 6},
                   {0, 0, 1, 1},
                   RGN_COPY,
                   SIMPLEREGION,
                   {3, 4, 5, 6},
                   {{3, 4}, {4, 5}},
                   {{5, 6}, {0, 0}}}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

TEST_F(DrawTest, RegionCallsRefuseDeadHandlesAndBadModes) {
  HRGN a = CreateRectRgn(0, 0, 4, 4);
  HRGN b = CreateRectRgn(2, 2, 6, 6);
  // The valid modes run from RGN_AND, 1, to RGN_COPY, 5, so 0 and 6 are the nearest values outside
  // them.
  EXPECT_EQ(CombineRgn(a, a, b, 0), ERROR);
  EXPECT_EQ(CombineRgn(a, a, b, 6), ERROR);
  DeleteObject(b);
  EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), ERROR);  // b is gone
  EXPECT_FALSE(PtInRegion(b, 3, 3));
  RECT box;
  EXPECT_EQ(GetRgnBox(b, &box), ERROR);
  // Corners in any order make the same rectangle.
  HRGN flipped = CreateRectRgn(4, 4, 0, 0);
  // Also shows that the three refused CombineRgn calls left a as it was, still (0, 0) to (4, 4).
  EXPECT_TRUE(EqualRgn(a, flipped));
  DeleteObject(a);
  DeleteObject(flipped);
}

// ---- Rectangle on a memory bitmap ----

struct RectangleCase {
  const char* name;
  // The outline is one pixel wide in all cases and is drawn inside the rectangle, except with
  // NULL_PEN, which draws none.
  int pen;    // stock pen, or -1 for a black PS_DOT pen
  int brush;  // stock brush
  // Decides what happens in the gaps of the dotted pen: OPAQUE fills them with the background
  // colour, TRANSPARENT leaves the grey.
  int bkMode;
  RECT rect;
  // Expected 8x6 picture: '.' untouched (grey), 'B' black, 'W' white.
  std::vector<std::string> picture;
};

class RectangleTest : public DrawTest, public ::testing::WithParamInterface<RectangleCase> {};

// Draws one rectangle on a grey 8 x 6 bitmap and turns the result into text rows, so that a
// failure shows the picture itself.
TEST_P(RectangleTest, OutlineAndFillFollowGdiRules) {
  const RectangleCase& c = GetParam();
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 6);
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  // Grey differs from both black and white, which makes pixels that Rectangle did not touch
  // visible as '.'.
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  RECT all = {0, 0, 8, 6};
  FillRect(mem, &all, grey);
  HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  // The dotted pen is created in every case, even where a stock pen is used, so the clean-up below
  // is the same for all of them.
  HGDIOBJ oldPen = SelectObject(mem, c.pen < 0 ? static_cast<HGDIOBJ>(dot) : GetStockObject(c.pen));
  HGDIOBJ oldBrush = SelectObject(mem, GetStockObject(c.brush));
  SetBkMode(mem, c.bkMode);
  EXPECT_TRUE(Rectangle(mem, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom));
  for (int y = 0; y < 6; ++y) {
    std::string row;
    for (int x = 0; x < 8; ++x) {
      COLORREF p = GetPixel(mem, x, y);
      // A colour that is none of the three becomes '?', which no expected row contains, so it
      // fails the comparison.
      row += p == 0 ? 'B' : p == 0xFFFFFF ? 'W' : p == RGB(128, 128, 128) ? '.' : '?';
    }
    EXPECT_EQ(row, c.picture[y]) << "row " << y;
  }
  // The old objects go back in first; the pen and the bitmap could not be deleted while selected,
  // and the final count would then not be zero.
  SelectObject(mem, oldPen);
  SelectObject(mem, oldBrush);
  SelectObject(mem, oldBitmap);
  DeleteObject(dot);
  DeleteObject(grey);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(vdesk::LiveGdiObjectCount(), 0);
}

// For {1, 1, 7, 5} the outline runs over columns 1..6 and rows 1..4; without a pen the fill covers
// only columns 1..5 and rows 1..3. The dotted outline of the full 8 x 6 bitmap has 2 * 7 + 2 * 5 =
// 24 pixels. Its pattern runs on around the corners: pixels 6, 7 and 8 are black, which are (6,
// 0), (7, 0) and (7, 1).
INSTANTIATE_TEST_SUITE_P(
    Pens, RectangleTest,
    ::testing::Values(
        RectangleCase{"DefaultDcBlackPenWhiteBrush",
                      BLACK_PEN,
                      WHITE_BRUSH,
                      OPAQUE,
                      {1, 1, 7, 5},
                      {"........", ".BBBBBB.", ".BWWWWB.", ".BWWWWB.", ".BBBBBB.", "........"}},
        RectangleCase{"NullPenFillsOneLessRightAndBottom",
                      NULL_PEN,
                      BLACK_BRUSH,
                      OPAQUE,
                      {1, 1, 7, 5},
                      {"........", ".BBBBB..", ".BBBBB..", ".BBBBB..", "........", "........"}},
        RectangleCase{"NullBrushLeavesTheInside",
                      WHITE_PEN,
                      NULL_BRUSH,
                      OPAQUE,
                      {0, 0, 8, 6},
                      {"WWWWWWWW", "W......W", "W......W", "W......W", "W......W", "WWWWWWWW"}},
        // Three on, three off, clockwise from the top-left corner.
        RectangleCase{"DottedPenOpaqueGapsTakeTheBackground",
                      -1,
                      NULL_BRUSH,
                      OPAQUE,
                      {0, 0, 8, 6},
                      {"BBBWWWBB", "W......B", "W......W", "W......W", "B......W", "BBWWWBBB"}},
        RectangleCase{"DottedPenTransparentGapsStay",
                      -1,
                      NULL_BRUSH,
                      TRANSPARENT,
                      {0, 0, 8, 6},
                      {"BBB...BB", ".......B", "........", "........", "B.......", "BB...BBB"}}),
    [](const ::testing::TestParamInfo<RectangleCase>& info) {
      return std::string(info.param.name);
    });

// ---- Painting the border through a window DC ----

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Leaves every message to the default handling, so the frame's pixels come from PaintFrame and
  // not from a paint handler.
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Sets up a topmost popup whose window region is a frame two pixels wide around a capture
// rectangle, over a patterned screen. PaintFrame draws it, and the tests then look at the window's
// own pixels, the composed screen and the screen DC.
class FrameWindowTest : public DrawTest {
protected:
  // The capture rectangle and the window around it, 2 pixels wider per side.
  const RECT capture = {100, 100, 300, 250};
  // The capture is 200 x 150; two pixels on each side make 204 x 154.
  const LONG W = 204, H = 154;

  void SetUp() override {
    // The base set-up runs first, because the screen, pattern and window below are built on the
    // state it leaves.
    DrawTest::SetUp();
    vdesk::SetScreen(RECT{0, 0, 640, 480});
    gdi_test::PaintPattern(RECT{0, 0, 640, 480});
    WNDCLASSA wc;
    // The zeroed fields include hbrBackground. Without a class brush the default erase has nothing
    // to fill with, which the not-painted checks rely on.
    std::memset(&wc, 0, sizeof(wc));
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = vdesk::LibraryModule();
    wc.lpszClassName = "GdiTestFrame";
    // Classes outlive Reset, as they outlive a session.
    if (RegisterClassA(&wc) == 0) {
      // An already registered class is fine. Another error is fatal here, and googletest then
      // skips the test body.
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    }
    // The window starts at (98, 98), so window pixel (2, 2) lies on the first pixel of the capture
    // rectangle.
    hwnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "GdiTestFrame", "frame", WS_POPUP,
                           capture.left - 2, capture.top - 2, W, H, nullptr, nullptr,
                           vdesk::LibraryModule(), nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Window regions use window coordinates, so the outer rectangle starts at (0, 0) and not at
    // the window's place on the screen.
    HRGN outer = CreateRectRgn(0, 0, W, H);
    HRGN inner = CreateRectRgn(2, 2, W - 2, H - 2);
    // The inner rectangle lies wholly inside the outer one, so XOR cuts it out and leaves the
    // frame of two pixels.
    CombineRgn(outer, outer, inner, RGN_XOR);
    DeleteObject(inner);
    // From here on the system owns the region, so outer must not be used or deleted any more;
    // inner was only read and has been deleted above.
    SetWindowRgn(hwnd, outer, FALSE);
    ShowWindow(hwnd, SW_SHOWNA);
  }

  // What the border's paint handler does.
  void PaintFrame() {
    // The first Rectangle fills the whole window white, and the region lets only the frame
    // through. The second draws the dots over the outermost ring and fills the rest white again.
    // So the outer ring ends up dotted, with white gaps from the default opaque background, and
    // the inner ring stays white.
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_PEN));
    Rectangle(dc, 0, 0, W, H);
    HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    SelectObject(dc, dot);
    Rectangle(dc, 0, 0, W, H);
    // Puts back the pen the DC had at first, not the white one, and frees the dotted pen for
    // deletion.
    SelectObject(dc, old);
    DeleteObject(dot);
    ReleaseDC(hwnd, dc);
  }

  // The outer ring clockwise from the top-left corner.
  std::vector<POINT> OuterRing() const {
    // Each side stops one pixel short of the next corner, so each corner appears once: 203 + 153 +
    // 203 + 153 = 712 points. The order matters, because the index of a point gives its place in
    // the dot pattern.
    std::vector<POINT> ring;
    for (LONG x = 0; x < W - 1; ++x) ring.push_back({x, 0});
    for (LONG y = 0; y < H - 1; ++y) ring.push_back({W - 1, y});
    for (LONG x = W - 1; x > 0; --x) ring.push_back({x, H - 1});
    for (LONG y = H - 1; y > 0; --y) ring.push_back({0, y});
    return ring;
  }

  // Set by SetUp for each test and used as window handle and, after DestroyWindow, still as the
  // key to the recorded pixels.
  HWND hwnd = nullptr;
};

TEST_F(FrameWindowTest, TwoPixelFrameIsADottedOuterRingAndAWhiteInnerRing) {
  PaintFrame();
  std::vector<POINT> ring = OuterRing();
  int wrong = 0;
  for (size_t k = 0; k < ring.size(); ++k) {
    // The pattern repeats every six pixels, three black and three white, and is not restarted at
    // the corners.
    vdesk::Pixel expected = k % 6 < 3 ? 0x000000 : 0xFFFFFF;
    if (vdesk::WindowPixel(hwnd, ring[k].x, ring[k].y) != expected) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(vdesk::WindowPixel(hwnd, 0, 0), 0x000000u);
  EXPECT_EQ(vdesk::WindowPixel(hwnd, 3, 0), 0xFFFFFFu);
  // The inner ring is row 1 and row H - 2, then column 1 and column W - 2; its corners are checked
  // twice, which does no harm.
  for (LONG x = 1; x < W - 1; ++x) {
    EXPECT_EQ(vdesk::WindowPixel(hwnd, x, 1), 0xFFFFFFu);
    EXPECT_EQ(vdesk::WindowPixel(hwnd, x, H - 2), 0xFFFFFFu);
  }
  for (LONG y = 1; y < H - 1; ++y) {
    EXPECT_EQ(vdesk::WindowPixel(hwnd, 1, y), 0xFFFFFFu);
    EXPECT_EQ(vdesk::WindowPixel(hwnd, W - 2, y), 0xFFFFFFu);
  }
  // The region clipped the fill: nothing inside the frame was painted.
  EXPECT_EQ(vdesk::WindowPixel(hwnd, 2, 2), vdesk::VD_NOT_PAINTED);
  EXPECT_EQ(vdesk::WindowPixel(hwnd, W / 2, H / 2), vdesk::VD_NOT_PAINTED);
  // The outer ring has 2 * 204 + 2 * 154 - 4 = 712 pixels and the inner 2 * 202 + 2 * 152 - 4 =
  // 704. Together these are 1416, which equals 204 * 154 - 200 * 150, so nothing was painted
  // outside the frame.
  EXPECT_EQ(vdesk::WindowPaintedCount(hwnd),
            static_cast<size_t>(2 * W + 2 * H - 4 + 2 * (W - 2) + 2 * (H - 2) - 4));
  EXPECT_EQ(vdesk::LiveDcCount(), 0);
  EXPECT_EQ(vdesk::LiveGdiCounts().pens, 0);
}

TEST_F(FrameWindowTest, ScreenCopiesSeeTheFrameAroundButNotInsideTheCaptureRectangle) {
  PaintFrame();
  // On the frame the composed screen shows the window's pixels.
  EXPECT_EQ(vdesk::ComposedPixel(capture.left - 2, capture.top - 2), 0x000000u);
  EXPECT_EQ(vdesk::ComposedPixel(capture.left - 1, capture.top + 10), 0xFFFFFFu);
  // Inside, a copy of the capture rectangle is the screen alone.
  std::vector<vdesk::Pixel> inside = vdesk::ComposedPixels(capture);
  int wrong = 0;
  for (LONG y = capture.top; y < capture.bottom; ++y)
    for (LONG x = capture.left; x < capture.right; ++x)
      if (inside[(y - capture.top) * (capture.right - capture.left) + (x - capture.left)] !=
          gdi_test::Pattern(x, y))
        ++wrong;
  EXPECT_EQ(wrong, 0);
  // A hidden window shows nothing; the screen beneath comes back.
  ShowWindow(hwnd, SW_HIDE);
  EXPECT_EQ(vdesk::ComposedPixel(capture.left - 2, capture.top - 2),
            gdi_test::Pattern(capture.left - 2, capture.top - 2));
  // What it painted goes with the window: a process that opens and closes
  // windows all day keeps no screen-sized memory for each.
  EXPECT_EQ(vdesk::WindowPixel(hwnd, 0, 0), 0x000000u);
  DestroyWindow(hwnd);
  EXPECT_EQ(vdesk::WindowPixel(hwnd, 0, 0), vdesk::VD_NOT_PAINTED);
  EXPECT_EQ(vdesk::WindowPaintedCount(hwnd), 0u);
}

TEST_F(FrameWindowTest, TheScreenDcShowsTheFrameAsPainted) {
  PaintFrame();
  HDC screen = GetDC(nullptr);
  int wrong = 0;
  for (const POINT& p : OuterRing()) {
    vdesk::Pixel painted = vdesk::WindowPixel(hwnd, p.x, p.y);
    // Window pixels are 0xRRGGBB while GetPixel returns a COLORREF with red in the low byte, so
    // the channels are taken apart and put together again.
    COLORREF expected = RGB((painted >> 16) & 0xFF, (painted >> 8) & 0xFF, painted & 0xFF);
    // The window's origin is two pixels up and left of the capture rectangle, so ring points are
    // shifted by (98, 98).
    if (GetPixel(screen, capture.left - 2 + p.x, capture.top - 2 + p.y) != expected) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  ReleaseDC(nullptr, screen);
}

TEST_F(DrawTest, WindowDcOfACaptionedWindowStartsAtItsClientArea) {
  vdesk::AppWindowSpec plan;
  // The window is 100 x 80. With a caption of 24 the client area is 56 rows high, so the last row
  // of the DC is 55 and row 57 lies outside.
  plan.rect = RECT{10, 10, 110, 90};
  plan.captionHeight = 24;
  plan.threadId = 0x300;
  HWND app = vdesk::AddWindow(plan);
  HDC dc = GetDC(app);
  ASSERT_NE(dc, nullptr);
  EXPECT_NE(SetPixel(dc, 0, 0, RGB(255, 0, 0)), CLR_INVALID);
  EXPECT_EQ(SetPixel(dc, 0, 57, RGB(255, 0, 0)), CLR_INVALID);  // below the client area
  ReleaseDC(app, dc);
  // Client pixel (0, 0) is window pixel (0, 24), just below the caption.
  EXPECT_EQ(vdesk::WindowPixel(app, 0, 24), 0xFF0000u);
  // Exactly one pixel: the refused SetPixel must not have painted anything.
  EXPECT_EQ(vdesk::WindowPaintedCount(app), 1u);
}

}  // namespace
