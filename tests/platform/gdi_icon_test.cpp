// Icons and cursors of the host layer: the library's tray icons and arrow
// cursor from its resources, the system cursors, cursor shapes scripted for
// other applications, copies, icon information and faults.
#include "gdi_test_support.h"

#include <set>
#include <string>

namespace {

using gdi_test::IconInfo;
using gdi_test::ReadDib32;

// Common base of the resource, choice, cursor and fault suites; it adds nothing to World itself.
class IconTest : public gdi_test::World {};

// Every id here runs through both tray icon tests. 115 is left out because the library has no such
// icon, which the shared load test uses as its missing resource.
const WORD TRAY_ICON_IDS[] = {110, 111, 112, 113, 114, 116, 117, 118, 119, 120, 121};

// ---- A synthetic .ico file ----

struct IcoImage {
  // Both width and height; the images are square.
  BYTE size;
  // The row writer knows 32 and 8 and packs anything else as 4 bits, so only these three depths
  // make a valid image.
  WORD bpp;
  BYTE r, g, b;  // solid colour; the right half of the first row is transparent
};

// Writes the low byte first, as the .ico format requires, whatever the byte order of the machine.
void Put16(std::vector<BYTE>* v, WORD x) {
  v->push_back(x & 0xFF);
  v->push_back(x >> 8);
}
// Lowest byte first, so 40 becomes 28 00 00 00.
void Put32(std::vector<BYTE>* v, DWORD x) {
  for (int i = 0; i < 4; ++i) v->push_back((x >> (8 * i)) & 0xFF);
}

// Bytes in a colour row, rounded up to four: 16 pixels take 8 bytes at 4 bits and 64 at 32 bits.
size_t XorStride(const IcoImage& im) { return ((im.size * im.bpp + 31) / 32) * 4; }
// The mask has one bit per pixel and the same rounding, so 16 pixels still take 4 bytes.
size_t AndStride(const IcoImage& im) { return ((im.size + 31) / 32) * 4; }

// BITMAPINFOHEADER of the image: twice its height, for the XOR and AND halves.
void PutIcoHeader(std::vector<BYTE>* v, const IcoImage& im) {
  // Fields are written strictly in the order of BITMAPINFOHEADER, since nothing but position tells
  // them apart: size, width, height, planes, depth, compression.
  LONG n = im.size;
  Put32(v, 40);
  Put32(v, n);
  Put32(v, 2 * n);
  Put16(v, 1);
  Put16(v, im.bpp);
  Put32(v, 0);
  // Both halves count towards the image size: a 16 x 16 image of 32 bits has (64 + 4) * 16 = 1088
  // bytes.
  Put32(v, static_cast<DWORD>((XorStride(im) + AndStride(im)) * n));
  // Resolution and colour counts stay 0; a zero count stands for the full table of the depth.
  for (int i = 0; i < 4; ++i) Put32(v, 0);
}

// The colour table of a palette image: entry 1 is the image's colour.
void PutIcoPalette(std::vector<BYTE>* v, const IcoImage& im) {
  // 16 entries for 4 bits and 256 for 8. A 32-bit image has no table, and the loop below writes
  // nothing.
  DWORD colours = im.bpp <= 8 ? (1u << im.bpp) : 0;
  // Entries are stored as blue, green, red and a zero byte, so blue goes into the low byte. All
  // entries but number 1 are black.
  for (DWORD i = 0; i < colours; ++i) Put32(v, i == 1 ? (im.b | (im.g << 8) | (im.r << 16)) : 0);
}

// The colour rows, bottom-up.
void PutIcoXorRows(std::vector<BYTE>* v, const IcoImage& im) {
  LONG n = im.size;
  // y counts from the top of the picture, so the rows are written from n - 1 down to 0.
  for (LONG y = n - 1; y >= 0; --y) {
    std::vector<BYTE> row(XorStride(im), 0);
    for (LONG x = 0; x < n; ++x) {
      if (im.bpp == 32) {
        // The right half of the top row, the same pixels that PutIcoAndRows masks out, so alpha
        // and mask agree. The colour bytes are kept there and only alpha is 0.
        bool clear = y == 0 && x >= n / 2;
        row[4 * x] = im.b;
        row[4 * x + 1] = im.g;
        row[4 * x + 2] = im.r;
        row[4 * x + 3] = clear ? 0 : 255;
      } else if (im.bpp == 8) {
        // The index of the image's colour in the table from PutIcoPalette.
        row[x] = 1;
      } else {
        // Two pixels share a byte, the left one in the high half. Both are index 1, so each full
        // byte ends up as 0x11.
        row[x / 2] |= x % 2 ? 0x01 : 0x10;
      }
    }
    v->insert(v->end(), row.begin(), row.end());
  }
}

// The AND mask, bottom-up: transparent only on the right half of the top row.
void PutIcoAndRows(std::vector<BYTE>* v, const IcoImage& im) {
  LONG n = im.size;
  for (LONG y = n - 1; y >= 0; --y) {
    std::vector<BYTE> row(AndStride(im), 0);
    // Bits run from the left, highest first. For n = 16 the pixels 8..15 fill the second byte with
    // 0xFF; the other rows stay 0, which is opaque.
    if (y == 0)
      for (LONG x = n / 2; x < n; ++x) row[x / 8] |= 0x80 >> (x % 8);
    v->insert(v->end(), row.begin(), row.end());
  }
}

// The order is fixed by the format: header, colour table, colour rows, mask rows. A reader finds
// each part only by the sizes of those before it.
std::vector<BYTE> IcoImageBytes(const IcoImage& im) {
  std::vector<BYTE> v;
  PutIcoHeader(&v, im);
  PutIcoPalette(&v, im);
  PutIcoXorRows(&v, im);
  PutIcoAndRows(&v, im);
  return v;
}

// Builds a directory of 16-byte entries followed by the images. The image bytes are gathered in a
// buffer of their own, because each entry must state where its image starts before any image is
// written.
std::vector<BYTE> IcoFile(const std::vector<IcoImage>& images) {
  std::vector<BYTE> v, data;
  // The directory header: a reserved 0, type 1 for icons, and the number of images.
  Put16(&v, 0);
  Put16(&v, 1);
  Put16(&v, static_cast<WORD>(images.size()));
  // The first image follows the header and all entries: with four images it starts at byte 6 + 16
  // * 4 = 70.
  DWORD offset = static_cast<DWORD>(6 + 16 * images.size());
  for (const IcoImage& im : images) {
    std::vector<BYTE> bytes = IcoImageBytes(im);
    v.push_back(im.size);
    v.push_back(im.size);
    // The colour count is a single byte, so 256 does not fit and is written as 0, as it is for
    // images without a table.
    v.push_back(im.bpp == 4 ? 16 : 0);
    v.push_back(0);
    Put16(&v, 1);
    Put16(&v, im.bpp);
    Put32(&v, static_cast<DWORD>(bytes.size()));
    Put32(&v, offset);
    // The next image begins where this one ends, with no padding between, matching the way data is
    // joined below.
    offset += static_cast<DWORD>(bytes.size());
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// ---- The library's tray icons ----

class TrayIconResourceTest : public IconTest, public ::testing::WithParamInterface<WORD> {};

TEST_P(TrayIconResourceTest, DefaultColourLoadsThe32BitImageWithItsAlpha) {
  HICON icon = static_cast<HICON>(LoadImageA(vdesk::LibraryModule(), MAKEINTRESOURCEA(GetParam()),
                                             IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  ASSERT_NE(icon, nullptr);
  IconInfo info(icon);
  ASSERT_TRUE(info.ok);
  EXPECT_TRUE(info.fIcon);
  ASSERT_NE(info.hbmColor, nullptr);
  BITMAP bm = gdi_test::BitmapOf(info.hbmColor);
  EXPECT_EQ(bm.bmWidth, 16);
  EXPECT_EQ(bm.bmHeight, 16);
  // The negative height gives rows from the top, so the index y * 16 + x matches the coordinates
  // used for the mask.
  std::vector<DWORD> color = ReadDib32(info.hbmColor, 16, -16);
  int opaque = 0, clear = 0;
  for (LONG y = 0; y < 16; ++y)
    for (LONG x = 0; x < 16; ++x) {
      DWORD alpha = color[y * 16 + x] >> 24;
      bool masked = gdi_test::PixelOf(info.hbmMask, x, y) != 0;
      // Alpha and AND mask describe the same shape twice, and a caller may use either, so they
      // must agree on every pixel.
      EXPECT_EQ(alpha == 0, masked) << "(" << x << ", " << y << ")";
      opaque += alpha == 255;
      clear += alpha == 0;
    }
  // All 256 pixels are either fully opaque or fully clear; a half-transparent one would be in
  // neither count.
  EXPECT_EQ(opaque + clear, 256);
  EXPECT_GT(opaque, 100);
  EXPECT_GT(clear, 10);
  EXPECT_TRUE(DestroyIcon(icon));
}

TEST_P(TrayIconResourceTest, VgaColourLoadsThe4BitImage) {
  HICON icon = static_cast<HICON>(LoadImageA(vdesk::LibraryModule(), MAKEINTRESOURCEA(GetParam()),
                                             IMAGE_ICON, 16, 16, LR_VGACOLOR));
  ASSERT_NE(icon, nullptr);
  IconInfo info(icon);
  ASSERT_TRUE(info.ok);
  std::vector<DWORD> color = ReadDib32(info.hbmColor, 16, 16);
  // The 16 standard VGA colours with a zero top byte, so a pixel that carried alpha would not be
  // found in the set either.
  const std::set<DWORD> vga = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                               0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                               0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (DWORD p : color)
    EXPECT_TRUE(vga.count(p)) << std::hex << p;  // no alpha, palette colours only
  EXPECT_TRUE(DestroyIcon(icon));
}

INSTANTIATE_TEST_SUITE_P(Ids, TrayIconResourceTest, ::testing::ValuesIn(TRAY_ICON_IDS));

TEST_F(IconTest, NeighbouringTrayIconsOfABlinkListDiffer) {
  // Two blink sequences. Only icons next to each other within one list have to differ.
  const std::vector<std::vector<WORD>> lists = {{110, 111, 112, 113, 119, 120, 121},
                                                {114, 116, 117, 118}};
  for (const auto& list : lists) {
    std::vector<std::vector<DWORD>> images;
    for (WORD id : list) {
      HICON icon = static_cast<HICON>(
          LoadImageA(vdesk::LibraryModule(), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0));
      IconInfo info(icon);
      images.push_back(ReadDib32(info.hbmColor, 16, 16));
      DestroyIcon(icon);
    }
    // The index wraps round, so the last image is compared with the first, as happens when the
    // blinking starts over.
    for (size_t i = 0; i < images.size(); ++i)
      EXPECT_NE(images[i], images[(i + 1) % images.size()]) << "icon " << list[i];
  }
  // The loads were private and each icon was destroyed, so no icon and none of the bitmaps read
  // from it may remain.
  EXPECT_EQ(vdesk::LiveIconCount(), 0);
  EXPECT_EQ(vdesk::LiveGdiObjectCount(), 0);
}

// ---- Choosing the image of a group ----

struct ChoiceCase {
  const char* name;
  int cx, cy;
  UINT flags;
  // Expected edge length. For a size the file lacks it is the requested size, because the chosen
  // image is scaled to it.
  LONG size;     // of the loaded icon
  DWORD colour;  // of its top-left pixel
  // True when the 32-bit image was picked; the palette images come back with a zero fourth byte.
  bool alpha;
};

class IconChoiceTest : public IconTest, public ::testing::WithParamInterface<ChoiceCase> {};

// A made-up handle that serves only as a key for the registered icon files. It keeps them apart
// from the library's resources and is never loaded as a module.
const HMODULE TEST_MODULE = reinterpret_cast<HMODULE>(0x7E570000);

TEST_P(IconChoiceTest, TheClosestSizeThenTheAskedDepthIsLoaded) {
  // Each image has its own colour, so one pixel tells which was chosen: red is 16 at 4 bits, green
  // 16 at 32, blue 32 at 8 and yellow 48 at 32.
  std::vector<BYTE> ico =
      IcoFile({{16, 4, 255, 0, 0}, {16, 32, 0, 255, 0}, {32, 8, 0, 0, 255}, {48, 32, 255, 255, 0}});
  ASSERT_TRUE(vdesk::RegisterIconFile(TEST_MODULE, 7, ico.data(), ico.size()));
  const ChoiceCase& c = GetParam();
  HICON icon = static_cast<HICON>(
      LoadImageA(TEST_MODULE, MAKEINTRESOURCEA(7), IMAGE_ICON, c.cx, c.cy, c.flags));
  ASSERT_NE(icon, nullptr);
  IconInfo info(icon);
  BITMAP bm = gdi_test::BitmapOf(info.hbmColor);
  EXPECT_EQ(bm.bmWidth, c.size);
  EXPECT_EQ(bm.bmHeight, c.size);
  std::vector<DWORD> px = ReadDib32(info.hbmColor, c.size, -c.size);
  // The index is the first pixel of the last row, 16 * 15 = 240 for a 16 x 16 icon. The
  // transparent part is in the top row, so this pixel is solid in every image.
  EXPECT_EQ(px[c.size * (c.size - 1)] & 0x00FFFFFF, c.colour);  // bottom-left, always opaque
  EXPECT_EQ(px[c.size * (c.size - 1)] >> 24, c.alpha ? 255u : 0u);
  DestroyIcon(icon);
  // Takes the icon file away again, so that no later test finds it under the same key.
  vdesk::UnregisterResources(TEST_MODULE);
}

// Size is settled before depth. For 20 the distances are 4 to 16 and 12 to 32, so a 16 image is
// scaled up. For 40 both 32 and 48 are 8 away and the larger wins. At 48 there is only a 32-bit
// image, so LR_VGACOLOR gets that one, alpha included, rather than a 4-bit image of another size.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IconChoiceTest,
    ::testing::Values(
        ChoiceCase{"Exact16Deepest", 16, 16, LR_DEFAULTCOLOR, 16, 0x00FF00, true},
        ChoiceCase{"Exact16Vga", 16, 16, LR_VGACOLOR, 16, 0xFF0000, false},
        ChoiceCase{"MonochromeTakesTheShallowest", 16, 16, LR_MONOCHROME, 16, 0xFF0000, false},
        ChoiceCase{"OnlyDepthOf32", 32, 32, LR_DEFAULTCOLOR, 32, 0x0000FF, false},
        ChoiceCase{"CloserToTheSmaller", 20, 20, LR_DEFAULTCOLOR, 20, 0x00FF00, true},
        ChoiceCase{"TieGoesToTheLarger", 40, 40, LR_DEFAULTCOLOR, 40, 0xFFFF00, true},
        ChoiceCase{"DefaultSize", 0, 0, LR_DEFAULTSIZE, 32, 0x0000FF, false},
        ChoiceCase{"VgaWithoutA4BitImageOfThatSize", 48, 48, LR_VGACOLOR, 48, 0xFFFF00, true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(IconTest, SharedLoadsGiveOneHandleThatDestroyDoesNotFree) {
  HMODULE m = vdesk::LibraryModule();
  HANDLE a = LoadImageA(m, MAKEINTRESOURCEA(110), IMAGE_ICON, 16, 16, LR_SHARED);
  HANDLE b = LoadImageA(m, MAKEINTRESOURCEA(110), IMAGE_ICON, 16, 16, LR_SHARED);
  // Without LR_SHARED the same resource gives a new icon that the caller owns and must destroy.
  HANDLE c = LoadImageA(m, MAKEINTRESOURCEA(110), IMAGE_ICON, 16, 16, 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(vdesk::LiveIconCount(), 1);  // only the private one counts
  // Destroying a shared icon reports success but leaves the handle usable, whereas the private one
  // is gone after the first call and the second fails.
  EXPECT_TRUE(DestroyIcon(static_cast<HICON>(a)));
  EXPECT_TRUE(IconInfo(static_cast<HICON>(a)).ok);
  EXPECT_TRUE(DestroyIcon(static_cast<HICON>(c)));
  EXPECT_FALSE(DestroyIcon(static_cast<HICON>(c)));
  EXPECT_EQ(LoadImageA(m, MAKEINTRESOURCEA(115), IMAGE_ICON, 16, 16, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(vdesk::LiveIconCount(), 0);
}

TEST_F(IconTest, BadIconFilesAreRefused) {
  std::vector<BYTE> ico = IcoFile({{16, 32, 1, 2, 3}});
  // Ten bytes short, so the only entry of the directory describes an image that runs past the end
  // of the data.
  std::vector<BYTE> cut(ico.begin(), ico.end() - 10);
  std::vector<BYTE> cursorType = ico;
  // Byte 2 is the low byte of the type word; 2 marks a cursor file.
  cursorType[2] = 2;
  EXPECT_FALSE(vdesk::RegisterIconFile(TEST_MODULE, 1, cut.data(), cut.size()));
  EXPECT_FALSE(vdesk::RegisterIconFile(TEST_MODULE, 1, cursorType.data(), cursorType.size()));
  // Five bytes cannot even hold the 6-byte directory header.
  EXPECT_FALSE(vdesk::RegisterIconFile(TEST_MODULE, 1, ico.data(), 5));
  // A directory that is sound but an image that is not.
  std::vector<BYTE> badImage = ico;
  // With a single entry the image starts at byte 22, and its first byte is the low byte of the
  // header size, here changed from 40 to 12.
  badImage[6 + 16] = 12;  // biSize
  // Registering looks at the directory and accepts this file; the bad image header is noticed when
  // the icon is loaded.
  ASSERT_TRUE(vdesk::RegisterIconFile(TEST_MODULE, 2, badImage.data(), badImage.size()));
  EXPECT_EQ(LoadImageA(TEST_MODULE, MAKEINTRESOURCEA(2), IMAGE_ICON, 16, 16, 0), nullptr);
  vdesk::UnregisterResources(TEST_MODULE);
}

// ---- Cursors ----

TEST_F(IconTest, SystemCursorsFailUnderTheLoadCursorFault) {
  // This fault stays on until ClearFault, unlike FailNext, which is used up by one call.
  vdesk::FailAlways(vdesk::Fault::LoadCursor);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  vdesk::ClearFault(vdesk::Fault::LoadCursor);
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

TEST_F(IconTest, LibraryArrowCursorIsA32x32MonochromeArrowWithHotSpotOneOne) {
  HCURSOR arrow = LoadCursorA(vdesk::LibraryModule(), MAKEINTRESOURCEA(101));
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorA(vdesk::LibraryModule(), MAKEINTRESOURCEA(101)), arrow);  // shared
  IconInfo info(arrow);
  ASSERT_TRUE(info.ok);
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.hbmColor, nullptr);
  EXPECT_EQ(info.xHotspot, 1u);
  EXPECT_EQ(info.yHotspot, 1u);
  BITMAP bm = gdi_test::BitmapOf(info.hbmMask);
  EXPECT_EQ(bm.bmWidth, 32);
  // A monochrome cursor has no colour bitmap. Its mask holds two 32-row halves instead, which
  // makes it 64 high.
  EXPECT_EQ(bm.bmHeight, 64);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // AND on top, XOR below: the tip is black, the body white, the corner clear.
  struct Px {
    int x, y;
    COLORREF andBit, xorBit;
  } pixels[] = {
      {1, 1, 0, 0},         // tip: black
      {0, 0, 0xFFFFFF, 0},  // outside: transparent
      {2, 3, 0, 0xFFFFFF},  // body: white
      {31, 31, 0xFFFFFF, 0},
  };
  for (const Px& p : pixels) {
    EXPECT_EQ(gdi_test::PixelOf(info.hbmMask, p.x, p.y), p.andBit) << p.x << "," << p.y;
    // The XOR bit of a pixel lies 32 rows below its AND bit.
    EXPECT_EQ(gdi_test::PixelOf(info.hbmMask, p.x, p.y + 32), p.xorBit) << p.x << "," << p.y;
  }
  // Shared: destroying it is accepted and changes nothing.
  EXPECT_TRUE(DestroyCursor(arrow));
  EXPECT_TRUE(IconInfo(arrow).ok);
  EXPECT_EQ(vdesk::LiveIconCount(), 0);
}

// Flattens a cursor into one vector: mask pixels, colour pixels if there are any, then the hot
// spot. Two cursors can then be compared, or put into a set, by their whole look rather than by
// handle. The cursor must be alive, since its bitmaps are read without a check.
std::vector<DWORD> MaskImage(HCURSOR cursor) {
  IconInfo info(cursor);
  BITMAP bm = gdi_test::BitmapOf(info.hbmMask);
  std::vector<DWORD> px = ReadDib32(info.hbmMask, bm.bmWidth, -bm.bmHeight);
  if (info.hbmColor) {
    // Read with the size of the mask, which for a colour cursor is the size of the image; only
    // monochrome masks are double height.
    std::vector<DWORD> color = ReadDib32(info.hbmColor, bm.bmWidth, -bm.bmHeight);
    px.insert(px.end(), color.begin(), color.end());
  }
  px.push_back(info.xHotspot);
  px.push_back(info.yHotspot);
  return px;
}

TEST_F(IconTest, SystemCursorsAreSharedDistinctMonochromeShapes) {
  const WORD ids[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                      32644, 32645, 32646, 32648, 32649, 32650, 32651};
  // Equal shapes collapse into one entry, so the size reaches the number of ids only if all 14
  // cursors look different.
  std::set<std::vector<DWORD>> shapes;
  for (WORD id : ids) {
    HCURSOR c = LoadCursorA(nullptr, MAKEINTRESOURCEA(id));
    ASSERT_NE(c, nullptr) << id;
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(id)), c);
    // Both loading calls must hand out the same shared handle, since code may tell cursors apart
    // by comparing handles.
    EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_CURSOR, 0, 0, LR_SHARED), c);
    IconInfo info(c);
    EXPECT_EQ(info.hbmColor, nullptr);
    EXPECT_EQ(gdi_test::BitmapOf(info.hbmMask).bmHeight, 64);
    shapes.insert(MaskImage(c));
  }
  EXPECT_EQ(shapes.size(), sizeof(ids) / sizeof(ids[0]));
  // Ties the public constant, the numeric id and the helper to the same cursor.
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), vdesk::SystemCursor(32512));
  EXPECT_NE(MaskImage(LoadCursorA(nullptr, IDC_ARROW)),
            MaskImage(LoadCursorA(vdesk::LibraryModule(), MAKEINTRESOURCEA(101))));
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
  // The I-beam inverts the screen: AND and XOR both set.
  IconInfo ibeam(LoadCursorA(nullptr, IDC_IBEAM));
  // A pixel counts only when it is set in both halves of the mask, the one combination that
  // inverts what lies beneath.
  int inverted = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      inverted +=
          gdi_test::PixelOf(ibeam.hbmMask, x, y) && gdi_test::PixelOf(ibeam.hbmMask, x, y + 32);
  EXPECT_GT(inverted, 10);
}

TEST_F(IconTest, ScriptedMonochromeCursorFollowsTheMaskTable) {
  HCURSOR c = vdesk::CreateMonochromeCursor({"#o.x", "oo..", "...."}, 2, 1);
  IconInfo info(c);
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.hbmColor, nullptr);
  EXPECT_EQ(info.xHotspot, 2u);
  EXPECT_EQ(info.yHotspot, 1u);
  BITMAP bm = gdi_test::BitmapOf(info.hbmMask);
  EXPECT_EQ(bm.bmWidth, 4);
  // Three rows of AND and three of XOR, so the XOR bits of row 0 are found at y = 3.
  EXPECT_EQ(bm.bmHeight, 6);
  //  char  AND  XOR
  struct Px {
    int x;
    COLORREF andBit, xorBit;
  } row0[] = {{0, 0, 0}, {1, 0, 0xFFFFFF}, {2, 0xFFFFFF, 0}, {3, 0xFFFFFF, 0xFFFFFF}};
  for (const Px& p : row0) {
    EXPECT_EQ(gdi_test::PixelOf(info.hbmMask, p.x, 0), p.andBit);
    EXPECT_EQ(gdi_test::PixelOf(info.hbmMask, p.x, 3), p.xorBit);
  }
  // The same shape from mask bits.
  const std::vector<BYTE> andBits = {0x30, 0, 0x30, 0, 0xF0, 0};
  const std::vector<BYTE> xorBits = {0x50, 0, 0xC0, 0, 0x00, 0};
  EXPECT_EQ(MaskImage(vdesk::CreateMonochromeCursor(4, 3, 2, 1, andBits, xorBits)), MaskImage(c));
  // Another application's cursor is not ours to destroy.
  EXPECT_FALSE(DestroyCursor(c));
  EXPECT_TRUE(IconInfo(c).ok);
}

// The pixels are the same in every case; what changes is whether their top byte counts as alpha
// and where the AND mask comes from.
struct ColorCase {
  const char* name;
  bool alpha;
  // Rows padded to two bytes with the leftmost pixel in the highest bit. When given, they take
  // precedence over a mask worked out from the pixels.
  std::vector<BYTE> andBits;   // empty: derived
  std::vector<COLORREF> mask;  // expected AND mask pixels, row by row
};

class ColorCursorTest : public IconTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(ColorCursorTest, IconInfoGivesA32BitColourBitmapAndAMaskOfTheImageSize) {
  const ColorCase& c = GetParam();
  // 3 x 2, top-down, 0xAARRGGBB.
  const std::vector<DWORD> argb = {0xFF112233, 0x80445566, 0x00000000,
                                   0xFF000000, 0x00FFFFFF, 0x40010203};
  HCURSOR cursor = vdesk::CreateColorCursor(3, 2, 1, 0, argb, c.alpha, c.andBits);
  ASSERT_NE(cursor, nullptr);
  IconInfo info(cursor);
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.xHotspot, 1u);
  ASSERT_NE(info.hbmColor, nullptr);
  BITMAP color = gdi_test::BitmapOf(info.hbmColor), mask = gdi_test::BitmapOf(info.hbmMask);
  EXPECT_EQ(color.bmBitsPixel, 32);
  EXPECT_EQ(color.bmWidth, 3);
  EXPECT_EQ(color.bmHeight, 2);
  EXPECT_EQ(mask.bmBitsPixel, 1);
  EXPECT_EQ(mask.bmWidth, 3);
  EXPECT_EQ(mask.bmHeight, 2);
  // Bottom-up, as the cursor capturer reads it.
  int lines = 0;
  std::vector<DWORD> dib = ReadDib32(info.hbmColor, 3, 2, &lines);
  EXPECT_EQ(lines, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Without alpha the fourth byte must come back as 0 even where the source had one:
      // 0xFF112233 is read as 0x00112233.
      DWORD expected = c.alpha ? argb[y * 3 + x] : (argb[y * 3 + x] & 0x00FFFFFF);
      // The DIB is bottom-up and two rows high, so picture row 0 is buffer row 1.
      EXPECT_EQ(dib[(1 - y) * 3 + x], expected) << x << "," << y;
      EXPECT_EQ(gdi_test::PixelOf(info.hbmMask, x, y), c.mask[y * 3 + x]) << x << "," << y;
    }
}

const COLORREF O = 0, T = 0xFFFFFF;  // opaque (AND 0), transparent (AND 1)

// With alpha, the pixels whose alpha is 0 are transparent, the third and the fifth. Without it,
// black pixels are, the third and the fourth, and the white fifth one turns opaque. The explicit
// bits 0x20 and 0xC0 mark the third, fourth and fifth, although the fourth has full alpha.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ColorCursorTest,
    ::testing::Values(ColorCase{"WithAlphaMaskFromAlpha", true, {}, {O, O, T, O, T, O}},
                      ColorCase{"WithoutAlphaMaskFromColour", false, {}, {O, O, T, T, O, O}},
                      ColorCase{"ExplicitMask", true, {0x20, 0, 0xC0, 0}, {O, O, T, T, T, O}}),
    [](const ::testing::TestParamInfo<ColorCase>& info) { return std::string(info.param.name); });

