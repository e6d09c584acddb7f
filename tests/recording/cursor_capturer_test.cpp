// The cursor capturer on the virtual desktop: which cursor it reads, how it
// turns the image into the file's ARGB rows, the ids it hands out, its
// fallbacks and the mouse records, all read back through the reader.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture_files.h"
#include "capture_test.h"
#include "file_size_limit.h"
#include "platform/vdesk.h"
#include "recording/VCaptureStream.h"
#include "recording/VCursor.h"
#include "recording/VCursorCapturer.h"
#include "vcs_reader.h"
#include "win32/VProcessHandles.h"

namespace {

using capture::test::CaptureFileFixture;
using capture::test::FileSizeLimit;
using capture::test::HasDebug;
using capture::test::HasError;
using capture::test::Level;
using capture::test::LogCollector;
using capture::test::LogLine;
using capture::test::TagsOf;
using capture::test::Types;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;

// Left, top, width and height: the far corner is (900, 700), and a recorded position is the screen
// position minus (100, 100).
const VRect CAPTURE = {100, 100, 800, 600};
const DWORD APP_THREAD = 0x2B1;
const DWORD OTHER_THREAD = 0x2B2;

// Points over the windows of the fixture.
const POINT OVER_EDIT = {300, 300};
// Lies inside the second child window of SetUp, {650, 620, 750, 680}; both child rectangles are in
// screen coordinates.
const POINT OVER_BUTTON = {700, 650};

// Tests compare this text in full. It is logged for a missing handle as well as for a handle that
// could not be read or converted.
const char* const ARROW_FALLBACK_LINE =
    "VCursorCapturer::Capture Error getting current cursor from handle, use standard arrow cursor.";
const char* const NO_HANDLE_LINE = "VCursorCapturer::Capture GetCurrentCursorHandle2 returned null";

// A 32 x 32 text cursor: a bar with serifs, every kind of mask pixel.
std::vector<std::string> IBeamRows() {
  // Rows are indexed [y][x] from the top. The serifs go in first and the bar second, so the bar's
  // 'o' in column 15 replaces the '#' where they cross on rows 2 and 29. The single 'x' at column
  // 20 of row 15 sits apart from the bar, surrounded by transparent pixels.
  std::vector<std::string> rows(32, std::string(32, '.'));
  for (int x = 10; x < 22; x++) rows[2][x] = rows[29][x] = '#';
  for (int y = 2; y < 30; y++) rows[y][15] = 'o', rows[y][16] = '#';
  rows[15][20] = 'x';
  return rows;
}

// File bytes (alpha, red, green, blue) of a monochrome mask pixel.
//  AND  XOR   bytes
//   0    0    FF 00 00 00   '#'
//   0    1    FF FF FF FF   'o'
//   1    0    00 00 00 00   '.'
//   1    1    FF 00 00 00   'x', inverted screen drawn black
std::vector<uint8_t> ArgbOfArt(const std::vector<std::string>& rows) {
  // Two tests decide a pixel: '.' alone gives alpha 0, and 'o' alone gives white. '#' and 'x'
  // therefore end up as the same four bytes, so a comparison with this result can't tell those two
  // mask kinds apart.
  std::vector<uint8_t> out;
  for (const std::string& row : rows) {
    for (char c : row) {
      const uint8_t a = c == '.' ? 0x00 : 0xFF;
      const uint8_t v = c == 'o' ? 0xFF : 0x00;
      out.insert(out.end(), {a, v, v, v});
    }
  }
  return out;
}

std::vector<int32_t> MouseCursorIds(const vcs::CaptureFile& f) {
  // Ids are kept in file order with repeats, one for each mouse record. Cursor tags and the end
  // tag add nothing, so the list can be compared directly with the sequence of captures.
  std::vector<int32_t> ids;
  for (const vcs::Tag& t : f.tags) {
    if (t.IsMouse()) ids.push_back(t.cursorId);
  }
  return ids;
}

int ErrorCount(const std::vector<LogLine>& lines) {
  int n = 0;
  for (const LogLine& line : lines) n += line.level == Level::Error;
  return n;
}

// Delivers the scripted input that is due (key state follows it).
void DeliverInput() {
  // Messages are removed and dropped without being dispatched; taking them off the queue is what
  // is wanted here. The loop ends when nothing more is due.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// An application window with a text field (I-beam) and a button (arrow) of
// another thread over the capture rectangle; a capturer writing to a file
// that already has its header.
class CursorCapturerTest : public CaptureFileFixture {
protected:
  void SetUp() override {
    vdesk::Reset();
    vdesk::SetTimeMode(vdesk::TimeMode::Auto);
    // The hot spot (16, 15) differs from the module arrow's (1, 1), so a recorded hot spot shows
    // which of the two was used.
    ibeam = vdesk::CreateMonochromeCursor(IBeamRows(), 16, 15);
    ASSERT_NE(ibeam, nullptr);
    app = vdesk::AddAppWindow(RECT{100, 100, 900, 700}, "Form", APP_THREAD);
    vdesk::AddChildWindow(app, RECT{150, 200, 600, 400}, ibeam);
    vdesk::AddChildWindow(app, RECT{650, 620, 750, 680});
    Point(OVER_EDIT);
    // Taken last, once the cursor and windows exist and before Start makes a capturer. A later
    // count equal to this one means that whatever the capturer allocated has been released.
    heapBlocks = vdesk::HeapBlockCount();
  }

  void TearDown() override {
    // Covers tests that end without Finish. After Finish the pointer is null and the delete does
    // nothing.
    delete capturer;
    vdesk::ClearFaults();
  }

  static void Point(POINT p) { vdesk::SetPointer(p.x, p.y); }

  // Tests that limit the file size pass true, so that a write fails inside the capture call under
  // test and not at some later flush of the buffer.
  void Start(bool unbuffered = false) {
    ASSERT_NO_FATAL_FAILURE(StartFile(CAPTURE, unbuffered));
    capturer = new VCursorCapturer(file, CAPTURE);
    // Sampled after the constructor, so objects the capturer keeps for its lifetime count as
    // baseline, as do bitmaps and contexts a test made before calling Start.
    gdi = vdesk::LiveGdiCounts();
  }

  // Ends the file as a session does and reads it back.
  vcs::CaptureFile Finish() {
    // The capturer goes before its file is closed and read. A test must not touch capturer after
    // this call, and needs Start again to get a new one.
    delete capturer;
    capturer = nullptr;
    return CloseAndRead();
  }

  // Every DC, bitmap and cursor copy taken while capturing has been given
  // back.
  void ExpectNothingHeld() const {
    // DCs, GDI objects and icons are compared with the counts from Start, so a test may hold its
    // own as long as it made them earlier. Thread attachments have no baseline and must be exactly
    // zero.
    const vdesk::GdiCounts now = vdesk::LiveGdiCounts();
    EXPECT_EQ(now.dcs, gdi.dcs);
    EXPECT_EQ(now.objects(), gdi.objects());
    EXPECT_EQ(now.icons, gdi.icons);
    EXPECT_EQ(vdesk::LiveAttachCount(), 0);
  }

  // LoadCursorA returns a shared cursor, so the handle is not the caller's to destroy.
  HCURSOR ModuleArrow() const { return LoadCursorA(moduleInstance, MAKEINTRESOURCEA(101)); }

  HCURSOR ibeam = nullptr;
  HWND app = nullptr;
  // Owned by the fixture: made by Start, deleted by Finish or TearDown.
  VCursorCapturer* capturer = nullptr;
  vdesk::GdiCounts gdi;
  size_t heapBlocks = 0;
  LogCollector log;
};

// Three captures over one cursor must give one cursor tag and three mouse tags. The cursor is read
// where Point put the desktop's pointer, not at the coordinates passed in, which end up in the
// record.
TEST_F(CursorCapturerTest, FirstRecordWritesCursorOneDirectlyBeforeItLaterOnesOnlyNameIt) {
  Point(OVER_BUTTON);
  Start();
  capturer->CaptureMouseMove(OVER_BUTTON.x, OVER_BUTTON.y);
  capturer->CaptureMouseMove(OVER_BUTTON.x + 1, OVER_BUTTON.y);
  capturer->CaptureMouseClick(OVER_BUTTON.x + 1, OVER_BUTTON.y);
  // Ids start at 1, so a next id of 2 means exactly one was handed out.
  EXPECT_EQ(capturer->nextCursorId, 2);
  ExpectNothingHeld();

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_CURSOR, vcs::TAG_MOUSE_MOVE, vcs::TAG_MOUSE_MOVE,
                                    vcs::TAG_MOUSE_UP, vcs::TAG_END));
  EXPECT_EQ(f.tags[0].id, 1);
  EXPECT_EQ(f.tags[0].width, 32);
  EXPECT_EQ(f.tags[0].height, 32);
  EXPECT_THAT(MouseCursorIds(f), ElementsAre(1, 1, 1));
  EXPECT_TRUE(vcs::Verify(f).ok());
  // The cursors went with the capturer.
  EXPECT_EQ(vdesk::HeapBlockCount(), heapBlocks);
}

