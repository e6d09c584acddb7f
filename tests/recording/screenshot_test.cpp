// Screen buffers: the DIB layout, allocation and its refusals, and the delta
// rectangle against the rule written out plainly.
#include <string.h>

#include <random>
#include <vector>

#include "capture_test.h"
#include "platform/vdesk.h"
#include "bridge/VLogger.h"
#include "recording/VScreenshot.h"
#include "vrect_print.h"

namespace {

using capture::test::HasError;
using capture::test::LogCollector;
using ::testing::IsEmpty;
using ::testing::Not;

// Byte `byte` of the pixel at screen column x, screen row y (0 at the top).
uint8_t& PixelByte(VScreenshot& shot, int x, int y, int byte) {
  // DibRow turns the screen row into its place in the bottom-up pixels; from there each pixel
  // takes 4 bytes.
  return DibRow(shot.dib, y)[4 * x + byte];
}

// Fills all four bytes of each pixel, the fourth included. The buffer must have a DIB. Rows of
// 32-bit pixels need no padding, so width * height * 4 covers the whole pixel block.
void FillRandom(VScreenshot& shot, std::mt19937& random) {
  const size_t bytes = static_cast<size_t>(shot.dib->biWidth) * shot.dib->biHeight * 4;
  uint8_t* pixels = DibPixels(shot.dib);
  for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(random());
}

// Both buffers must have the same size: the count comes from the source, and the target's header
// is neither checked nor changed.
void CopyPixels(const VScreenshot& from, VScreenshot& to) {
  memcpy(DibPixels(to.dib), DibPixels(from.dib),
         static_cast<size_t>(from.dib->biWidth) * from.dib->biHeight * 4);
}

class ScreenshotTest : public ::testing::Test {
protected:
  // Armed faults are shared state of the virtual desktop; one that a test did not use up must not
  // hit the next test.
  void TearDown() override { vdesk::ClearFaults(); }
  LogCollector log;
};

// ---- layout and allocation ----

TEST_F(ScreenshotTest, NewBufferIsAZeroFilledBottomUpDibWithTheHeaderValues) {
  VScreenshot shot(10, 8);
  ASSERT_TRUE(shot.HasDib());
  const BITMAPINFOHEADER* dib = shot.dib;
  EXPECT_EQ(dib->biSize, 40u);
  EXPECT_EQ(dib->biWidth, 10);
  // A positive height marks a bottom-up DIB, whose first row in memory is the lowest one on
  // screen.
  EXPECT_EQ(dib->biHeight, 8);
  EXPECT_EQ(dib->biPlanes, 1);
  EXPECT_EQ(dib->biBitCount, 32);
  EXPECT_EQ(dib->biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(dib->biSizeImage, 0u);
  EXPECT_EQ(dib->biXPelsPerMeter, 0);
  EXPECT_EQ(dib->biYPelsPerMeter, 0);
  EXPECT_EQ(dib->biClrUsed, 0u);
  EXPECT_EQ(dib->biClrImportant, 0u);
  // An uncompressed 32-bit DIB has no colour table, so the pixels follow the 40-byte header
  // directly.
  EXPECT_EQ(DibPixels(dib), reinterpret_cast<const uint8_t*>(dib) + 40);
  const std::vector<uint8_t> zeros(10 * 8 * 4, 0);
  EXPECT_EQ(memcmp(DibPixels(dib), zeros.data(), zeros.size()), 0);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

// Sizes whose byte count does not fit a signed 32-bit integer. The last two
// wrap in 32-bit arithmetic to a small block (1.5 GB and exactly 40 bytes),
// which would then be written far beyond its end.
struct OversizedCase {
  const char* name;
  int width;
  int height;
};

// GoogleTest picks this overload up when it prints a parameter, so a failure shows the case's name
// instead of raw bytes.
void PrintTo(const OversizedCase& c, std::ostream* out) { *out << c.name; }

class OversizedDibTest : public ScreenshotTest,
                         public ::testing::WithParamInterface<OversizedCase> {};

TEST_P(OversizedDibTest, IsRefusedWithTheAllocationLine) {
  const OversizedCase& size = GetParam();
  // The size is tried through the static function and through the constructor, which must end up
  // without a DIB instead of with a smaller one.
  EXPECT_EQ(VScreenshot::CreateDib(size.width, size.height), nullptr);
  VScreenshot shot(size.width, size.height);
  EXPECT_FALSE(shot.HasDib());
  EXPECT_THAT(log.Lines(), HasError("VScreenshot::CreateDib Unable to allocate space for dib"));
}

// 32768 * 16384 * 4 is exactly 2^31, one more than a signed 32-bit integer holds. 65536 * 16384 *
// 4 is 2^32, which wraps to 0 and would leave just the header's 40 bytes. The lambda turns the
// case names into test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Sizes, OversizedDibTest,
                         ::testing::Values(OversizedCase{"JustPast2GB", 32768, 16384},
                                           OversizedCase{"NegativeWidth", -1, 8},
                                           OversizedCase{"NegativeHeight", 10, -8},
                                           OversizedCase{"WrapsTo1_5GB", 60000, 60000},
                                           OversizedCase{"WrapsToTheHeaderAlone", 65536, 16384}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenshotTest, FailedAllocationLeavesTheBufferWithoutDib) {
  vdesk::FailNext(vdesk::Fault::HeapAlloc);
  VScreenshot shot(10, 8);
  EXPECT_FALSE(shot.HasDib());
  EXPECT_EQ(vdesk::FailedCount(vdesk::Fault::HeapAlloc), 1);
  EXPECT_THAT(log.Lines(), HasError("VScreenshot::CreateDib Unable to allocate space for dib"));

  // Nothing reads through the missing DIB.
  VScreenshot good(10, 8);
  // Recognisable values show that a refused comparison leaves the output alone, whichever of the
  // two buffers lacks its DIB.
  VRect out = {1, 2, 3, 4};
  EXPECT_FALSE(shot.GetDeltaRect(good, out));
  EXPECT_FALSE(good.GetDeltaRect(shot, out));
  EXPECT_EQ(out, (VRect{1, 2, 3, 4}));
  EXPECT_FALSE(shot.BitmapToDib(nullptr));
}

// Rows of every depth are padded to whole 32-bit words and stored
// bottom-up: screen row y starts height - 1 - y padded rows into the pixels,
// and the row rule turns a memory row back into its screen row.
TEST(DibRowTest, ScreenRowsCountFromTheTopOverPaddedRows) {
  struct RowCase {
    int width, height;
    WORD bitCount;
    size_t stride;
  };
  // The stride is the row's bits rounded up to 32-bit words: 3 pixels of 24 bits are 72 bits, so 3
  // words or 12 bytes, and 9 pixels of 1 bit fill one word of 4 bytes.
  const RowCase cases[] = {{10, 8, 32, 40}, {1, 1, 32, 4}, {3, 4, 24, 12}, {9, 5, 1, 4}};
  for (const RowCase& c : cases) {
    ScopedDib dib(AllocateDib(c.width, c.height, c.bitCount));
    ASSERT_NE(dib.Get(), nullptr);
    EXPECT_EQ(DibStride(dib.Get()), c.stride) << c.width << "x" << c.height << "x" << c.bitCount;
    for (int y = 0; y < c.height; ++y) {
      // In the 10 by 8 case, screen row 0 starts 7 * 40 = 280 bytes into the pixels and row 7
      // starts at 0.
      EXPECT_EQ(DibRow(dib.Get(), y), DibPixels(dib.Get()) + (c.height - 1 - y) * c.stride) << y;
      // The rule is its own inverse: height - 1 - (height - 1 - y) is y again.
      EXPECT_EQ(DibMemoryRow(dib.Get(), DibMemoryRow(dib.Get(), y)), y);
    }
  }
}

// ---- delta rectangle ----

struct Change {
  int x;
  int y;
  int byte;  // 0 blue, 1 green, 2 red, 3 the fourth byte
};

// The bytes to change in a copy of the background and the outcome expected. When nothing differs,
// the expected rectangle is the value the output had before the call.
struct DeltaCase {
  const char* name;
  std::vector<Change> changes;
  bool differs;
  VRect expected;
};

void PrintTo(const DeltaCase& c, std::ostream* out) { *out << c.name; }

// Lists a change of the green byte for each pixel of a block. Right and bottom are inclusive here,
// unlike in a RECT, so Block(3, 2, 4, 2) is two pixels.
std::vector<Change> Block(int left, int top, int right, int bottom) {
  std::vector<Change> changes;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) changes.push_back({x, y, 1});
  return changes;
}

std::vector<Change> Concat(std::vector<Change> a, const std::vector<Change>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A rectangle that no comparison can produce, since its position and size are negative; a stray
// write to the output becomes visible.
const VRect UNTOUCHED = {-7, -6, -5, -4};

// The expected rectangle encloses all changes, and its size counts both ends. Changes at 2,1 and
// 7,6 give 7 - 2 + 1 = 6 by 6 - 1 + 1 = 6. The two blocks span columns 3 to 9 and rows 2 to 5, so
// 7 by 4.
const DeltaCase DELTA_CASES[] = {
    {"OnePixel", {{5, 3, 0}}, true, {5, 3, 1, 1}},
    {"TwoPlacesGiveOneRectangle", {{2, 1, 2}, {7, 6, 0}}, true, {2, 1, 6, 6}},
    {"OneRowTwoColumns", {{1, 4, 0}, {8, 4, 2}}, true, {1, 4, 8, 1}},
    {"TwoBlocks", Concat(Block(3, 2, 4, 2), Block(6, 5, 9, 5)), true, {3, 2, 7, 4}},
    {"BottomRightCorner", {{9, 7, 1}}, true, {9, 7, 1, 1}},
    {"TopLeftCorner", {{0, 0, 1}}, true, {0, 0, 1, 1}},
    {"EveryPixel", Block(0, 0, 9, 7), true, {0, 0, 10, 8}},
    {"NothingLeavesOutUntouched", {}, false, UNTOUCHED},
    {"FourthByteAlone", {{4, 6, 3}}, true, {4, 6, 1, 1}},
    {"LeftColumnOnly", {{0, 2, 0}, {0, 5, 0}}, true, {0, 2, 1, 4}},
};

class DeltaRectTest : public ScreenshotTest, public ::testing::WithParamInterface<DeltaCase> {};

TEST_P(DeltaRectTest, GivesTheBoundingRectangleOfTheDifferences) {
  const DeltaCase& c = GetParam();
  // The fixed seed makes each run use the same pixels.
  std::mt19937 random(7);
  VScreenshot background(10, 8), frame(10, 8);
  FillRandom(background, random);
  CopyPixels(background, frame);
  // Flipping a bit changes the byte whatever random value it holds. A place listed twice in one
  // case would flip back, so the cases list each place once.
  for (const Change& change : c.changes) PixelByte(frame, change.x, change.y, change.byte) ^= 0x80;

  VRect out = UNTOUCHED;
  EXPECT_EQ(background.GetDeltaRect(frame, out), c.differs);
  EXPECT_EQ(out, c.expected);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeltaRectTest, ::testing::ValuesIn(DELTA_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenshotTest, BuffersOfDifferentSizesAreNotCompared) {
  // One pair differs in height alone and the other in width alone, and each is compared in both
  // directions.
  const int sizes[][4] = {{10, 8, 10, 9}, {10, 8, 11, 8}};
  for (const auto& size : sizes) {
    // Each case on its own: the line is not a repeat of the case before.
    VLogger::AllRepeats();
    log.Clear();
    VScreenshot a(size[0], size[1]), b(size[2], size[3]);
    // Gives the buffers a differing pixel as well, so the false result comes from the sizes and
    // not from equal contents.
    PixelByte(b, 0, 0, 0) = 1;
    VRect out = UNTOUCHED;
    EXPECT_FALSE(a.GetDeltaRect(b, out));
    EXPECT_FALSE(b.GetDeltaRect(a, out));
    EXPECT_EQ(out, UNTOUCHED);
    EXPECT_THAT(log.Lines(), HasError("GetDeltaRect Rects Different Size"));
  }
}

// A new background buffer counts as a black screen. The zeros that matter are those the allocation
// put into the fresh buffer, in the fourth byte too, because that byte takes part in the
// comparison.
TEST_F(ScreenshotTest, NewBufferEqualsAnAllBlackScreen) {
  VScreenshot fresh(10, 8), black(10, 8);
  std::mt19937 random(3);
  FillRandom(black, random);
  memset(DibPixels(black.dib), 0, 10 * 8 * 4);
  VRect out = UNTOUCHED;
  EXPECT_FALSE(fresh.GetDeltaRect(black, out));
  EXPECT_EQ(out, UNTOUCHED);
}

// The row-skipping scan against the rule on random sizes and changes: scattered
// pixels, blocks, single bytes of any of the four, and rows near both ends.
TEST_F(ScreenshotTest, MatchesThePlainRuleOnRandomChanges) {
  std::mt19937 random(20240601);
  int differing = 0;
  for (int round = 0; round < 600; ++round) {
    const int w = 1 + static_cast<int>(random() % 70);
    const int h = 1 + static_cast<int>(random() % 40);
    VScreenshot a(w, h), b(w, h);
    FillRandom(a, random);
    CopyPixels(a, b);
    // Kind 0 changes nothing, kinds 1 and 2 change single bytes, and kind 3 changes blocks.
    const int kind = static_cast<int>(random() % 4);
    const int count = kind == 0 ? 0 : 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      const int x = static_cast<int>(random() % w), y = static_cast<int>(random() % h);
      if (kind == 3) {
        // At most w - x columns, and likewise h - y rows, so the block stays inside the buffer.
        // Overlapping blocks may flip a byte back; this does no harm, as the plain rule judges the
        // final bytes.
        const int bw = 1 + static_cast<int>(random() % (w - x));
        const int bh = 1 + static_cast<int>(random() % (h - y));
        for (int yy = y; yy < y + bh; ++yy)
          for (int xx = x; xx < x + bw; ++xx) PixelByte(b, xx, yy, 2) ^= 0x11;
      } else {
        // The mask runs from 1 to 255 and is never 0, so each step does change its byte.
        PixelByte(b, x, y, static_cast<int>(random() % 4)) ^=
            static_cast<uint8_t>(1 + random() % 255);
      }
    }
    VRect expected = UNTOUCHED, actual = UNTOUCHED;
    const bool plain = a.GetDeltaRectPlain(b, expected);
    ASSERT_EQ(a.GetDeltaRect(b, actual), plain) << "round " << round << " " << w << "x" << h;
    ASSERT_EQ(actual, expected) << "round " << round << " " << w << "x" << h;
    differing += plain ? 1 : 0;
  }
  // About three quarters of the rounds make changes, some 450 of 600. The bound guards against a
  // generator that mostly yields equal buffers, which would pass without testing the scan.
  EXPECT_GT(differing, 300);  // the rounds did exercise differences
}

// ---- reading the screen ----

// The screen capturer's copy of a screen rectangle into a compatible bitmap.
HBITMAP GrabScreen(const RECT& rect) {
  HDC screen = GetDC(NULL);
  // Created from the screen's context, because a new memory context starts with a monochrome
  // bitmap and one compatible with it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, rect.right - rect.left, rect.bottom - rect.top);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen, rect.left, rect.top,
         SRCCOPY);
  // The bitmap must be out of the context before the context is deleted and before GetDIBits reads
  // the bitmap.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(NULL, screen);
  return bitmap;
}

class ScreenReadTest : public ScreenshotTest {
protected:
  void SetUp() override {
    vdesk::SetScreen(RECT{0, 0, 64, 40});
    std::mt19937 random(17);
    std::vector<vdesk::Pixel> pixels(64 * 40);
    // The mask clears the top byte, so a screen pixel can be compared as a whole word with a DIB
    // pixel whose fourth byte is zero.
    for (vdesk::Pixel& p : pixels) p = random() & 0xFFFFFF;
    vdesk::SetScreenPixels(RECT{0, 0, 64, 40}, pixels);
  }
  // A 23 by 17 rectangle away from the origin: with width and height unequal and both offsets in
  // use, swapped axes or a forgotten offset give wrong pixels.
  const RECT capture = {9, 5, 9 + 23, 5 + 17};
};

TEST_F(ScreenReadTest, BitmapToDibStoresTheScreenBottomUpWithAZeroFourthByte) {
  HBITMAP bitmap = GrabScreen(capture);
  ASSERT_NE(bitmap, nullptr);
  VScreenshot shot(23, 17);
  // Counted after the grab, so the later comparison covers just what BitmapToDib creates and has
  // to release.
  const int dcs = vdesk::LiveDcCount();
  const int objects = vdesk::LiveGdiObjectCount();
  ASSERT_TRUE(shot.BitmapToDib(bitmap));
  EXPECT_EQ(vdesk::LiveDcCount(), dcs);
  EXPECT_EQ(vdesk::LiveGdiObjectCount(), objects);

  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 23; ++x) {
      // The position is worked out by hand instead of through DibRow, so the layout is checked
      // independently: screen row 0 starts at pixel 16 * 23 = 368.
      const uint8_t* p = DibPixels(shot.dib) + (static_cast<size_t>(16 - y) * 23 + x) * 4;
      uint32_t word;
      // On a little-endian machine the bytes blue, green, red and zero read as one word in the
      // same form as a virtual screen pixel.
      memcpy(&word, p, 4);
      ASSERT_EQ(word, vdesk::ScreenPixel(capture.left + x, capture.top + y)) << x << "," << y;
    }
  }
  EXPECT_EQ(shot.dib->biWidth, 23);
  EXPECT_EQ(shot.dib->biHeight, 17);
  // The memory context let go of the bitmap: it can be deleted.
  EXPECT_TRUE(DeleteObject(bitmap));
}

