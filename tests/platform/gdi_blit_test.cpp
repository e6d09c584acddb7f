// Screen copies, bitmaps and DIB reads of the host layer, the way the
// screen and cursor capturers use them, with their faults and accounting.
#include "gdi_test_support.h"

#include <string>

using gdi_test::Pattern;
using gdi_test::ReadDib32;

namespace {

// Adds nothing to World. It gives these tests a suite name of their own and serves as the common
// base of ScreenGrabTest and BlitFaultTest.
class BlitTest : public gdi_test::World {};

struct GrabCase {
  // Becomes the suffix of the generated test name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  // Half-open rectangles that may have negative coordinates. They may leave gaps between them,
  // which belong to no monitor.
  std::vector<RECT> monitors;
  RECT grab;  // x, y, right, bottom in screen coordinates
};

// Copies `grab` from the screen into a new compatible bitmap as the screen
// capturer does: desktop DC, memory DC, BitBlt SRCCOPY, deselect, release.
HBITMAP Grab(const RECT& grab, bool* blitOk) {
  // Right and bottom are exclusive: the grab {10, 20, 74, 68} gives a bitmap of 64 x 48.
  LONG w = grab.right - grab.left, h = grab.bottom - grab.top;
  HDC screen = GetDC(GetDesktopWindow());
  // Made for the screen DC on purpose. A bitmap made for the new memory DC would be monochrome and
  // lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HDC mem = CreateCompatibleDC(screen);
  // The previous bitmap is kept so that it can be put back; a bitmap still selected into a DC
  // cannot be deleted.
  HGDIOBJ old = SelectObject(mem, bitmap);
  *blitOk = BitBlt(mem, 0, 0, w, h, screen, grab.left, grab.top, SRCCOPY) != FALSE;
  // After this the new bitmap is in no DC, so the caller, who owns it, can read it and must delete
  // it with DeleteObject.
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(GetDesktopWindow(), screen);
  return bitmap;
}

// Left and top belong to a monitor, right and bottom do not. With {-400, 0, 0, 300} next to {0, 0,
// 640, 480}, x = -1 is on the first and x = 0 on the second, so touching monitors leave no seam.
bool OnSomeMonitor(const std::vector<RECT>& monitors, LONG x, LONG y) {
  for (const RECT& m : monitors)
    if (x >= m.left && x < m.right && y >= m.top && y < m.bottom) return true;
  return false;
}

class ScreenGrabTest : public BlitTest, public ::testing::WithParamInterface<GrabCase> {};

// Paints a pattern whose colour depends on the position, grabs a rectangle and reads the same
// bitmap in both row orders. A shifted, flipped or wrongly clipped copy therefore shows up as a
// pixel mismatch rather than passing by chance.
TEST_P(ScreenGrabTest, BottomUpAndTopDownDibsHoldTheScreenPixelExactly) {
  const GrabCase& c = GetParam();
  // The monitors come first, because the pattern is painted over the virtual screen that they
  // span.
  vdesk::SetMonitors(c.monitors);
  gdi_test::PaintPattern(vdesk::VirtualScreen());
  LONG w = c.grab.right - c.grab.left, h = c.grab.bottom - c.grab.top;
  bool blitOk = false;
  HBITMAP bitmap = Grab(c.grab, &blitOk);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(blitOk);

  int lines = 0;
  // A positive height asks for a bottom-up DIB, the negative height below for a top-down one. Both
  // reads must yield the same picture once the rows are indexed accordingly.
  std::vector<DWORD> bottomUp = ReadDib32(bitmap, w, h, &lines);
  EXPECT_EQ(lines, h);
  std::vector<DWORD> topDown = ReadDib32(bitmap, w, -h);
  int mismatches = 0;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      // Bitmap coordinates are turned back into screen coordinates: for a grab starting at x =
      // -30, column 5 is screen column -25.
      LONG sx = c.grab.left + x, sy = c.grab.top + y;
      // Off every monitor the copy is black; the fourth byte is always 0.
      DWORD expected = OnSomeMonitor(c.monitors, sx, sy) ? Pattern(sx, sy) : 0;
      // The bottom row comes first in this buffer, so with h = 48 the top row y = 0 is found at
      // row 47.
      DWORD up = bottomUp[static_cast<size_t>(h - 1 - y) * w + x];
      DWORD down = topDown[static_cast<size_t>(y) * w + x];
      if (up != expected || down != expected) {
        // Only the first four mismatches are printed, but all are counted, so a wholly wrong copy
        // does not flood the log.
        if (++mismatches < 5)
          ADD_FAILURE() << "at (" << sx << ", " << sy << "): expected " << std::hex << expected
                        << " bottom-up " << up << " top-down " << down;
      }
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_TRUE(DeleteObject(bitmap));
  // Grab has given back both of its DCs and the bitmap has just been deleted, so any count above
  // zero is a leak on the capture path.
  EXPECT_EQ(vdesk::LiveDcCount(), 0);
  EXPECT_EQ(vdesk::LiveGdiObjectCount(), 0);
}

// The cases move the grab across each kind of border. "GapBetweenMonitors" covers x -20..19 and y
// 290..319: left of x = 0, rows 290..299 lie on the left monitor and rows 300..319 on none, so
// these must be black although they are inside the bounding box. In "AboveTheVirtualScreen" only
// the lower right 10 x 10 pixels of the 20 x 20 grab are on a monitor. In
// "CrossingRightAndBottomEdges" 20 columns by 10 rows are.
INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenGrabTest,
    ::testing::Values(
        GrabCase{"InsidePrimary", {RECT{0, 0, 640, 480}}, RECT{10, 20, 74, 68}},
        GrabCase{"WholePrimary", {RECT{0, 0, 320, 200}}, RECT{0, 0, 320, 200}},
        GrabCase{"CrossingRightAndBottomEdges", {RECT{0, 0, 320, 200}}, RECT{300, 190, 340, 215}},
        GrabCase{"MonitorLeftOfPrimary",
                 {RECT{0, 0, 640, 480}, RECT{-400, 0, 0, 300}},
                 RECT{-30, 280, 30, 310}},
        GrabCase{"AboveTheVirtualScreen",
                 {RECT{0, 0, 640, 480}, RECT{-400, -200, 0, 100}},
                 RECT{-410, -210, -390, -190}},
        GrabCase{"GapBetweenMonitors",
                 {RECT{0, 0, 640, 480}, RECT{-400, 0, 0, 300}},
                 RECT{-20, 290, 20, 320}},
        GrabCase{"EntirelyOffScreen", {RECT{0, 0, 640, 480}}, RECT{1000, 1000, 1016, 1008}}),
    [](const ::testing::TestParamInfo<GrabCase>& info) { return std::string(info.param.name); });