TEST_F(CursorCapturerTest, TextFieldButtonTextFieldGivesIdsOneTwoOne) {
  Start();
  capturer->CaptureMouseMove(OVER_EDIT.x, OVER_EDIT.y);
  Point(OVER_BUTTON);
  capturer->CaptureMouseMove(OVER_BUTTON.x, OVER_BUTTON.y);
  Point(OVER_EDIT);
  capturer->CaptureMouseMove(OVER_EDIT.x, OVER_EDIT.y);
  // The return to the text field adds no entry: its freshly read cursor matches the first one
  // listed, so id 1 is named again and no third cursor tag is written.
  ASSERT_EQ(capturer->cursors.size(), 2u);
  EXPECT_EQ(capturer->cursors[0]->id, 1);
  EXPECT_EQ(capturer->cursors[1]->id, 2);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_THAT(Types(f), ElementsAre(vcs::TAG_CURSOR, vcs::TAG_MOUSE_MOVE, vcs::TAG_CURSOR,
                                    vcs::TAG_MOUSE_MOVE, vcs::TAG_MOUSE_MOVE, vcs::TAG_END));
  EXPECT_THAT(MouseCursorIds(f), ElementsAre(1, 2, 1));
  // Both 32 x 32: they differ only in their pixels.
  EXPECT_EQ(f.tags[0].pixels, ArgbOfArt(IBeamRows()));
  EXPECT_NE(f.tags[2].pixels, f.tags[0].pixels);
}

// Every pixel of a 32 x 32 monochrome cursor, rows top-down, in the order
// alpha, red, green, blue.
TEST_F(CursorCapturerTest, MonochromeCursorBytesFollowTheMaskTable) {
  Start();
  capturer->CaptureMouseDown(OVER_EDIT.x, OVER_EDIT.y, WM_LBUTTONDOWN, 1);
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(Types(f)[0], vcs::TAG_CURSOR);
  const vcs::Tag& cursor = f.tags[0];
  // Five 4-byte fields (id, hot spot x and y, width, height) make 20 bytes, and 32 x 32 pixels of
  // 4 bytes make 4096. The length leaves out the 8-byte tag header, which size adds.
  EXPECT_EQ(cursor.length, 4116);
  EXPECT_EQ(cursor.size, 8u + 4116u);
  EXPECT_EQ(cursor.width, 32);
  EXPECT_EQ(cursor.height, 32);
  EXPECT_EQ(cursor.hotspotX, 16);
  EXPECT_EQ(cursor.hotspotY, 15);
  EXPECT_EQ(cursor.pixels, ArgbOfArt(IBeamRows()));
}