// The road of an animation frame: screenshot, a change on screen, a frame,
// and the changed block comes back as the delta rectangle.
TEST_F(ScreenReadTest, ChangeOnScreenComesBackAsTheDeltaRectangle) {
  VScreenshot background(23, 17), frame(23, 17);
  HBITMAP bitmap = GrabScreen(capture);
  ASSERT_TRUE(background.BitmapToDib(bitmap));
  DeleteObject(bitmap);

  // The block covers columns 4 to 10 and rows 2 to 4 of the capture, and the single pixel lies at
  // 15,12. Together they span 15 - 4 + 1 = 12 columns and 12 - 2 + 1 = 11 rows.
  vdesk::FillScreen(RECT{capture.left + 4, capture.top + 2, capture.left + 11, capture.top + 5},
                    vdesk::Rgb(1, 2, 3));
  vdesk::SetScreenPixel(capture.left + 15, capture.top + 12, vdesk::Rgb(250, 0, 0));
  bitmap = GrabScreen(capture);
  ASSERT_TRUE(frame.BitmapToDib(bitmap));
  DeleteObject(bitmap);

  VRect delta = {0, 0, 0, 0};
  ASSERT_TRUE(background.GetDeltaRect(frame, delta));
  EXPECT_EQ(delta, (VRect{4, 2, 12, 11}));
}