// Shows that a grab is a snapshot: the first bitmap keeps the old pixel after the screen has
// changed, and the second has the new one.
TEST_F(BlitTest, ScreenChangesBetweenCopiesShowInTheNextCopy) {
  vdesk::SetScreen(RECT{0, 0, 100, 100});
  vdesk::FillScreen(RECT{0, 0, 100, 100}, 0x112233);
  bool ok;
  HBITMAP first = Grab(RECT{10, 10, 20, 20}, &ok);
  // Screen pixel (15, 12) is column 5, row 2 of a grab that starts at (10, 10), hence the index 2
  // * 10 + 5 below.
  vdesk::SetScreenPixel(15, 12, 0xABCDEF);
  HBITMAP second = Grab(RECT{10, 10, 20, 20}, &ok);
  std::vector<DWORD> a = ReadDib32(first, 10, -10), b = ReadDib32(second, 10, -10);
  EXPECT_EQ(a[2 * 10 + 5], 0x112233u);
  EXPECT_EQ(b[2 * 10 + 5], 0xABCDEFu);
  // With the one changed pixel evened out, comparing the whole vectors proves that no other pixel
  // differs between the copies.
  a[2 * 10 + 5] = b[2 * 10 + 5];
  EXPECT_EQ(a, b);
  DeleteObject(first);
  DeleteObject(second);
}