TEST_F(CursorCapturerTest, PayloadOpensWithIdThenHotSpotThenSize) {
  // The 3 x 2 size and the hot spot (2, 1) are uneven on purpose: if x and y or width and height
  // were exchanged, the bytes below would change.
  vdesk::SetWindowCursor(app, vdesk::CreateMonochromeCursor({"#o.", "x.#"}, 2, 1));
  Point({120, 110});  // over the form, off both children
  Start();
  capturer->CaptureMouseMove(120, 110);
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  FILE* in = fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  // The 8-byte tag header, 20 bytes of fields, then six pixels of 4 bytes.
  uint8_t bytes[8 + 20 + 24] = {};
  // Skips the 20-byte file header; the cursor tag is the first thing after it.
  fseek(in, 20, SEEK_SET);
  ASSERT_EQ(fread(bytes, 1, sizeof bytes, in), sizeof bytes);
  fclose(in);
  // Numbers are stored with the high byte first, so the length 44 sits in the last of its four
  // bytes. Pixels follow row by row from the top without padding.
  const uint8_t expected[] = {
      0,    0, 0, 4, 0,    0,    0,    44,  // TAG_CURSOR, 20 + 24
      0,    0, 0, 1, 0,    0,    0,    2,    0,    0, 0, 1,
      0,    0, 0, 3, 0,    0,    0,    2,                    // id, hot spot, size
      0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0, 0, 0,  // "#o."
      0xFF, 0, 0, 0, 0,    0,    0,    0,    0xFF, 0, 0, 0,  // "x.#"
  };
  EXPECT_THAT(bytes, ElementsAreArray(expected));
}

// The 65th mask row belongs to neither half: 32 AND rows, then 32 XOR rows.
TEST_F(CursorCapturerTest, OddMaskHeightGivesTheLowerHalf) {
  // Rows padded to 16 bits; 1 is white. AND: left half transparent. XOR:
  // top XOR row white on the right, last (65th) row white everywhere.
  std::vector<uint8_t> bits(4 * 65, 0);
  // A row of 32 one-bit pixels takes 4 bytes. Setting bytes 0 and 1 of rows 0 to 31 makes the AND
  // bit 1 for columns 0 to 15.
  for (int y = 0; y < 32; y++) bits[y * 4] = bits[y * 4 + 1] = 0xFF;
  // Row 32 is the first XOR row, and its bytes 2 and 3 cover columns 16 to 31, where AND is 0:
  // those pixels become white.
  bits[32 * 4 + 2] = bits[32 * 4 + 3] = 0xFF;
  // Row 64 is the odd one out. If it were read as part of the XOR half, a row of the picture would
  // turn white on its right side and the comparison at the end would fail.
  for (int i = 0; i < 4; i++) bits[64 * 4 + i] = 0xFF;
  HBITMAP mask = CreateBitmap(32, 65, 1, 1, bits.data());
  ASSERT_NE(mask, nullptr);
  Start();
  // 65 / 2 rounds down to 32, which is the cursor height and also the row where the XOR half
  // starts.
  BITMAPINFOHEADER* dib = capturer->MonochromeCursorToDib(mask, 32, 65 / 2);
  ASSERT_NE(dib, nullptr);
  VCursor cursor(1, 32, 32, 0, 0, dib);
  EXPECT_EQ(dib->biHeight, 32);
  EXPECT_EQ(dib->biSizeImage, 32u * 32u * 4u);

  // Left half: AND 1, XOR 0, transparent. Right half: AND 0, XOR 0, black, except in the top row,
  // where XOR 1 gives white.
  std::vector<std::string> art(32, std::string(16, '.') + std::string(16, '#'));
  for (int x = 16; x < 32; x++) art[0][x] = 'o';
  ASSERT_TRUE(cursor.Write(file));
  ExpectNothingHeld();
  DeleteObject(mask);
  fclose(file);
  // Marks the file as closed, so that nothing later closes it a second time.
  file = nullptr;
  // Written without its tag header: the payload's pixels follow its 20
  // bytes of id, hot spot and size.
  FILE* in = fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<uint8_t> pixels(4096);
  // 20 bytes of file header and 20 of payload fields come before the pixels.
  fseek(in, 40, SEEK_SET);
  ASSERT_EQ(fread(pixels.data(), 1, pixels.size(), in), pixels.size());
  fclose(in);
  EXPECT_EQ(pixels, ArgbOfArt(art));
}

// Alpha comes from the AND mask alone: 255 where it is 0, else 0. The
// colour bytes stay as the bitmap has them; its own alpha is dropped.
TEST_F(CursorCapturerTest, ColourCursorAlphaFollowsTheMaskNotItsOwnAlpha) {
  // Each value is 0xAARRGGBB. The alphas are mixed, and several disagree with the mask: the second
  // pixel is opaque by its own alpha but transparent by the AND mask.
  const std::vector<DWORD> argb = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0x10123456,
                                   0xFFABCDEF, 0x01020304, 0x00000000, 0xC0FFFFFF};
  // Rows padded to 16 bits, MSB first: row 0 AND 0 1 0 1, row 1 AND 1 0 0 1.
  const std::vector<BYTE> andBits = {0x50, 0x00, 0x90, 0x00};
  vdesk::SetWindowCursor(app, vdesk::CreateColorCursor(4, 2, 3, 1, argb, true, andBits));
  Point({120, 110});
  Start();
  capturer->CaptureMouseMove(120, 110);
  ExpectNothingHeld();
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  const vcs::Tag& cursor = f.tags[0];
  ASSERT_EQ(cursor.type, vcs::TAG_CURSOR);
  EXPECT_EQ(cursor.width, 4);
  EXPECT_EQ(cursor.height, 2);
  EXPECT_EQ(cursor.hotspotX, 3);
  EXPECT_EQ(cursor.hotspotY, 1);
  // The mask bits spelled out per pixel: 0x50 starts with 0101 and 0x90 with 1001.
  const int andMask[] = {0, 1, 0, 1, 1, 0, 0, 1};
  std::vector<uint8_t> expected;
  // The first pixel, 0x80FF0000 with AND 0, becomes FF FF 00 00. The second, 0xFF00FF00 with AND
  // 1, becomes 00 00 FF 00: alpha is cleared while the green stays.
  for (size_t i = 0; i < argb.size(); i++) {
    expected.push_back(andMask[i] == 0 ? 0xFF : 0x00);
    expected.push_back(static_cast<uint8_t>(argb[i] >> 16));
    expected.push_back(static_cast<uint8_t>(argb[i] >> 8));
    expected.push_back(static_cast<uint8_t>(argb[i]));
  }
  EXPECT_EQ(cursor.pixels, expected);
}