TEST_F(ScreenReadTest, NewBufferEqualsACopyOfABlackScreen) {
  vdesk::FillScreen(RECT{0, 0, 64, 40}, 0);
  VScreenshot fresh(23, 17), copy(23, 17);
  std::mt19937 random(5);
  // The random contents make sure that the zeros compared below, those in the fourth byte
  // included, were written by BitmapToDib and were not left over from the allocation.
  FillRandom(copy, random);
  HBITMAP bitmap = GrabScreen(capture);
  ASSERT_TRUE(copy.BitmapToDib(bitmap));
  DeleteObject(bitmap);
  VRect out = UNTOUCHED;
  EXPECT_FALSE(fresh.GetDeltaRect(copy, out));
  EXPECT_EQ(out, UNTOUCHED);
}

TEST_F(ScreenReadTest, FailedGetDIBitsIsReportedAndReleasesTheContexts) {
  HBITMAP bitmap = GrabScreen(capture);
  VScreenshot shot(23, 17);
  const int dcs = vdesk::LiveDcCount();
  vdesk::FailNext(vdesk::Fault::GetDIBits);
  EXPECT_FALSE(shot.BitmapToDib(bitmap));
  EXPECT_EQ(vdesk::LiveDcCount(), dcs);
  // Deleting the bitmap succeeds just when no context still has it selected, so this checks that
  // the failing path let go of it.
  EXPECT_TRUE(DeleteObject(bitmap));
}

}  // namespace