TEST_F(IconTest, CopiesArePrivateAndDestroyedOnce) {
  HCURSOR shape =
      vdesk::CreateColorCursor(2, 2, 0, 0, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0}, true);
  HCURSOR copy = CopyIcon(shape);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, shape);
  EXPECT_EQ(MaskImage(copy), MaskImage(shape));
  // Only the copy is counted. The scripted cursor belongs to another application and does not show
  // in the accounting.
  EXPECT_EQ(vdesk::LiveIconCount(), 1);
  EXPECT_TRUE(DestroyCursor(copy));
  EXPECT_FALSE(DestroyCursor(copy));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_CURSOR_HANDLE));
  // A destroyed handle must be refused by every later call, reading and copying as well as
  // destroying.
  EXPECT_FALSE(IconInfo(copy).ok);
  EXPECT_EQ(CopyIcon(copy), nullptr);
  EXPECT_EQ(vdesk::LiveIconCount(), 0);
  EXPECT_EQ(vdesk::LiveGdiObjectCount(), 0);
}

TEST_F(IconTest, CreateIconIndirectRebuildsTheCursorFromItsBitmaps) {
  // One source of each kind: monochrome with a double-height mask, colour with partial alpha, and
  // colour without alpha.
  const HCURSOR sources[] = {
      vdesk::CreateMonochromeCursor({"#o.x", "o.x#"}, 3, 1),
      vdesk::CreateColorCursor(2, 2, 1, 1, {0xFF0000FF, 0x8000FF00, 0, 0xFFFFFFFF}, true),
      vdesk::CreateColorCursor(2, 1, 0, 0, {0x00123456, 0}, false),
  };
  for (HCURSOR source : sources) {
    IconInfo info(source);
    // The information read from the source is passed on unchanged, including the null colour
    // bitmap of the monochrome cursor and the hot spot.
    HICON rebuilt = CreateIconIndirect(&info);
    ASSERT_NE(rebuilt, nullptr);
    // Compared by content, because the rebuilt cursor is a new object with its own handle.
    EXPECT_EQ(MaskImage(rebuilt), MaskImage(source));
    EXPECT_TRUE(DestroyIcon(rebuilt));
  }
  EXPECT_EQ(vdesk::LiveIconCount(), 0);
}