// Cursors are matched on hot spot as well as pixels. Leaving the hot spot out of the match would
// give the second window id 1 and misplace its image by one pixel.
TEST_F(CursorCapturerTest, SameImageWithAnotherHotSpotIsASecondCursor) {
  const std::vector<std::string> art = {"##", "#o"};
  HWND left = vdesk::AddAppWindow(RECT{0, 0, 50, 50}, "left", OTHER_THREAD,
                                  vdesk::CreateMonochromeCursor(art, 0, 0));
  vdesk::AddAppWindow(RECT{50, 0, 100, 50}, "right", OTHER_THREAD,
                      vdesk::CreateMonochromeCursor(art, 1, 0));
  (void)left;
  Start();
  Point({10, 10});
  capturer->CaptureMouseMove(10, 10);
  Point({60, 10});
  capturer->CaptureMouseMove(60, 10);
  // A different point over the left window again, so its cursor must be found under id 1.
  Point({20, 10});
  capturer->CaptureMouseMove(20, 10);
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  std::vector<const vcs::Tag*> cursors = TagsOf(f, vcs::TAG_CURSOR);
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_EQ(cursors[0]->hotspotX, 0);
  EXPECT_EQ(cursors[1]->hotspotX, 1);
  EXPECT_EQ(cursors[0]->pixels, cursors[1]->pixels);
  EXPECT_THAT(MouseCursorIds(f), ElementsAre(1, 2, 1));
}

TEST_F(CursorCapturerTest, OverAWindowOfTheSessionThreadGetCursorIsReadWithoutAttaching) {
  HCURSOR hand = vdesk::CreateMonochromeCursor({"o#", "#o"}, 0, 0);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hCursor = hand;
  wc.lpszClassName = "CursorCapturerTestWindow";
  // Drops a class left by an earlier run of this test in the same process, which would make
  // RegisterClassA fail. The result is ignored because normally there is none.
  UnregisterClassA(wc.lpszClassName, nullptr);
  ASSERT_NE(RegisterClassA(&wc), 0);
  // Topmost, so that it lies above the form at (410, 410). It is created on the test's own thread,
  // which is the thread the capturer runs on here.
  HWND ours = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "", WS_POPUP, 400, 400, 50, 50,
                              nullptr, nullptr, vdesk::LibraryModule(), nullptr);
  ShowWindow(ours, SW_SHOWNA);
  Point({410, 410});
  Start();
  EXPECT_EQ(capturer->GetCurrentCursorHandle(), hand);
  // A thread can't be attached to its own input queue, so an attempt would fail and the cursor
  // would have to come from the fallback.
  EXPECT_TRUE(vdesk::AttachCalls().empty());
  DestroyWindow(ours);
}

TEST_F(CursorCapturerTest, OverAnotherApplicationTheCursorIsReadWhileAttached) {
  Start();
  EXPECT_EQ(capturer->GetCurrentCursorHandle(), ibeam);
  const DWORD self = GetCurrentThreadId();
  std::vector<vdesk::AttachRecord> calls = vdesk::AttachCalls();
  // One attach and one detach for the same pair of threads. GetCursor sees the cursor of the
  // caller's input queue, so the read has to happen between the two.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].attach && calls[0].succeeded);
  EXPECT_FALSE(calls[1].attach);
  EXPECT_TRUE(calls[1].succeeded);
  for (const vdesk::AttachRecord& call : calls) {
    EXPECT_EQ(call.from, self);
    EXPECT_EQ(call.to, APP_THREAD);
  }
  EXPECT_EQ(vdesk::LiveAttachCount(), 0);
}

// The second query is the system's cursor information, through user32's
// GetAccCursorInfo where it exists and GetCursorInfo otherwise.
TEST_F(CursorCapturerTest, FailedAttachFallsBackToTheCursorInformation) {
  for (bool withAcc : {true, false}) {
    SCOPED_TRACE(withAcc ? "GetAccCursorInfo" : "GetCursorInfo");
    // Stays in force until TearDown clears the faults, so the second round can't use
    // GetAccCursorInfo in either of its queries.
    if (!withAcc) vdesk::FailAlways(vdesk::Fault::GetAccCursorInfo);
    // The second round needs a fresh capturer and file, so those of the first are let go before
    // Start makes new ones. On the first round capturer is still null.
    delete capturer;
    capturer = nullptr;
    if (file) fclose(file);
    Start();
    // FailNext is used up by one call, here the attach of the first query. It is armed again below
    // so that the mouse capture also has to take the fallback.
    vdesk::FailNext(vdesk::Fault::AttachThreadInput);
    EXPECT_EQ(capturer->GetCurrentCursorHandle(), nullptr);
    EXPECT_EQ(capturer->GetCurrentCursorHandle2(), ibeam);
    vdesk::FailNext(vdesk::Fault::AttachThreadInput);
    capturer->CaptureMouseMove(OVER_EDIT.x, OVER_EDIT.y);
    EXPECT_EQ(vdesk::LiveAttachCount(), 0);
  }
  // Reads the file of the second round, the one where GetAccCursorInfo failed.
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.tags[0].type, vcs::TAG_CURSOR);
  EXPECT_EQ(f.tags[0].pixels, ArgbOfArt(IBeamRows()));
  // The lines of both rounds are counted: falling back to the second query is not logged as an
  // error as long as it yields a cursor.
  EXPECT_EQ(ErrorCount(log.Lines()), 0);
}

