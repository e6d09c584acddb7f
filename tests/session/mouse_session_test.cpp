// Mouse records of whole sessions on virtual time: where the cursor and
// mouse tags fall among the frames and screenshots, what they hold, and
// that a session leaves no cursor copy, DC or attached thread behind.
#include "capture_files.h"
#include "session/VSessionState.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const uint8_t KEY_CLICK_FRAME = 5;

// Frames as "F<kind>", screenshots "S", cursors "C<id>", mouse records
// "D<cursor>", "U<cursor>", "M<cursor>"; images themselves are left out, and
// so are the frames that keys take in Smart mode.
std::string Sequence(const vcs::CaptureFile& file) {
  std::string out;
  for (const vcs::Tag& tag : file.tags) {
    switch (tag.type) {
      case vcs::TAG_ANI_FRAME:
        if (tag.kind != KEY_CLICK_FRAME) out += "F" + std::to_string(tag.kind) + " ";
        break;
      case vcs::TAG_SCREENSHOT: out += "S "; break;
      case vcs::TAG_CURSOR: out += "C" + std::to_string(tag.id) + " "; break;
      case vcs::TAG_MOUSE_DOWN: out += "D" + std::to_string(tag.cursorId) + " "; break;
      case vcs::TAG_MOUSE_UP: out += "U" + std::to_string(tag.cursorId) + " "; break;
      case vcs::TAG_MOUSE_MOVE: out += "M" + std::to_string(tag.cursorId) + " "; break;
      default: break;
    }
  }
  return out;
}

// A form of another application under the default capture rectangle
// (100, 100, 800, 600), with a text field that shows an I-beam.
class MouseSessionTest : public SessionTest {
protected:
  static constexpr DWORD kInputAt = kStart + 1000;
  static constexpr DWORD kAppThread = 0x3C1;

  void SetUp() override {
    SessionTest::SetUp();
    ibeam = vdesk::CreateMonochromeCursor({"###", ".#.", ".#.", "###"}, 1, 2);
    HWND form = vdesk::AddAppWindow(RECT{100, 100, 900, 700}, "Form", kAppThread);
    vdesk::AddChildWindow(form, RECT{150, 150, 500, 400}, ibeam);
    gdi = vdesk::LiveGdiCounts();
  }

  static SettingsSpec Smart(int delay = 1000) {
    SettingsSpec plan = QuietSettings();
    plan.mode = 1;
    plan.screenshotDelay = delay;
    return plan;
  }

  vcs::CaptureFile RunAndRead(const SettingsSpec& plan, DWORD stopAt) {
    const std::string path = FilePath();
    vdesk::At(stopAt, [] { StopCapture(); });
    EXPECT_EQ(Run(plan, path), kStopped);
    vcs::CaptureFile file = Read(path);
    EXPECT_TRUE(file.ok) << file.error;
    for (const vcs::Finding& error : vcs::Verify(file).errors) ADD_FAILURE() << error.text;
    return file;
  }

  void ExpectNothingHeld() const {
    const vdesk::GdiCounts now = vdesk::LiveGdiCounts();
    EXPECT_EQ(now.dcs, gdi.dcs);
    EXPECT_EQ(now.icons, gdi.icons);
    EXPECT_EQ(vdesk::LiveAttachCount(), 0);
    EXPECT_EQ(VSessionState::current.driver.cursorCapturer, nullptr);
  }

  HCURSOR ibeam = nullptr;
  vdesk::GdiCounts gdi;
};

TEST_F(MouseSessionTest, SmartClickRecordsThePressAndReleaseAroundItsFrames) {
  vdesk::Click(kInputAt, vdesk::Button::Left, 300, 200, 50);
  vcs::CaptureFile f = RunAndRead(Smart(), kInputAt + 2000);
  EXPECT_EQ(Sequence(f), "S F3 C1 D1 F2 U1 S ");

  std::vector<const vcs::Tag*> cursors = TagsOf(f, vcs::TAG_CURSOR);
  ASSERT_EQ(cursors.size(), 1u);
  EXPECT_EQ(cursors[0]->width, 3);
  EXPECT_EQ(cursors[0]->height, 4);
  EXPECT_EQ(cursors[0]->hotspotY, 2);
  const vcs::Tag* down = TagsOf(f, vcs::TAG_MOUSE_DOWN).at(0);
  EXPECT_EQ(down->x, 200);
  EXPECT_EQ(down->y, 100);
  EXPECT_EQ(down->clickCount, 1);
  EXPECT_EQ(down->button, 0);
  EXPECT_EQ(down->modifiers, 0);
  const vcs::Tag* up = TagsOf(f, vcs::TAG_MOUSE_UP).at(0);
  EXPECT_EQ(up->x, 200);
  EXPECT_EQ(up->y, 100);
  ExpectNothingHeld();
}

