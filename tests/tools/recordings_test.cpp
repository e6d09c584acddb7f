// Small recordings made by the engine on the virtual desktop: a click and a
// drag, typing and scrolling, and Manual mode's hot keys. Each must verify
// and render. With VCS_UPDATE_FIXTURES=1 they are also written to
// tests/tools/recordings/, where the golden renders and the fuzzer's seeds
// come from (the README's "Inspecting a capture file").
#include <filesystem>
#include <fstream>

#include "../session/session_fixture.h"
#include "vcs_render.h"

namespace capture::test {
namespace {

const DWORD APP_THREAD = FormScene::THREAD;
// Capture rectangles inside the form.
const RECT BUTTON = FormScene::BUTTON;
const RECT BOX = {200, 120, 215, 135};

class RecordingsTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    edit = FormScene().edit;
    Paint(BOX, vdesk::Rgb(200, 80, 40));
  }

  static void Paint(const RECT& r, vdesk::Pixel p) { vdesk::FillScreen(r, p); }
  static void PaintAt(DWORD t, RECT r, vdesk::Pixel p) {
    vdesk::At(t, [=] { vdesk::FillScreen(r, p); });
  }

  static SettingsSpec Plan(int mode, bool compress, BoundsSpec bounds = {100, 100, 160, 120}) {
    SettingsSpec plan = QuietSettings();
    plan.mode = mode;
    plan.bounds = bounds;
    plan.compressDuringCapture = compress;
    plan.screenshotDelay = 300;
    return plan;
  }

  void CaretAt(DWORD t, LONG left, LONG top) {
    capture::test::CaretAt(t, APP_THREAD, edit, RECT{left, top, left + 1, top + 14});
  }

  // Runs the session, checks the file and keeps it when asked to.
  void Record(const char* name, const SettingsSpec& plan, DWORD stopAt) {
    vdesk::At(stopAt, [] { StopCapture(); });
    const std::string path = FilePath(name);
    ASSERT_EQ(Run(plan, path), kStopped);
    vcs::CaptureFile file = Read(path);
    ASSERT_TRUE(file.ok) << file.error;
    vcs::Report report = vcs::Verify(file);
    for (const vcs::Finding& e : report.errors) ADD_FAILURE() << e.text;
    for (const vcs::Finding& n : report.notes) ADD_FAILURE() << n.text;
    vcs::Storyboard board = vcs::Compose(file);
    EXPECT_GT(board.steps.size(), 3u);
    std::string html, error;
    EXPECT_TRUE(vcs::PlayerPage(file, name, &html, &error)) << error;
    const char* update = getenv("VCS_UPDATE_FIXTURES");
    if (update && *update == '1') {
      std::filesystem::copy_file(path, std::string(VCS_RECORDINGS_DIR) + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  HWND edit = nullptr;
};

// Smart mode, PNG images: a click on the button, which lights up while it
// is held, then a drag of the box.
TEST_F(RecordingsTest, ClickAndDrag) {
  const DWORD t = kStart + 1000;
  vdesk::MouseDown(t, vdesk::Button::Left, 140, 130);
  PaintAt(t + 5, BUTTON, vdesk::Rgb(120, 180, 250));
  PaintAt(t + 60, BUTTON, vdesk::Rgb(70, 130, 200));
  vdesk::MouseUp(t + 50, vdesk::Button::Left, 140, 130);

  const DWORD d = t + 1000;
  vdesk::MouseDown(d, vdesk::Button::Left, 207, 127);
  for (int i = 1; i <= 4; i++) {
    const LONG x = 207 + 12 * i, y = 127 + 8 * i;
    vdesk::At(d + 150 * i - 5, [=] {
      vdesk::FillScreen({x - 7 - 12, y - 7 - 8, x + 8 - 12, y + 8 - 8}, vdesk::Rgb(230, 230, 225));
      vdesk::FillScreen({x - 7, y - 7, x + 8, y + 8}, vdesk::Rgb(200, 80, 40));
    });
    vdesk::MouseMove(d + 150 * i, x, y);
  }
  vdesk::MouseUp(d + 700, vdesk::Button::Left, 255, 159);
  Record("click-drag.vcs", Plan(1, true), d + 2000);
}

// Smart mode, RGB images: two letters typed and Enter, then the wheel
// turned forward over the form, which scrolls its content.
TEST_F(RecordingsTest, TypingAndWheel) {
  const DWORD t = kStart + 1000;
  CaretAt(t - 10, 124, 173);
  vdesk::KeyDown(t, 'H');
  PaintAt(t + 5, {124, 175, 130, 187}, vdesk::Rgb(20, 20, 20));
  CaretAt(t + 10, 132, 173);
  vdesk::KeyUp(t + 30, 'H');
  vdesk::KeyDown(t + 100, 'I');
  PaintAt(t + 105, {133, 175, 136, 187}, vdesk::Rgb(20, 20, 20));
  CaretAt(t + 110, 138, 173);
  vdesk::KeyUp(t + 130, 'I');
  vdesk::KeyPress(t + 300, VK_RETURN, 30);

  const DWORD w = t + 1000;
  for (DWORD i = 0; i < 3; i++) {
    vdesk::At(w + i * 80 - 2, [=] {
      vdesk::FillScreen({100, 200, 260, 220}, vdesk::Rgb(210 - 30 * i, 220, 200));
    });
    vdesk::Wheel(w + i * 80, 180, 210, WHEEL_DELTA);
  }
  // A strip around the edit control and the scrolled band keeps the raw
  // images small.
  Record("typing-wheel.vcs", Plan(1, false, {100, 160, 160, 64}), w + 2000);
}

// Manual mode: the screenshot hot key records the pointer after its
// screenshot; the animation frame hot key takes a frame of what changed.
TEST_F(RecordingsTest, ManualHotKeys) {
  const DWORD t = kStart + 1000;
  vdesk::SetPointer(150, 150);
  vdesk::KeyPress(t, VK_F7);
  PaintAt(t + 100, BOX, vdesk::Rgb(40, 160, 60));
  vdesk::KeyPress(t + 200, VK_F8);
  vdesk::At(t + 300, [] { vdesk::SetPointer(210, 200); });
  vdesk::KeyPress(t + 400, VK_F7);
  Record("manual.vcs", Plan(0, true), t + 1000);
}

}  // namespace
}  // namespace capture::test