TEST_F(CursorCapturerTest, NoCursorAtAllRecordsTheModuleArrowUnderItsExistingId) {
  // The module's arrow seen first as an ordinary window cursor.
  vdesk::SetWindowCursor(app, ModuleArrow());
  Point({120, 110});
  Start();
  capturer->CaptureMouseMove(120, 110);
  // The arrow now holds id 1, so the fallback below has an existing entry to match.
  ASSERT_EQ(capturer->nextCursorId, 2);
  log.Clear();

  vdesk::FailAlways(vdesk::Fault::GetCursor);
  vdesk::FailAlways(vdesk::Fault::GetCursorInfo);
  Point(OVER_EDIT);
  capturer->CaptureMouseMove(OVER_EDIT.x, OVER_EDIT.y);
  // The debug line comes first because it is logged before the cursor is read. The two errors then
  // follow the order of the failures: no handle, then the arrow instead.
  EXPECT_THAT(log.Lines(), ElementsAre(LogLine{Level::Debug, "Write MouseMove"},
                                       LogLine{Level::Error, NO_HANDLE_LINE},
                                       LogLine{Level::Error, ARROW_FALLBACK_LINE}));
  ExpectNothingHeld();
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  // There is one cursor tag for both moves: the arrow reached by fallback is compared with the
  // known cursors like any other.
  EXPECT_THAT(Types(f),
              ElementsAre(vcs::TAG_CURSOR, vcs::TAG_MOUSE_MOVE, vcs::TAG_MOUSE_MOVE, vcs::TAG_END));
  EXPECT_EQ(f.tags[0].hotspotX, 1);
  EXPECT_EQ(f.tags[0].hotspotY, 1);
  EXPECT_THAT(MouseCursorIds(f), ElementsAre(1, 1));
  // The shared arrow is never destroyed.
  ICONINFO info = {};
  // GetIconInfo succeeds on a live handle. The mask it returns is a new bitmap that the caller has
  // to delete.
  EXPECT_TRUE(GetIconInfo(ModuleArrow(), &info));
  if (info.hbmMask) DeleteObject(info.hbmMask);
}

struct ConversionFault {
  const char* name;
  vdesk::Fault fault;
  bool colour;            // the cursor under the pointer has a colour bitmap
  const char* extraLine;  // logged by the conversion before the fallback
};

// Without this, googletest would print a parameter as raw bytes. It is found through the
// parameter's type, so it has to stay in the same namespace as the struct.
void PrintTo(const ConversionFault& c, std::ostream* out) { *out << c.name; }

class ConversionFaultTest : public CursorCapturerTest,
                            public ::testing::WithParamInterface<ConversionFault> {};

// One failed step while reading the cursor under the pointer: the module
// arrow is recorded instead, and everything taken so far is given back.
TEST_P(ConversionFaultTest, FallsBackToTheModuleArrow) {
  const ConversionFault& c = GetParam();
  // Cases with this flag need a colour bitmap to reach the step that fails. The others keep the
  // I-beam, since the pointer is still over the text field.
  if (c.colour) {
    vdesk::SetWindowCursor(app, vdesk::CreateColorCursor(2, 2, 0, 0, {1, 2, 3, 4}, false));
    Point({120, 110});
  }
  Start();
  // One failure is enough and must not be more: the arrow goes through the same steps afterwards,
  // and its copy and conversion have to succeed.
  vdesk::FailNext(c.fault);
  capturer->CaptureMouseClick(120, 110);
  ExpectNothingHeld();
  std::vector<LogLine> expected = {{Level::Debug, "Write MouseClick"}};
  if (c.extraLine) expected.push_back({Level::Error, c.extraLine});
  expected.push_back({Level::Error, ARROW_FALLBACK_LINE});
  EXPECT_EQ(log.Lines(), expected);
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_CURSOR, vcs::TAG_MOUSE_UP, vcs::TAG_END));
  // Width 32 rules out the 2 x 2 colour cursor, and the hot spot (1, 1) rules out the I-beam,
  // which is 32 wide too.
  EXPECT_EQ(f.tags[0].width, 32);
  EXPECT_EQ(f.tags[0].hotspotX, 1);
  EXPECT_EQ(f.tags[0].hotspotY, 1);
  EXPECT_EQ(vdesk::HeapBlockCount(), heapBlocks);
}

// The name function turns each case's name into part of the test name, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, ConversionFaultTest,
    ::testing::Values(ConversionFault{"CopyIcon", vdesk::Fault::CopyIcon, false, nullptr},
                      ConversionFault{"GetIconInfo", vdesk::Fault::GetIconInfo, false, nullptr},
                      ConversionFault{"GetObject", vdesk::Fault::GetObject, true, nullptr},
                      ConversionFault{"GetDIBits", vdesk::Fault::GetDIBits, true,
                                      "VCursorCapturer::CursorBitmapToDib GetDIBits Failed"},
                      ConversionFault{"DibAllocation", vdesk::Fault::HeapAlloc, false,
                                      "VCursorCapturer::CreatDib create byte array failed"},
                      ConversionFault{"MemoryDC", vdesk::Fault::CreateCompatibleDC, false,
                                      nullptr}),
    [](const ::testing::TestParamInfo<ConversionFault>& info) { return info.param.name; });