TEST_F(BlitTest, DefaultDesktopIsADeterministicPictureThatIsNotBlack) {
  RECT screen = vdesk::VirtualScreen();
  EXPECT_EQ(screen.right - screen.left, 1920);
  EXPECT_EQ(screen.bottom - screen.top, 1080);
  std::vector<vdesk::Pixel> px = vdesk::ComposedPixels(RECT{0, 0, 1920, 1080});
  size_t black = 0, distinct = 0;
  // One flag for each 24-bit colour, about 2 MB since vector<bool> packs its bits. Indexing by
  // pixel relies on the top byte of each pixel being 0.
  std::vector<bool> seen(1 << 24);
  for (size_t i = 0; i < px.size(); ++i) {
    black += px[i] == 0;
    if (!seen[px[i]]) {
      seen[px[i]] = true;
      ++distinct;
    }
    // The pixels are stored row by row from the top left, so the column is the remainder and the
    // row the quotient by the width of 1920.
    LONG x = static_cast<LONG>(i % 1920), y = static_cast<LONG>(i / 1920);
    // Checks 208 of the 2,073,600 pixels against the formula. The step is not a multiple of the
    // width, so the samples move across the columns: i = 9973 is x = 373, y = 5.
    if (i % 9973 == 0) {
      ASSERT_EQ(px[i], vdesk::DefaultDesktopPixel(x, y, 1920, 1080));
    }
  }
  EXPECT_EQ(black, 0u);
  EXPECT_GT(distinct, 50u);  // a gradient and window-like boxes, not a flat fill
  // A black corner is painted first so that the repaint has something to undo; otherwise the
  // comparison would pass even if PaintDefaultDesktop did nothing.
  vdesk::FillScreen(RECT{0, 0, 50, 50}, 0);
  vdesk::PaintDefaultDesktop();
  EXPECT_EQ(vdesk::ComposedPixels(RECT{0, 0, 1920, 1080}), px);
}

TEST_F(BlitTest, GetDIBitsCopiesTheAskedScanLinesCountedFromTheBottom) {
  vdesk::SetScreen(RECT{0, 0, 64, 64});
  gdi_test::PaintPattern(RECT{0, 0, 64, 64});
  bool ok;
  const LONG w = 8, h = 6;
  HBITMAP bitmap = Grab(RECT{4, 4, 4 + w, 4 + h}, &ok);
  BITMAPINFO info;
  std::memset(&info, 0, sizeof(info));
  info.bmiHeader = gdi_test::Header32(w, h);
  // Room for exactly the three lines asked for, prefilled with a marker so that a line that was
  // not written cannot pass for pattern pixels.
  std::vector<DWORD> out(w * 3, 0xDEADBEEF);
  HDC screen = GetDC(nullptr);
  // Scan lines 2..4 of a bottom-up DIB are bitmap rows 3, 2 and 1.
  EXPECT_EQ(GetDIBits(screen, bitmap, 2, 3, out.data(), &info, DIB_RGB_COLORS), 3);
  // The size reported is that of the whole bitmap, 8 * 6 * 4 = 192 bytes, not the 96 bytes of the
  // three lines copied.
  EXPECT_EQ(info.bmiHeader.biSizeImage, static_cast<DWORD>(w * h * 4));
  // For k = 0 the scan line is 2, which is bitmap row 6 - 1 - 2 = 3 and, as the grab starts at y =
  // 4, screen row 7. For k = 2 it is screen row 5.
  for (int k = 0; k < 3; ++k)
    for (LONG x = 0; x < w; ++x) EXPECT_EQ(out[k * w + x], Pattern(4 + x, 4 + (h - 1 - (2 + k))));
  // Lines past the end are not copied.
  EXPECT_EQ(GetDIBits(screen, bitmap, 5, 3, out.data(), &info, DIB_RGB_COLORS), 1);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
}