// The hook hands over the message: a right press is button 2, and shift
// held during it is in the modifiers. The release is recorded outside too.
TEST_F(MouseSessionTest, RightPressWithShiftReleasedOutside) {
  vdesk::KeyDown(kInputAt - 10, VK_SHIFT);
  vdesk::MouseDown(kInputAt, vdesk::Button::Right, 600, 500);
  vdesk::MouseUp(kInputAt + 50, vdesk::Button::Right, 97, 500);
  vdesk::KeyUp(kInputAt + 60, VK_SHIFT);
  vcs::CaptureFile f = RunAndRead(Smart(), kInputAt + 2000);
  // Over the form, off the text field: the arrow.
  EXPECT_EQ(Sequence(f), "S F3 C1 D1 F2 U1 S ");
  const vcs::Tag* down = TagsOf(f, vcs::TAG_MOUSE_DOWN).at(0);
  EXPECT_EQ(down->button, 2);
  EXPECT_EQ(down->modifiers, 1);
  EXPECT_EQ(TagsOf(f, vcs::TAG_MOUSE_UP).at(0)->x, -3);
}

// Frame rate 10: after the first move (a MOUSE_DOWN frame without a record)
// a drag point needs 100 ms and more than 3 pixels.
TEST_F(MouseSessionTest, DragRecordsThrottledMoves) {
  const DWORD t = kInputAt;
  vdesk::MouseDown(t, vdesk::Button::Left, 200, 200);
  vdesk::MouseMove(t + 10, 201, 200);   // first move
  vdesk::MouseMove(t + 160, 206, 200);  // recorded
  vdesk::MouseMove(t + 200, 230, 200);  // too soon
  vdesk::MouseMove(t + 270, 230, 240);  // recorded
  vdesk::MouseMove(t + 300, 950, 240);  // outside
  vdesk::MouseUp(t + 400, vdesk::Button::Left, 231, 240);
  vcs::CaptureFile f = RunAndRead(Smart(), t + 2000);
  EXPECT_EQ(Sequence(f), "S F3 C1 D1 F2 F4 M1 F4 M1 F4 U1 S ");
  std::vector<const vcs::Tag*> moves = TagsOf(f, vcs::TAG_MOUSE_MOVE);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0]->x, 106);
  EXPECT_EQ(moves[0]->y, 100);
  EXPECT_EQ(moves[1]->x, 130);
  EXPECT_EQ(moves[1]->y, 140);
  EXPECT_EQ(TagsOf(f, vcs::TAG_MOUSE_UP).at(0)->x, 131);
  ExpectNothingHeld();
}

TEST_F(MouseSessionTest, CursorChangesBetweenClicksAndBack) {
  vdesk::Click(kInputAt, vdesk::Button::Left, 300, 200, 50);        // text field
  vdesk::Click(kInputAt + 100, vdesk::Button::Left, 700, 600, 50);  // form: arrow
  vdesk::Click(kInputAt + 200, vdesk::Button::Left, 310, 210, 50);  // text field
  vcs::CaptureFile f = RunAndRead(Smart(0), kInputAt + 1000);
  EXPECT_EQ(Sequence(f), "S F3 C1 D1 F2 U1 S F3 C2 D2 F2 U2 S F3 D1 F2 U1 S ");
}

struct HotKeyCase {
  const char* name;
  int mode;
  const char* sequence;
};

void PrintTo(const HotKeyCase& c, std::ostream* out) { *out << c.name; }

class ScreenshotHotKeyTest : public MouseSessionTest,
                             public ::testing::WithParamInterface<HotKeyCase> {};

// Manual mode has no mouse hook: the hot key's screenshot is followed by the
// pointer position, wherever it is. Smart mode records its mouse otherwise.
TEST_P(ScreenshotHotKeyTest, PointerAfterTheScreenshot) {
  const HotKeyCase& c = GetParam();
  SettingsSpec plan = QuietSettings();
  plan.mode = c.mode;
  vdesk::SetPointer(50, 60);
  vdesk::KeyPress(kInputAt, VK_F7);
  vdesk::At(kInputAt + 100, [] { vdesk::SetPointer(400, 300); });
  vdesk::KeyPress(kInputAt + 200, VK_F7);
  vcs::CaptureFile f = RunAndRead(plan, kInputAt + 1000);
  EXPECT_EQ(Sequence(f), c.sequence);
  std::vector<const vcs::Tag*> moves = TagsOf(f, vcs::TAG_MOUSE_MOVE);
  if (c.mode == 0) {
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0]->x, -50);
    EXPECT_EQ(moves[0]->y, -40);
    EXPECT_EQ(moves[1]->x, 300);
    EXPECT_EQ(moves[1]->y, 200);
  } else {
    EXPECT_THAT(moves, IsEmpty());
  }
  ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Modes, ScreenshotHotKeyTest,
                         ::testing::Values(HotKeyCase{"Manual", 0, "S C1 M1 S C2 M2 "},
                                           HotKeyCase{"Smart", 1, "S S S "}),
                         [](const ::testing::TestParamInfo<HotKeyCase>& info) {
                           return info.param.name;
                         });

// Ids start at 1 in every session; nothing of the last session's cursors
// carries over.
TEST_F(MouseSessionTest, EverySessionStartsItsCursorIdsAtOne) {
  for (int session = 0; session < 2; session++) {
    SCOPED_TRACE(session);
    const DWORD t = vdesk::Now() + 1000;
    vdesk::SetPointer(300, 200);
    vdesk::KeyPress(t, VK_F7);
    vcs::CaptureFile f = RunAndRead(QuietSettings(), t + 500);
    EXPECT_EQ(Sequence(f), "S C1 M1 ");
  }
  ExpectNothingHeld();
}

}  // namespace
}  // namespace capture::test