TEST_F(CursorCapturerTest, WithoutEvenTheArrowNoRecordIsWritten) {
  Start();
  // Fails each copy, unlike the single failure in ConversionFaultTest, so the arrow can't be read
  // either.
  vdesk::FailAlways(vdesk::Fault::CopyIcon);
  capturer->CaptureMouseDown(OVER_EDIT.x, OVER_EDIT.y, WM_LBUTTONDOWN, 1);
  EXPECT_THAT(
      log.Lines(),
      ElementsAre(LogLine{Level::Debug, "Write MouseDown"},
                  LogLine{Level::Error, ARROW_FALLBACK_LINE},
                  LogLine{Level::Error,
                          "VCursorCapturer::CaptureMouseDown Failed: Unable to get standard "
                          "arrow cursor"}));
  // No id is used up here, because the capture stops before there is a cursor to number. A failed
  // write is different: see CursorStreamFaultTest.
  EXPECT_EQ(capturer->nextCursorId, 1);
  ExpectNothingHeld();
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_THAT(Types(f), ElementsAre(vcs::TAG_END));
}

// A mask bitmap already selected into another context cannot be selected
// for reading: the DIB made for the cursor is given back with the contexts.
struct HeldMaskCase {
  const char* name;
  bool colour;
};

void PrintTo(const HeldMaskCase& c, std::ostream* out) { *out << c.name; }

class HeldMaskTest : public CursorCapturerTest,
                     public ::testing::WithParamInterface<HeldMaskCase> {};

TEST_P(HeldMaskTest, ConversionGivesNoDibAndHoldsNothing) {
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateCompatibleBitmap(screen, 4, 4);
  // Eight rows serve a monochrome cursor of height 4, four AND rows above four XOR rows. The
  // colour case passes the same mask with height 4.
  HBITMAP mask = CreateBitmap(4, 8, 1, 1, nullptr);
  HDC holder = CreateCompatibleDC(screen);
  // GDI lets a bitmap be selected into one context at a time, so while holder has the mask the
  // conversion's own SelectObject fails.
  ASSERT_NE(SelectObject(holder, mask), nullptr);
  Start();
  // Counted after Start, so that the capturer's own blocks are included and a leaked DIB would
  // show as the difference.
  const size_t blocks = vdesk::HeapBlockCount();
  BITMAPINFOHEADER* dib = GetParam().colour ? capturer->CursorBitmapToDib(mask, color, 4, 4)
                                            : capturer->MonochromeCursorToDib(mask, 4, 4);
  EXPECT_EQ(dib, nullptr);
  EXPECT_EQ(vdesk::HeapBlockCount(), blocks);
  ExpectNothingHeld();
  // The context goes first, because a bitmap can't be deleted while it is selected into one.
  DeleteDC(holder);
  DeleteObject(mask);
  DeleteObject(color);
  ReleaseDC(nullptr, screen);
}

INSTANTIATE_TEST_SUITE_P(Conversions, HeldMaskTest,
                         ::testing::Values(HeldMaskCase{"Colour", true},
                                           HeldMaskCase{"Monochrome", false}),
                         [](const ::testing::TestParamInfo<HeldMaskCase>& info) {
                           return info.param.name;
                         });

struct CreatDibCase {
  const char* name;
  int width;
  int height;
  WORD bitCount;
  DWORD sizeImage;  // 0: no DIB
};

void PrintTo(const CreatDibCase& c, std::ostream* out) { *out << c.name; }

class CreatDibTest : public CursorCapturerTest,
                     public ::testing::WithParamInterface<CreatDibCase> {};

TEST_P(CreatDibTest, RowsRoundUpToWordsAndNothingOverflows) {
  const CreatDibCase& c = GetParam();
  // Called without an object, so this test needs neither Start nor a file.
  BITMAPINFOHEADER* dib = VCursorCapturer::CreatDib(c.width, c.height, c.bitCount);
  if (c.sizeImage == 0) {
    EXPECT_EQ(dib, nullptr);
    EXPECT_THAT(log.Lines(), HasError("VCursorCapturer::CreatDib create byte array failed"));
    return;
  }
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->biSize, 40u);
  EXPECT_EQ(dib->biWidth, c.width);
  // The height is kept positive, which in a DIB means that rows are stored from the bottom up.
  EXPECT_EQ(dib->biHeight, c.height);
  EXPECT_EQ(dib->biPlanes, 1);
  EXPECT_EQ(dib->biBitCount, c.bitCount);
  EXPECT_EQ(dib->biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(dib->biSizeImage, c.sizeImage);
  EXPECT_EQ(dib->biXPelsPerMeter, 0);
  EXPECT_EQ(dib->biClrUsed, 0u);
  // The block is one allocation from the process heap and belongs to the caller, so it has to be
  // given back to that same heap.
  HeapFree(GetProcessHeap(), 0, dib);
  EXPECT_EQ(ErrorCount(log.Lines()), 0);
}

// Each row is padded to 4 bytes. Three pixels of 24 bits take 9 bytes, padded to 12, so two rows
// give 24; three pixels of 1 bit take one byte, padded to 4, giving 8. 65536 x 4 x 16384 is
// exactly 2^32, which 32-bit arithmetic would turn into 0, so the size must be checked in a wider
// type or before multiplying.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CreatDibTest,
    ::testing::Values(
        CreatDibCase{"Cursor32", 32, 32, 32, 4096}, CreatDibCase{"ThreeBy2At24Bits", 3, 2, 24, 24},
        CreatDibCase{"ThreeBy2At1Bit", 3, 2, 1, 8}, CreatDibCase{"ZeroWidth", 0, 32, 32, 0},
        CreatDibCase{"ZeroHeight", 32, 0, 32, 0}, CreatDibCase{"Negative", -4, 4, 32, 0},
        // 4 x 23170 x 23170 fits; one more row of 92680 bytes does not.
        CreatDibCase{"PastInt32", 23170, 23171, 32, 0},
        CreatDibCase{"WrapsTo32Bits", 65536, 16384, 32, 0}),
    [](const ::testing::TestParamInfo<CreatDibCase>& info) { return info.param.name; });

struct StreamFault {
  const char* name;
  // Counted from the end of the file header, so the first 8 bytes are the tag header and the next
  // 20 the cursor's fields.
  long room;              // bytes the file takes after its header
  const char* writeLine;  // VCursor::Write's own line, if it got that far
};