TEST_F(BlitTest, GetDIBitsDescribesTheBitmapWhenAskedWithoutBits) {
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateCompatibleBitmap(screen, 33, 17);
  // One bit per pixel and twice as high as wide, the form in which a 32 x 32 monochrome cursor
  // hands out its mask.
  HBITMAP mono = CreateBitmap(32, 64, 1, 1, nullptr);
  struct Case {
    HBITMAP bitmap;
    LONG w, h;
    WORD bpp;
  } cases[] = {{color, 33, 17, 32}, {mono, 32, 64, 1}};
  for (const Case& c : cases) {
    BITMAPINFO info;
    std::memset(&info, 0, sizeof(info));
    // Only biSize is filled in. The zero biBitCount together with the null buffer asks GetDIBits
    // to describe the bitmap instead of copying it.
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(screen, c.bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(info.bmiHeader.biWidth, c.w);
    EXPECT_EQ(info.bmiHeader.biHeight, c.h);
    EXPECT_EQ(info.bmiHeader.biBitCount, c.bpp);
    BITMAP bm = gdi_test::BitmapOf(c.bitmap);
    EXPECT_EQ(bm.bmWidth, c.w);
    EXPECT_EQ(bm.bmHeight, c.h);
    EXPECT_EQ(bm.bmBitsPixel, c.bpp);
    EXPECT_EQ(bm.bmPlanes, 1);
    // Rows of a device bitmap are padded to 16 bits: 33 pixels of 32 bits take 132 bytes, and 32
    // pixels of 1 bit take 4.
    EXPECT_EQ(bm.bmWidthBytes, (c.w * c.bpp + 15) / 16 * 2);
  }
  DeleteObject(color);
  DeleteObject(mono);
  ReleaseDC(nullptr, screen);
}

// Each case departs from a valid 4 x 4 request in one respect only, so a result of 0 lines can be
// put down to that field.
TEST_F(BlitTest, GetDIBitsRefusesWhatItCannotDeliver) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
  std::vector<DWORD> out(16);
  struct Case {
    const char* what;
    WORD bpp;
    DWORD compression;
    UINT usage;
    // Goes into biSize. 40 is the size of BITMAPINFOHEADER; 12 is too short to hold its fields.
    DWORD size;
  } cases[] = {
      {"16-bit", 16, BI_RGB, DIB_RGB_COLORS, 40},
      {"compressed", 32, BI_RLE8, DIB_RGB_COLORS, 40},
      {"palette indices", 32, BI_RGB, DIB_PAL_COLORS, 40},
      {"short header", 32, BI_RGB, DIB_RGB_COLORS, 12},
  };
  for (const Case& c : cases) {
    BITMAPINFO info;
    std::memset(&info, 0, sizeof(info));
    info.bmiHeader = gdi_test::Header32(4, 4);
    info.bmiHeader.biBitCount = c.bpp;
    info.bmiHeader.biCompression = c.compression;
    info.bmiHeader.biSize = c.size;
    EXPECT_EQ(GetDIBits(screen, bitmap, 0, 4, out.data(), &info, c.usage), 0) << c.what;
  }
  BITMAPINFO info;
  // A valid header again, so that the only thing wrong in the next call is the handle, which is a
  // DC and not a bitmap.
  info.bmiHeader = gdi_test::Header32(4, 4);
  EXPECT_EQ(
      GetDIBits(screen, reinterpret_cast<HBITMAP>(screen), 0, 4, out.data(), &info, DIB_RGB_COLORS),
      0);
  DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
}

