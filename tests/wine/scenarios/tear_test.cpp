// Every picture shows one moment: a Smart session over a full-screen
// animation whose frames differ in every row, each full-screen image of
// the file checked row by row for a second frame.
//
// The screen is the display's whole: scripts/wine-tests runs this suite on
// displays of 1920x1080 and 2560x1440 of its own, and leaves it out of the
// run on its usual display.
#include <cstring>
#include <string>
#include <vector>

#include "busy_window.h"
#include "session_harness.h"

namespace {

class TearTest : public SessionTest {
protected:
  void TearDown() override {
    app.Close();
    EXPECT_TRUE(harness.BringPictureToFront())
        << "the picture did not get the foreground and the focus back";
  }

  BusyWindow app;
};

// The first row where the picture leaves the frame its top row shows, -1
// if it is that frame throughout.
int FirstForeignRow(const std::vector<uint8_t>& rgb, int width, int height, long* frame) {
  *frame = long(rgb[0]) | long(rgb[1]) << 8;
  std::vector<uint8_t> expected(size_t(width) * 3);
  // The number has 16 bits: a frame is known only up to a multiple of 65536.
  for (int x = 0; x < width; ++x) {
    const uint32_t p = BusyWindow::NumberedPixel(*frame, x);
    expected[size_t(x) * 3] = uint8_t(p >> 16);
    expected[size_t(x) * 3 + 1] = uint8_t(p >> 8);
    expected[size_t(x) * 3 + 2] = uint8_t(p);
  }
  for (int y = 0; y < height; ++y) {
    if (std::memcmp(&rgb[size_t(y) * expected.size()], expected.data(), expected.size()) != 0) {
      return y;
    }
  }
  return -1;
}

// Keys at 10 a second into the animation, each release a key-click frame of
// the whole screen.
TEST_F(TearTest, EveryFullScreenImageShowsOneFrameOfTheAnimation) {
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_TRUE(app.Open(0, 0, w, h, BusyWindow::Content::Numbered))
      << "setup: the animation did not become the foreground window";
  HostSettings s = BaseSettings(MODE_SMART);
  s.x = 0;
  s.y = 0;
  s.width = w;
  s.height = h;
  s.compressDuringCapture = true;
  SessionRun run(host, natives.createSession, s, FilePath(), u"slides");
  if (!StartSession(run)) {
    Finish(run);
    return;
  }
  SetForegroundWindow(app.Window());
  Sleep(1000);
  const long paintedBefore = app.Frames();
  const int keys = 60;
  for (int i = 0; i < keys; ++i) {
    SendKey(WORD('A' + i % 26));
    Sleep(100);
  }
  Sleep(1000);
  const long painted = app.Frames() - paintedBefore;
  Request(natives.stop);
  Finish(run, 60.0);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));

  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(vcs::ReadBytes(run.path, &bytes, &error)) << error;
  vcs::ReadOptions options;
  options.checkPng = false;  // decoded below one at a time: a 32-bit process holds few at once
  vcs::CaptureFile file = vcs::Parse(bytes, options);
  ASSERT_TRUE(file.ok) << file.error;

  int whole = 0;
  std::vector<std::string> torn;
  for (const vcs::Tag& tag : file.tags) {
    if (tag.type != vcs::TAG_PNG_IMAGE) continue;
    vcs::PngInfo info;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(vcs::DecodePng(tag.png.data(), tag.png.size(), &info, &rgb, &error))
        << "image " << tag.id << ": " << error;
    if (info.width != w || info.height != h) continue;
    ++whole;
    long frame = 0;
    const int row = FirstForeignRow(rgb, w, h, &frame);
    if (row >= 0)
      torn.push_back(Format("image %ld (frame %ld) from row %d", long(tag.id), frame, row));
  }
  std::string list;
  for (const std::string& t : torn) list += (list.empty() ? "" : "; ") + t;
  Info(Format("%dx%d: %d of %d full-screen images torn; the animation painted %ld frames in %.1f s",
              w, h, int(torn.size()), whole, painted, keys * 0.1 + 1.0));
  EXPECT_TRUE(torn.empty()) << int(torn.size()) << " of " << whole
                            << " full-screen images hold two frames: " << list;
  // Fewer, and the check says little: the DLL makes one for nearly every key.
  EXPECT_GE(whole, keys / 2) << "too few full-screen images to judge";
  EXPECT_GE(painted, long(keys)) << "the animation hardly moved";
}

}  // namespace