void PrintTo(const StreamFault& c, std::ostream* out) { *out << c.name; }

class CursorStreamFaultTest : public CursorCapturerTest,
                              public ::testing::WithParamInterface<StreamFault> {};

// The id of a cursor whose record failed is used up; the cursor is not
// listed, and nothing of its record stays in the file. Once there is room
// again its next capture writes it under the next id, right after the
// header.
TEST_P(CursorStreamFaultTest, FailedCursorRecordUsesItsIdUpAndLeavesNothing) {
  const StreamFault& c = GetParam();
  Start(true);
  {
    // The limit holds until the end of this block. The second capture below runs without it.
    FileSizeLimit limit(static_cast<rlim_t>(CAPTURE_HEADER_SIZE + c.room));
    capturer->CaptureMouseMove(OVER_EDIT.x, OVER_EDIT.y);
  }
  std::vector<LogLine> expected = {{Level::Debug, "Write MouseMove"}};
  if (c.writeLine) expected.push_back({Level::Error, c.writeLine});
  expected.push_back(
      {Level::Error,
       "VCursorCapturer::CaptureMouseMove Failed: Unable to write cursor tag to file"});
  EXPECT_EQ(log.Lines(), expected);
  // Id 1 went to the failed record and is not handed out again, so the retry gets 2.
  EXPECT_EQ(capturer->nextCursorId, 2);
  EXPECT_TRUE(capturer->cursors.empty());
  // The part that did get written has been cut off and the position moved back; otherwise the next
  // record would start behind a broken one.
  EXPECT_EQ(ftell(file), static_cast<long>(CAPTURE_HEADER_SIZE)) << "cut back to the header";

  capturer->CaptureMouseMove(OVER_EDIT.x, OVER_EDIT.y);
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_CURSOR, vcs::TAG_MOUSE_MOVE, vcs::TAG_END));
  EXPECT_EQ(f.tags[0].offset, CAPTURE_HEADER_SIZE);
  EXPECT_EQ(f.tags[0].id, 2);
  EXPECT_EQ(f.tags[1].cursorId, 2);
  EXPECT_EQ(vdesk::HeapBlockCount(), heapBlocks);
}

// The three cuts fall after 5 of the 8 tag header bytes, after 12 of the 20 field bytes, and after
// 1000 of the 4096 pixel bytes. In the first, VCursor::Write logs no line of its own.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CursorStreamFaultTest,
    ::testing::Values(StreamFault{"InTheTag", 5, nullptr},
                      StreamFault{"InTheHeader", 8 + 12,
                                  "VCursor::Write Unable to write cursor header to file"},
                      StreamFault{"InThePixels", 8 + 20 + 1000,
                                  "VCursor::Write Unable to write cursor bytes to file"}),
    [](const ::testing::TestParamInfo<StreamFault>& info) { return info.param.name; });

// ---- Mouse records ----

TEST_F(CursorCapturerTest, PressWritesCursorPositionAndThreeBytes) {
  Start();
  // Capture writes the cursor tag with no mouse record, so the press below is the first record to
  // name it.
  capturer->Capture();  // the cursor is known: id 1
  vdesk::SetPointer(300, 200);
  capturer->CaptureMouseDown(300, 200, WM_LBUTTONDOWN, 1);
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_CURSOR, vcs::TAG_MOUSE_DOWN, vcs::TAG_END));
  const vcs::Tag& down = f.tags[1];
  // Cursor id, x and y take 12 bytes; click count, button and modifiers take one byte each.
  EXPECT_EQ(down.length, 15);
  EXPECT_EQ(down.cursorId, 1);
  // 300 - 100 and 200 - 100: positions are relative to the corner of the capture rectangle.
  EXPECT_EQ(down.x, 200);
  EXPECT_EQ(down.y, 100);
  EXPECT_EQ(down.clickCount, 1);
  EXPECT_EQ(down.button, 0);
  EXPECT_EQ(down.modifiers, 0);
  EXPECT_THAT(log.Lines(), HasDebug("Write MouseDown"));
}

TEST_F(CursorCapturerTest, ButtonByMessage) {
  // Client and non-client presses of a button give the same number. A message that is none of
  // these three buttons falls back to 0, the same value as the left button.
  const struct {
    UINT message;
    uint8_t button;
  } cases[] = {{WM_LBUTTONDOWN, 0},   {WM_NCLBUTTONDOWN, 0}, {WM_MBUTTONDOWN, 1},
               {WM_NCMBUTTONDOWN, 1}, {WM_RBUTTONDOWN, 2},   {WM_NCRBUTTONDOWN, 2},
               {WM_XBUTTONDOWN, 0},   {WM_MOUSEMOVE, 0}};
  Start();
  for (const auto& c : cases) capturer->CaptureMouseDown(300, 200, c.message, 1);
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  std::vector<const vcs::Tag*> downs = TagsOf(f, vcs::TAG_MOUSE_DOWN);
  ASSERT_EQ(downs.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < downs.size(); i++) {
    EXPECT_EQ(downs[i]->button, cases[i].button) << "message 0x" << std::hex << cases[i].message;
  }
}