TEST_F(BlitTest, GetDIBitsOfABitmapSelectedIntoADcWorks) {
  // The screenshot buffer reads its bitmap while it is still selected.
  vdesk::SetScreen(RECT{0, 0, 16, 16});
  vdesk::FillScreen(RECT{0, 0, 16, 16}, 0x405060);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
  // The previous bitmap is not kept, because this test lets DeleteDC end the selection instead of
  // selecting the old one back.
  SelectObject(mem, bitmap);
  ASSERT_TRUE(BitBlt(mem, 0, 0, 4, 4, screen, 0, 0, SRCCOPY));
  BITMAPINFO info;
  info.bmiHeader = gdi_test::Header32(4, 4);
  std::vector<DWORD> out(16);
  EXPECT_EQ(GetDIBits(mem, bitmap, 0, 4, out.data(), &info, DIB_RGB_COLORS), 4);
  // DIB pixels read as 0x00RRGGBB, the same layout as the screen fill, so the value needs no
  // conversion. As a COLORREF it would be 0x605040.
  EXPECT_EQ(out, std::vector<DWORD>(16, 0x405060));
  // Deleting the DC without deselecting frees the bitmap for deletion.
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(mem));
  EXPECT_TRUE(DeleteObject(bitmap));
  ReleaseDC(nullptr, screen);
}

TEST_F(BlitTest, GetPixelOfMonochromeAndColourBitmaps) {
  // A 3x2 mask, rows WORD aligned: 101 / 010.
  const BYTE maskBits[] = {0xA0, 0x00, 0x40, 0x00};
  // The leftmost pixel is the highest bit: 0xA0 is 1010 0000, whose first three bits make the top
  // row. The second byte of each row is padding.
  HBITMAP mono = CreateBitmap(3, 2, 1, 1, maskBits);
  // 32-bit pixels B, G, R, A.
  const BYTE colorBits[] = {0x10, 0x20, 0x30, 0xFF, 0x00, 0x00, 0xFF, 0x00};
  // The first pixel's bytes 10 20 30 FF are blue, green, red and alpha. GetPixel returns RGB(0x30,
  // 0x20, 0x10) without the alpha, while the DIB read gives the little-endian value 0xFF302010.
  HBITMAP color = CreateBitmap(2, 1, 1, 32, colorBits);
  // Besides the valid pixels, the table steps just outside the bitmaps, at -1 and at the width and
  // height themselves, where CLR_INVALID is due.
  struct Case {
    HBITMAP bitmap;
    int x, y;
    COLORREF expected;
  } cases[] = {
      {mono, 0, 0, 0xFFFFFF},         {mono, 1, 0, 0},
      {mono, 2, 0, 0xFFFFFF},         {mono, 0, 1, 0},
      {mono, 1, 1, 0xFFFFFF},         {mono, 2, 1, 0},
      {mono, 3, 0, CLR_INVALID},      {mono, 0, 2, CLR_INVALID},
      {mono, -1, 0, CLR_INVALID},     {color, 0, 0, RGB(0x30, 0x20, 0x10)},
      {color, 1, 0, RGB(0xFF, 0, 0)}, {color, 2, 0, CLR_INVALID},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gdi_test::PixelOf(c.bitmap, c.x, c.y), c.expected)
        << "(" << c.x << ", " << c.y << ")";
  // A 32-bit bitmap keeps its fourth byte through GetDIBits.
  std::vector<DWORD> dib = ReadDib32(color, 2, 1);
  EXPECT_EQ(dib[0], 0xFF302010u);
  EXPECT_EQ(dib[1], 0x00FF0000u);
  DeleteObject(mono);
  DeleteObject(color);
}

TEST_F(BlitTest, GetPixelOfTheScreenIsInvalidOffTheVirtualScreen) {
  // Together the monitors span (-50, 0) to (100, 100), but the left one ends at y = 50. That
  // leaves a corner which is on the virtual screen and on no monitor.
  vdesk::SetMonitors({RECT{0, 0, 100, 100}, RECT{-50, 0, 0, 50}});
  // The screen pixel is written as 0xRRGGBB, so it comes back from GetPixel as RGB(1, 2, 3), in
  // which red is the low byte.
  vdesk::SetScreenPixel(-1, 0, 0x010203);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetPixel(screen, -1, 0), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(screen, -1, 60), 0u);  // inside the bounding box, on no monitor
  EXPECT_EQ(GetPixel(screen, -51, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(screen, 100, 0), CLR_INVALID);
  ReleaseDC(nullptr, screen);
}