// The name must match the text CursorPath returns when that fault strikes, as the test compares
// them.
struct IconFaultCase {
  const char* name;
  vdesk::Fault fault;
};

class IconFaultTest : public IconTest, public ::testing::WithParamInterface<IconFaultCase> {};

// The cursor capturer's path plus the tray's icon load; names the step that failed.
std::string CursorPath() {
  // Each step returns at once on failure with its own name; an empty string means that all went
  // well. The icon is destroyed before the next step, so no early return leaves something behind.
  HICON icon = static_cast<HICON>(
      LoadImageA(vdesk::LibraryModule(), MAKEINTRESOURCEA(110), IMAGE_ICON, 16, 16, 0));
  if (!icon) return "LoadImage";
  DestroyIcon(icon);
  // A shared cursor, so it is not destroyed here; only the copy made from it is.
  HCURSOR arrow = LoadCursorA(vdesk::LibraryModule(), MAKEINTRESOURCEA(101));
  if (!arrow) return "LoadCursor";
  HCURSOR copy = CopyIcon(arrow);
  if (!copy) return "CopyIcon";
  IconInfo info(copy);
  // The copy is destroyed before the result is looked at, so it is freed even when GetIconInfo
  // failed. info.ok was settled when info was made.
  DestroyCursor(copy);
  return info.ok ? "" : "GetIconInfo";
}

TEST_P(IconFaultTest, TheFaultFailsItsCallOnceAndTheNextCallWorks) {
  // CursorPath makes each of the four calls once, so the fault hits the first run and is spent
  // before the second.
  vdesk::FailNext(GetParam().fault);
  EXPECT_EQ(CursorPath(), GetParam().name);
  EXPECT_EQ(vdesk::FailedCount(GetParam().fault), 1);
  EXPECT_EQ(CursorPath(), "");
  // Holds after a failed and a full run together, which covers the clean-up of both.
  EXPECT_EQ(vdesk::LiveIconCount(), 0);
  EXPECT_EQ(vdesk::LiveGdiObjectCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, IconFaultTest,
                         ::testing::Values(IconFaultCase{"LoadImage", vdesk::Fault::LoadImage},
                                           IconFaultCase{"LoadCursor", vdesk::Fault::LoadCursor},
                                           IconFaultCase{"CopyIcon", vdesk::Fault::CopyIcon},
                                           IconFaultCase{"GetIconInfo", vdesk::Fault::GetIconInfo}),
                         [](const ::testing::TestParamInfo<IconFaultCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