// The keys and extra buttons as they are when the press is handled.
TEST_F(CursorCapturerTest, ModifiersFromTheKeysHeldNow) {
  // Each modifier is one bit: shift 1, control 2, X1 4, X2 8. Left and right keys count alike, and
  // all four together give 15.
  const struct {
    const char* name;
    std::vector<DWORD> keys;
    std::vector<vdesk::Button> buttons;
    uint8_t modifiers;
  } cases[] = {
      {"none", {}, {}, 0},
      {"shift", {VK_LSHIFT}, {}, 1},
      {"right control", {VK_RCONTROL}, {}, 2},
      {"shift and control", {VK_SHIFT, VK_CONTROL}, {}, 3},
      {"X1", {}, {vdesk::Button::X1}, 4},
      {"X2 alone", {}, {vdesk::Button::X2}, 8},
      {"alt does not count", {VK_MENU}, {}, 0},
      {"everything", {VK_RSHIFT, VK_LCONTROL}, {vdesk::Button::X1, vdesk::Button::X2}, 15},
  };
  Start();
  for (const auto& c : cases) {
    for (DWORD key : c.keys) vdesk::KeyDown(vdesk::Now(), key);
    for (vdesk::Button button : c.buttons) vdesk::MouseDown(vdesk::Now(), button, 300, 200);
    // The scripted input takes effect when it is taken from the queue, so this has to come before
    // the capture.
    DeliverInput();
    capturer->CaptureMouseDown(300, 200, WM_LBUTTONDOWN, 1);
    // Everything pressed is released and delivered before the next case, or its bits would carry
    // over into the next expected value.
    for (DWORD key : c.keys) vdesk::KeyUp(vdesk::Now(), key);
    for (vdesk::Button button : c.buttons) vdesk::MouseUp(vdesk::Now(), button, 300, 200);
    DeliverInput();
  }
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  std::vector<const vcs::Tag*> downs = TagsOf(f, vcs::TAG_MOUSE_DOWN);
  ASSERT_EQ(downs.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < downs.size(); i++) {
    EXPECT_EQ(downs[i]->modifiers, cases[i].modifiers) << cases[i].name;
  }
}

TEST_F(CursorCapturerTest, PositionsOutsideTheRectangleStaySigned) {
  Start();
  capturer->CaptureMouseClick(97, 150);                         // three pixels left
  capturer->CaptureMouseMove(900, 700);                         // the far corner, just outside
  // INT32_MIN - 100 wraps round to 2147483548, which is INT32_MAX - 99. The record is still
  // written, with that value.
  capturer->CaptureMouseDown(INT32_MIN, 0, WM_LBUTTONDOWN, 1);  // the difference wraps
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_CURSOR, vcs::TAG_MOUSE_UP, vcs::TAG_MOUSE_MOVE,
                                    vcs::TAG_MOUSE_DOWN, vcs::TAG_END));
  EXPECT_EQ(f.tags[1].x, -3);
  EXPECT_EQ(f.tags[1].y, 50);
  EXPECT_EQ(f.tags[2].x, 800);
  EXPECT_EQ(f.tags[2].y, 600);
  EXPECT_EQ(f.tags[3].x, INT32_MAX - 99);
  EXPECT_EQ(f.tags[3].y, -100);
  EXPECT_EQ(f.tags[3].clickCount, 1);
}

struct RecordFault {
  const char* name;
  // Selects which of the three capture methods the test calls.
  int32_t type;
  const char* debugLine;
  const char* errorLine;
};

void PrintTo(const RecordFault& c, std::ostream* out) { *out << c.name; }

class MouseRecordFaultTest : public CursorCapturerTest,
                             public ::testing::WithParamInterface<RecordFault> {};

// A record that fails part way leaves nothing of itself; the error line
// names the operation and its own text, once.
TEST_P(MouseRecordFaultTest, FailedWriteIsLoggedOnceAndLeavesNothing) {
  const RecordFault& c = GetParam();
  Start(true);
  // Writes the cursor beforehand, so that the limit below hits the mouse record and not a cursor
  // tag.
  capturer->Capture();
  const long before = ftell(file);
  log.Clear();
  {
    // Room for the 8-byte tag header and 2 more bytes, so the write breaks off inside the record's
    // first field.
    FileSizeLimit limit(static_cast<rlim_t>(before + 10));
    if (c.type == vcs::TAG_MOUSE_MOVE) capturer->CaptureMouseMove(300, 300);
    if (c.type == vcs::TAG_MOUSE_DOWN) capturer->CaptureMouseDown(300, 300, WM_LBUTTONDOWN, 1);
    if (c.type == vcs::TAG_MOUSE_UP) capturer->CaptureMouseClick(300, 300);
  }
  // An exact list, so a second error line for the same failure would fail the test.
  EXPECT_THAT(log.Lines(),
              ElementsAre(LogLine{Level::Debug, c.debugLine}, LogLine{Level::Error, c.errorLine}));
  EXPECT_EQ(ftell(file), before);
  EXPECT_EQ(capturer->nextCursorId, 2) << "the cursor stays known";
}

INSTANTIATE_TEST_SUITE_P(
    Records, MouseRecordFaultTest,
    ::testing::Values(
        RecordFault{"Move", vcs::TAG_MOUSE_MOVE, "Write MouseMove",
                    "VCursorCapturer::CaptureMouseMove Failed: Writing MouseMove Tag Failed"},
        RecordFault{"Down", vcs::TAG_MOUSE_DOWN, "Write MouseDown",
                    "VCursorCapturer::CaptureMouseDown Failed: Writing MouseDown failed"},
        RecordFault{"Click", vcs::TAG_MOUSE_UP, "Write MouseClick",
                    "VCursorCapturer::CaptureMouseClick Failed: Writing MouseUp failed"}),
    [](const ::testing::TestParamInfo<RecordFault>& info) { return info.param.name; });

TEST_F(CursorCapturerTest, DownRecordFailingInItsBytesLeavesNothing) {
  Start(true);
  capturer->Capture();
  const long before = ftell(file);
  {
    // The tag header, the 12 bytes of id and position, and two of the three single bytes fit; the
    // last one doesn't. All 22 bytes already written have to be taken back.
    FileSizeLimit limit(static_cast<rlim_t>(before + 8 + 12 + 2));
    capturer->CaptureMouseDown(300, 300, WM_RBUTTONDOWN, 1);
  }
  EXPECT_THAT(log.Lines(),
              HasError("VCursorCapturer::CaptureMouseDown Failed: Writing MouseDown failed"));
  EXPECT_EQ(ftell(file), before);
}

}  // namespace