TEST_F(BlitTest, BlitsBetweenMonochromeAndColourConvertAsGdiDoes) {
  HDC screen = GetDC(nullptr);
  HDC monoDc = CreateCompatibleDC(screen);
  HDC colorDc = CreateCompatibleDC(screen);
  const BYTE bits[] = {0x80, 0x00};  // white, black
  HBITMAP mono = CreateBitmap(2, 1, 1, 1, bits);
  HBITMAP color = CreateCompatibleBitmap(screen, 2, 1);
  HGDIOBJ oldMono = SelectObject(monoDc, mono);
  HGDIOBJ oldColor = SelectObject(colorDc, color);
  // Monochrome to colour: 1 takes the target's background colour, 0 its text colour.
  SetBkColor(colorDc, RGB(0, 0, 255));
  // The target's text colour was not set, so the 0 bit takes the default black, while the 1 bit
  // takes the blue background.
  ASSERT_TRUE(BitBlt(colorDc, 0, 0, 2, 1, monoDc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(colorDc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(colorDc, 1, 0), RGB(0, 0, 0));
  // Colour to monochrome: the source's background colour becomes white.
  SetBkColor(colorDc, RGB(0, 0, 0));
  // Background is now black, so the blue pixel differs from it and becomes 0, and the black pixel
  // matches it and becomes white. The round trip thus inverts the two bits.
  ASSERT_TRUE(BitBlt(monoDc, 0, 0, 2, 1, colorDc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(monoDc, 0, 0), 0u);
  EXPECT_EQ(GetPixel(monoDc, 1, 0), 0xFFFFFFu);
  SelectObject(monoDc, oldMono);
  SelectObject(colorDc, oldColor);
  DeleteDC(monoDc);
  DeleteDC(colorDc);
  DeleteObject(mono);
  DeleteObject(color);
  ReleaseDC(nullptr, screen);
}

TEST_F(BlitTest, ObjectAccountingFollowsCreationSelectionAndRelease) {
  EXPECT_EQ(vdesk::LiveDcCount(), 0);
  EXPECT_EQ(vdesk::LiveGdiObjectCount(), 0);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
  HPEN pen = CreatePen(PS_DOT, 1, 0);
  HRGN region = CreateRectRgn(0, 0, 4, 4);
  // The counts are taken while everything is alive. The two DCs are counted apart from the
  // objects, so the object total is 3: one bitmap, one pen and one region.
  vdesk::GdiCounts c = vdesk::LiveGdiCounts();
  EXPECT_EQ(c.dcs, 2);
  EXPECT_EQ(c.bitmaps, 1);
  EXPECT_EQ(c.pens, 1);
  EXPECT_EQ(c.regions, 1);
  EXPECT_EQ(vdesk::LiveGdiObjectCount(), 3);

  HGDIOBJ oldPen = SelectObject(mem, pen);
  EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));  // a new DC holds the black pen
  EXPECT_FALSE(DeleteObject(pen));               // still selected
  // SelectObject returns what it replaces, which shows that the refused DeleteObject left the pen
  // selected and its handle valid.
  EXPECT_EQ(SelectObject(mem, oldPen), pen);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(pen));                       // already gone
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_PEN)));  // stock objects stay
  EXPECT_NE(GetObjectType(GetStockObject(WHITE_PEN)), 0u);

  // A call of the wrong kind must fail and leave the DC alive, because the matching calls just
  // below still have to succeed.
  EXPECT_EQ(ReleaseDC(nullptr, mem), 0);  // a memory DC is deleted, not released
  EXPECT_FALSE(DeleteDC(screen));         // and a screen DC released, not deleted
  EXPECT_TRUE(DeleteDC(mem));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(region));
  EXPECT_EQ(vdesk::LiveDcCount(), 0);
  EXPECT_EQ(vdesk::LiveGdiObjectCount(), 0);
}

TEST_F(BlitTest, CompatibleBitmapFollowsTheDcItIsMadeFor) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP fromScreen = CreateCompatibleBitmap(screen, 4, 4);
  // A fresh memory DC holds the 1x1 monochrome bitmap, so a bitmap made for
  // it is monochrome, as on Windows.
  HBITMAP fromMem = CreateCompatibleBitmap(mem, 4, 4);
  EXPECT_EQ(gdi_test::BitmapOf(fromScreen).bmBitsPixel, 32);
  EXPECT_EQ(gdi_test::BitmapOf(fromMem).bmBitsPixel, 1);
  // Impossible sizes give null rather than a broken bitmap: a negative width, and 100000 x 100000,
  // which would need 40 GB at 32 bits.
  EXPECT_EQ(CreateCompatibleBitmap(screen, -1, 4), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(screen, 100000, 100000), nullptr);
  DeleteObject(fromScreen);
  DeleteObject(fromMem);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(vdesk::LiveGdiObjectCount(), 0);
}

// The name must be exactly the text CapturePath returns for that fault, since the test compares
// the two.
struct FaultCase {
  const char* name;
  vdesk::Fault fault;
};

class BlitFaultTest : public BlitTest, public ::testing::WithParamInterface<FaultCase> {};

// Runs the capture path once; reports which step failed, if any.
std::string CapturePath() {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // Nothing but the screen DC exists at this point, so it is all there is to give back.
  if (!mem) {
    ReleaseDC(nullptr, screen);
    return "CreateCompatibleDC";
  }
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
  // Stays empty when every step works, which is how the caller recognises success.
  std::string failed;
  if (!bitmap) {
    failed = "CreateCompatibleBitmap";
  } else {
    HGDIOBJ old = SelectObject(mem, bitmap);
    BITMAP bm;
    BITMAPINFO info;
    info.bmiHeader = gdi_test::Header32(4, 4);
    std::vector<DWORD> out(16);
    // The steps form an else-if chain: the first one that fails is named and the later ones are
    // not tried, so a failure cannot be reported under another step's name.
    if (!BitBlt(mem, 0, 0, 4, 4, screen, 0, 0, SRCCOPY))
      failed = "BitBlt";
    else if (GetObjectA(bitmap, sizeof(bm), &bm) == 0)
      failed = "GetObject";
    else if (GetDIBits(mem, bitmap, 0, 4, out.data(), &info, DIB_RGB_COLORS) == 0)
      failed = "GetDIBits";
    // Reached after success and after a failed step alike, so a fault in BitBlt, GetObject or
    // GetDIBits still leaves no DC or bitmap behind.
    SelectObject(mem, old);
    DeleteObject(bitmap);
  }
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return failed;
}

TEST_P(BlitFaultTest, TheFaultFailsItsCallOnceAndTheNextCallWorks) {
  // Armed before the path runs. CapturePath makes each of these calls once, so the first run uses
  // the fault up and the second must pass untouched.
  vdesk::FailNext(GetParam().fault);
  EXPECT_EQ(CapturePath(), GetParam().name);
  EXPECT_EQ(vdesk::FailedCount(GetParam().fault), 1);
  EXPECT_EQ(CapturePath(), "");
  // Covers both runs, so the early exits on failure are held to the same accounting as the full
  // path.
  EXPECT_EQ(vdesk::LiveDcCount(), 0);
  EXPECT_EQ(vdesk::LiveGdiObjectCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BlitFaultTest,
    ::testing::Values(FaultCase{"CreateCompatibleDC", vdesk::Fault::CreateCompatibleDC},
                      FaultCase{"CreateCompatibleBitmap", vdesk::Fault::CreateCompatibleBitmap},
                      FaultCase{"BitBlt", vdesk::Fault::BitBlt},
                      FaultCase{"GetObject", vdesk::Fault::GetObject},
                      FaultCase{"GetDIBits", vdesk::Fault::GetDIBits}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
