// The screen capturer on the virtual screen: the tags it writes, read back
// through the reader, with the log lines and counters the controller sees.
#include <png.h>
#include <stdio.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "capture_files.h"
#include "capture_test.h"
#include "file_size_limit.h"
#include "platform/vdesk.h"
#include "recording/VCaptureInterrupt.h"
#include "recording/VCaptureStream.h"
#include "recording/VScreenCapturer.h"
#include "session/VCaptureWindow.h"
#include "vcs_reader.h"

namespace {

using capture::test::CaptureFileFixture;
using capture::test::FileSizeLimit;
using capture::test::HasDebug;
using capture::test::HasError;
using capture::test::Level;
using capture::test::LogCollector;
using capture::test::TagsOf;
using capture::test::Types;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// The capture rectangle lies off the screen's origin, so an offset that mixes up screen and
// capture coordinates lands on the wrong pixels. It spans columns 8 to 23 and rows 4 to 15, well
// inside the 64 by 48 screen.
const RECT SCREEN = {0, 0, 64, 48};
const VRect CAPTURE = {8, 4, 16, 12};
// The backdrop is not black on purpose: a capturer's background buffer starts out black, so a
// frame taken before a screenshot differs from it over the whole rectangle and brings an image
// with it.
const vdesk::Pixel BACKDROP = vdesk::Rgb(10, 20, 30);

// RGB bytes of the composed screen inside a rectangle given relative to the
// capture rectangle, as an image tag must hold them.
std::vector<uint8_t> ScreenRgb(const VRect& capture, const VRect& rect) {
  const RECT area = {capture.x + rect.x, capture.y + rect.y, capture.x + rect.x + rect.width,
                     capture.y + rect.y + rect.height};
  std::vector<uint8_t> rgb;
  for (vdesk::Pixel p : vdesk::ComposedPixels(area)) {
    // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in the lowest byte; the casts
    // drop the higher bits. Rows come out top first with no padding between them.
    rgb.push_back(static_cast<uint8_t>(p >> 16));
    rgb.push_back(static_cast<uint8_t>(p >> 8));
    rgb.push_back(static_cast<uint8_t>(p));
  }
  return rgb;
}

// The RGB pixels of a PNG stream (8-bit RGB expected), empty on failure.
std::vector<uint8_t> DecodePng(const std::vector<uint8_t>& stream, int& width, int& height) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, stream.data(), stream.size())) return {};
  // The format has to be set between the two read calls: the first one fills in the stream's own
  // format, and both PNG_IMAGE_SIZE and the final read go by the one set here.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, top row first, the same layout ScreenRgb
  // produces.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

// Lists the four-letter chunk names in stream order without checking the checksums. It starts
// behind the 8-byte PNG signature and stops when fewer than 12 bytes, the size of an empty chunk,
// are left.
std::vector<std::string> ChunkTypes(const std::vector<uint8_t>& stream) {
  std::vector<std::string> types;
  for (size_t pos = 8; pos + 12 <= stream.size();) {
    const uint32_t length = static_cast<uint32_t>(stream[pos]) << 24 | stream[pos + 1] << 16 |
                            stream[pos + 2] << 8 | stream[pos + 3];
    types.emplace_back(reinterpret_cast<const char*>(&stream[pos + 4]), 4);
    // A chunk is 4 bytes of length, 4 of type, its data and 4 of checksum, with the length
    // counting the data alone. IHDR has 13 data bytes, so the step from 8 leads to 33.
    pos += 12 + length;
  }
  return types;
}

// Gives each test a fresh virtual screen and a log collector. A test calls Start, captures, checks
// the capturer's counters and then calls Finish, which deletes the capturer; counters and file
// positions must therefore be read before Finish.
class ScreenCapturerTest : public CaptureFileFixture {
protected:
  void SetUp() override {
    vdesk::Reset();
    vdesk::SetScreen(SCREEN);
    vdesk::FillScreen(SCREEN, BACKDROP);
  }

  // Covers tests that end early or never call Finish. After Finish the pointer is null and the
  // delete does nothing.
  void TearDown() override { delete capturer; }

  // Opens the capture file and builds a capturer on it, writing PNG images when compress is true
  // and raw RGB otherwise. It returns void because the ASSERT macros leave the function with a
  // plain return.
  void Start(bool compress, const VRect& capture = CAPTURE) {
    ASSERT_NO_FATAL_FAILURE(StartFile(capture));
    // Stored in the member before the check, so TearDown deletes the capturer even when it is not
    // ready.
    capturer = new VScreenCapturer(file, capture, compress);
    ASSERT_TRUE(capturer->IsReady());
  }

  // Ends the file as a session does and reads it back.
  vcs::CaptureFile Finish() {
    // The capturer was given the file pointer, so it goes before the file is closed. Setting it to
    // null keeps TearDown from deleting it twice.
    delete capturer;
    capturer = nullptr;
    return CloseAndRead();
  }

  VScreenCapturer* capturer = nullptr;
  // A member is constructed before SetUp runs, so the collector also sees the lines the capturer's
  // constructor logs.
  LogCollector log;
};

TEST_F(ScreenCapturerTest, ScreenshotWritesTheWholeRectangleAsRgbThenNamesIt) {
  vdesk::SetTimeMode(vdesk::TimeMode::Auto);  // the write's duration is read below
  // Red in the top left corner and blue in the bottom right one: an image stored upside down,
  // mirrored or with red and blue swapped would no longer match ScreenRgb.
  vdesk::SetScreenPixel(CAPTURE.x, CAPTURE.y, vdesk::Rgb(255, 0, 0));
  vdesk::SetScreenPixel(CAPTURE.x + CAPTURE.width - 1, CAPTURE.y + CAPTURE.height - 1,
                        vdesk::Rgb(0, 0, 255));
  Start(false);
  capturer->CaptureScreenshot();
  EXPECT_EQ(capturer->screenshotCount, 1);
  EXPECT_EQ(capturer->framesSinceScreenshot, 0);
  // The screenshot's image took id 1, and the counter already holds the id for the next image.
  EXPECT_EQ(capturer->nextImageId, 2);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_END));
  const vcs::Tag& image = f.tags[0];
  EXPECT_EQ(image.id, 1);
  EXPECT_EQ(image.width, CAPTURE.width);
  EXPECT_EQ(image.height, CAPTURE.height);
  EXPECT_EQ(image.pixels, ScreenRgb(CAPTURE, {0, 0, CAPTURE.width, CAPTURE.height}));
  // The screenshot tag holds no pixels itself; it names the image tag written just before it.
  EXPECT_EQ(f.tags[1].backgroundId, 1);
  EXPECT_TRUE(vcs::Verify(f).ok());

  const auto lines = log.Lines();
  EXPECT_THAT(lines, HasDebug("Write RGB Image"));
  EXPECT_THAT(lines, HasDebug("WriteScreenshot"));
  // Virtual time stands still during a capture.
  EXPECT_THAT(lines, HasError("Time to write: 0"));
}

TEST_F(ScreenCapturerTest, FourByTwoRgbScreenshotHasTheDocumentedSizes) {
  Start(false, {8, 4, 4, 2});
  capturer->CaptureScreenshot();
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.tags.size(), 3u);
  // The pixels take 4 * 2 * 3 = 24 bytes and 12 bytes stand before them, which gives the length of
  // 36. The length leaves out the tag's own first 8 bytes, hence a size of 44.
  EXPECT_EQ(f.tags[0].length, 36);
  EXPECT_EQ(f.tags[0].size, 44u);
  EXPECT_EQ(f.tags[1].size, 12u);
  // The first tag starts 20 bytes into the file and the end tag takes 8 bytes, so the whole file
  // has 84.
  EXPECT_EQ(f.fileSize, 20u + 44 + 12 + 8);
}

// A frame equal to the background writes no image. Its tag refers to the screenshot's image 1 at
// position 0,0, and the kind is stored all the same.
TEST_F(ScreenCapturerTest, UnchangedFrameAfterScreenshotPointsBackToIt) {
  Start(false);
  capturer->CaptureScreenshot();
  capturer->CaptureAnimationFrame(FRAME_MOUSE_OVER);
  EXPECT_EQ(capturer->framesSinceScreenshot, 1);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_ANI_FRAME,
                                    vcs::TAG_END));
  const vcs::Tag& frame = f.tags[2];
  EXPECT_EQ(frame.imageId, 1);
  EXPECT_EQ(frame.x, 0);
  EXPECT_EQ(frame.y, 0);
  EXPECT_EQ(frame.kind, FRAME_MOUSE_OVER);
}

// Frames are compared with the last screenshot and do not become the background themselves. That
// is why painting the block back makes the second frame count as unchanged, although it differs
// from the frame before it.
TEST_F(ScreenCapturerTest, ChangedFrameWritesOnlyTheDeltaAndAnUnchangedOneRepeatsIt) {
  Start(false);
  capturer->CaptureScreenshot();
  const RECT block = {CAPTURE.x + 3, CAPTURE.y + 5, CAPTURE.x + 3 + 4, CAPTURE.y + 5 + 2};
  vdesk::FillScreen(block, vdesk::Rgb(200, 100, 50));
  capturer->CaptureAnimationFrame(FRAME_MOUSE_DOWN);
  EXPECT_EQ(capturer->lastDeltaRect.width, 4);
  // Taken now because the next line paints the block over and ScreenRgb reads the live screen.
  const std::vector<uint8_t> delta = ScreenRgb(CAPTURE, {3, 5, 4, 2});
  vdesk::FillScreen(block, BACKDROP);  // back to the background exactly
  capturer->CaptureAnimationFrame(FRAME_MOUSE_MOVE);
  EXPECT_EQ(capturer->framesSinceScreenshot, 2);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_RGB_IMAGE,
                                    vcs::TAG_ANI_FRAME, vcs::TAG_ANI_FRAME, vcs::TAG_END));
  const vcs::Tag& image = f.tags[2];
  EXPECT_EQ(image.id, 2);
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.pixels, delta);
  // The unchanged frame takes over both the image id and the position of the last image written,
  // here image 2 at 3,5; just the kind differs between the two tags.
  for (const vcs::Tag* frame : {&f.tags[3], &f.tags[4]}) {
    EXPECT_EQ(frame->imageId, 2);
    EXPECT_EQ(frame->x, 3);
    EXPECT_EQ(frame->y, 5);
  }
  EXPECT_EQ(f.tags[3].kind, FRAME_MOUSE_DOWN);
  EXPECT_EQ(f.tags[4].kind, FRAME_MOUSE_MOVE);
  EXPECT_THAT(log.Lines(), HasDebug("Write RGB Image: x:3 y:5 w:4 h:2"));
}

// The first frame differs from the black starting background and so writes image 1. The
// screenshots then write images 2 and 3, the second one although nothing on the screen changed,
// and each sets the frame count back to 0.
TEST_F(ScreenCapturerTest, TwoScreenshotsInARowTakeConsecutiveIds) {
  Start(false);
  capturer->CaptureAnimationFrame(FRAME_OTHER);
  capturer->CaptureScreenshot();
  capturer->CaptureScreenshot();
  EXPECT_EQ(capturer->screenshotCount, 2);
  EXPECT_EQ(capturer->framesSinceScreenshot, 0);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  // In order: image 1, frame, image 2, screenshot, image 3, screenshot, end. The screenshot tags
  // therefore sit at indexes 3 and 5.
  ASSERT_EQ(f.tags.size(), 7u);
  EXPECT_EQ(f.tags[3].backgroundId, 2);
  EXPECT_EQ(f.tags[5].backgroundId, 3);
}

TEST_F(ScreenCapturerTest, FrameBeforeAnyScreenshotComparesWithBlack) {
  vdesk::FillScreen(SCREEN, 0);
  Start(false);
  capturer->CaptureAnimationFrame(FRAME_OTHER);  // black against black: unchanged
  // One step above black in each channel is enough to count as a change: the comparison has no
  // tolerance.
  vdesk::SetScreenPixel(CAPTURE.x + 2, CAPTURE.y + 1, vdesk::Rgb(1, 1, 1));
  capturer->CaptureAnimationFrame(FRAME_OTHER);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_ANI_FRAME, vcs::TAG_RGB_IMAGE, vcs::TAG_ANI_FRAME,
                                    vcs::TAG_END));
  // No image has been written when the first frame is taken, so it carries id 0. Ids of real
  // images start at 1.
  EXPECT_EQ(f.tags[0].imageId, 0);
  EXPECT_EQ(f.tags[0].x, 0);
  EXPECT_EQ(f.tags[1].width, 1);
  EXPECT_EQ(f.tags[2].x, 2);
  EXPECT_EQ(f.tags[2].y, 1);
}

// One frame kind and the log line expected for it. A kind without a line must still reach the
// file.
struct KindCase {
  int kind;
  const char* line;  // null: none
};

class FrameKindTest : public ScreenCapturerTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FrameKindTest, LogsTheKindsLineAndStoresTheKindByte) {
  Start(false);
  // Drops what Start logged, so the count below covers the capture alone.
  log.Clear();
  capturer->CaptureAnimationFrame(GetParam().kind);
  const auto lines = log.Lines();
  size_t kindLines = 0;
  // Searching backwards from position 0 can match at the start of the text alone, which makes this
  // a prefix test; the comparison adds 1 or 0. Counting catches a kind that logs a second kind's
  // line as well as its own.
  for (const auto& line : lines) kindLines += line.text.rfind("Capture Ani Frame: ", 0) == 0;
  if (GetParam().line) {
    EXPECT_THAT(lines, HasDebug(GetParam().line));
    EXPECT_EQ(kindLines, 1u);
  } else {
    EXPECT_EQ(kindLines, 0u);
  }
  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.tags.back().type, vcs::TAG_END);
  // The backdrop differs from black, so an image tag comes before the frame. Counting from the end
  // finds the frame next to the end tag whether or not an image was written.
  EXPECT_EQ(f.tags[f.tags.size() - 2].kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, FrameKindTest,
    ::testing::Values(KindCase{FRAME_OTHER, "Capture Ani Frame: Other"},
                      KindCase{FRAME_MOUSE_UP, "Capture Ani Frame: MouseUp"},
                      KindCase{FRAME_MOUSE_DOWN, "Capture Ani Frame: MouseDown"},
                      KindCase{FRAME_MOUSE_OVER, "Capture Ani Frame: MouseOver"},
                      KindCase{FRAME_MOUSE_MOVE, "Capture Ani Frame: MouseMove"},
                      KindCase{FRAME_KEY_CLICK, "Capture Ani Frame: KeyClick"},
                      KindCase{FRAME_MOUSE_WHEEL, nullptr}));

TEST_F(ScreenCapturerTest, PngImagesDecodeToTheSamePixelsAsRgb) {
  // Neighbouring pixels differ, so a shift by one column or row shows up. The largest values are
  // 63 * 4 = 252, 47 * 5 = 235 and 63 * 3 = 189, so each channel fits its byte.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) vdesk::SetScreenPixel(x, y, vdesk::Rgb(x * 4, y * 5, (x ^ y) * 3));
  Start(true);
  capturer->CaptureScreenshot();
  const std::vector<uint8_t> shot = ScreenRgb(CAPTURE, {0, 0, CAPTURE.width, CAPTURE.height});
  // The block covers columns 5 to 10 and rows 2 to 8 of the capture, 6 by 7 pixels. Under it the
  // red values run from 52 to 72, never 9, so each of its pixels changes and the delta is exactly
  // the block.
  vdesk::FillScreen({CAPTURE.x + 5, CAPTURE.y + 2, CAPTURE.x + 11, CAPTURE.y + 9},
                    vdesk::Rgb(9, 8, 7));
  capturer->CaptureAnimationFrame(FRAME_KEY_CLICK);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_PNG_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_PNG_IMAGE,
                                    vcs::TAG_ANI_FRAME, vcs::TAG_END));
  struct Expect {
    const vcs::Tag* tag;
    VRect rect;
    std::vector<uint8_t> rgb;
  } expects[] = {{&f.tags[0], {0, 0, CAPTURE.width, CAPTURE.height}, shot},
                 {&f.tags[2], {5, 2, 6, 7}, ScreenRgb(CAPTURE, {5, 2, 6, 7})}};
  for (const Expect& e : expects) {
    int w = 0, h = 0;
    EXPECT_EQ(DecodePng(e.tag->png, w, h), e.rgb);
    EXPECT_EQ(w, e.rect.width);
    EXPECT_EQ(h, e.rect.height);
    // The encoder is held to a minimal stream: one data chunk and no optional ones.
    EXPECT_THAT(ChunkTypes(e.tag->png), ElementsAre("IHDR", "IDAT", "IEND"));
    // A PNG image has 4 bytes in front of its stream, where a raw RGB image has 12 in front of its
    // pixels.
    EXPECT_EQ(e.tag->length, static_cast<int32_t>(e.tag->png.size() + 4));
  }
  EXPECT_THAT(log.Lines(), HasDebug("Write PNG Image"));
  EXPECT_THAT(log.Lines(), HasDebug("Write PNG Image: x:5 y:2 w:6 h:7"));
}

TEST_F(ScreenCapturerTest, PngEncoderFailureUsesTheIdUpAndWritesNothing) {
  Start(true);
  vdesk::FailNext(vdesk::Fault::HeapAlloc);  // the encoder's PNG buffer, made on first use
  capturer->CaptureScreenshot();
  EXPECT_EQ(capturer->screenshotCount, 0);
  EXPECT_EQ(capturer->nextImageId, 2);
  const auto lines = log.Lines();
  EXPECT_THAT(lines, HasError("VPngEncoder::Encode Unable to allocate PNG buffer"));
  EXPECT_THAT(lines, HasError("VScreenCapturer::CaptureScreenshot Failed: Png Encoder Failed"));
  capturer->CaptureScreenshot();  // the encoder tries again and succeeds

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_PNG_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_END));
  EXPECT_EQ(f.tags[0].id, 2);
}

// A capture this large is copied on the capturer's copy thread.
const RECT LARGE_SCREEN = {0, 0, 1200, 1000};
const VRect LARGE_CAPTURE = {0, 0, 1200, 1000};

struct ScreenFaultCase {
  vdesk::Fault fault;
  const char* text;
  bool large;
};

void PrintTo(const ScreenFaultCase& c, std::ostream* out) {
  *out << vdesk::FaultName(c.fault) << (c.large ? " on the copy thread" : "");
}

class ScreenFaultTest : public ScreenCapturerTest,
                        public ::testing::WithParamInterface<ScreenFaultCase> {};

TEST_P(ScreenFaultTest, FailedScreenReadIsLoggedAndSkipped) {
  if (GetParam().large) vdesk::SetScreen(LARGE_SCREEN);
  Start(false, GetParam().large ? LARGE_CAPTURE : CAPTURE);
  vdesk::FailNext(GetParam().fault);
  capturer->CaptureScreenshot();
  vdesk::FailNext(GetParam().fault);
  capturer->CaptureAnimationFrame(FRAME_OTHER);
  EXPECT_EQ(capturer->screenshotCount, 0);
  EXPECT_EQ(capturer->framesSinceScreenshot, 0);
  EXPECT_EQ(capturer->nextImageId, 1);  // nothing taken before the screen was read
  const auto lines = log.Lines();
  EXPECT_THAT(lines, HasError(std::string("VScreenCapturer::CaptureScreenshot Failed: ") +
                              GetParam().text));
  EXPECT_THAT(lines, HasError(std::string("VScreenCapturer::CaptureAnimationFrame Failed: ") +
                              GetParam().text));
  capturer->CaptureScreenshot();

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_END));
  EXPECT_EQ(f.tags[0].id, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScreenFaultTest,
    ::testing::Values(
        ScreenFaultCase{vdesk::Fault::BitBlt, "GrabScreen Failed", false},
        ScreenFaultCase{vdesk::Fault::GetDIBits, "BitmapToDib Failed", false},
        ScreenFaultCase{vdesk::Fault::BitBlt, "GrabScreen Failed", true},
        ScreenFaultCase{vdesk::Fault::GetDIBits, "BitmapToDib Failed", true},
        ScreenFaultCase{vdesk::Fault::CreateCompatibleBitmap, "GrabScreen Failed", true},
        ScreenFaultCase{vdesk::Fault::CreateCompatibleDC, "GrabScreen Failed", true}));

TEST_F(ScreenCapturerTest, SoundsPlayFromTheModulesWaveResourcesWhenAsked) {
  Start(false);
  capturer->CaptureScreenshot();
  capturer->CaptureAnimationFrame(FRAME_OTHER);
  // Both sounds are off by default, so the first two captures leave the log empty and the two
  // entries found later belong to the captures after the switch.
  EXPECT_TRUE(vdesk::SoundLog().empty());
  capturer->playScreenshotSound = true;
  capturer->playFrameSound = true;
  capturer->CaptureScreenshot();
  capturer->CaptureAnimationFrame(FRAME_OTHER);
  const auto sounds = vdesk::SoundLog();
  ASSERT_EQ(sounds.size(), 2u);
  // SND_MEMORY plays a wave image held in memory and SND_ASYNC returns while it is still playing.
  // The sample rates tell the screenshot's sound from the frame's.
  EXPECT_EQ(sounds[0].flags, static_cast<DWORD>(SND_MEMORY | SND_ASYNC));
  EXPECT_EQ(sounds[0].sampleRate, 22050u);
  EXPECT_EQ(sounds[1].sampleRate, 8000u);
  Finish();
}

TEST_F(ScreenCapturerTest, OversizedRectangleIsRefusedWithoutCommittingMemory) {
  // Start asserts that the capturer is ready, so this test opens the file and builds the capturer
  // itself.
  file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // 60000 * 60000 pixels of 4 bytes are 14.4 billion bytes, far beyond a signed 32-bit size. The
  // constructor has to report this through IsReady and a log line.
  capturer = new VScreenCapturer(file, {0, 0, 60000, 60000}, false);
  EXPECT_FALSE(capturer->IsReady());
  EXPECT_THAT(log.Lines(), HasError("VScreenshot::CreateDib Unable to allocate space for dib"));
}

TEST_F(ScreenCapturerTest, AllocationFailureMakesTheCapturerNotReady) {
  file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // The last argument is the number of allocations let through before the one that fails.
  vdesk::FailNext(vdesk::Fault::HeapAlloc, 1, 2);  // both DIBs, then the RGB buffer fails
  capturer = new VScreenCapturer(file, CAPTURE, false);
  EXPECT_FALSE(capturer->IsReady());
  EXPECT_THAT(log.Lines(), HasError("VScreenCapturer Unable to allocate RGB buffer"));
}

// A capture that meets a full disk leaves nothing of its record; the file
// goes on after the last whole tag, and once there is room again the next
// captures land whole behind it.
TEST_F(ScreenCapturerTest, FullDiskDropsWholeRecordsAndLaterOnesFollowTheLastWholeTag) {
  vdesk::SetScreen({0, 0, 400, 300});
  vdesk::PaintDefaultDesktop();
  const VRect capture = {0, 0, 200, 100};
  // 60020 bytes: 8 and 12 in front of 60000 bytes of pixels.
  const size_t imageTag = 8 + 12 + 200 * 100 * 3;
  const std::vector<uint8_t> firstShot = ScreenRgb(capture, {0, 0, 200, 100});
  Start(false, capture);
  {
    // The first screenshot ends at 20 + 60020 + 12 = 60052 and the limit allows 1000 bytes more.
    // The second image's 20 leading bytes fit but its pixels do not, so there is a partly written
    // tag to take back. The limit lasts until the end of this block.
    FileSizeLimit limit(20 + imageTag + 12 + 1000);
    capturer->CaptureScreenshot();  // whole
    vdesk::FillScreen({0, 0, 50, 50}, vdesk::Rgb(1, 2, 3));
    capturer->CaptureScreenshot();  // no room for its pixels
    EXPECT_EQ(capturer->screenshotCount, 1);
    // The position is back at the end of the first screenshot tag, where the next record must
    // begin.
    EXPECT_EQ(ftell(file), static_cast<long>(20 + imageTag + 12));
  }
  const std::vector<uint8_t> secondShot = ScreenRgb(capture, {0, 0, 200, 100});
  capturer->CaptureScreenshot();
  EXPECT_EQ(capturer->screenshotCount, 2);
  vcs::CaptureFile f = Finish();

  EXPECT_THAT(log.Lines(),
              HasError("VScreenCapturer::CaptureScreenshot Failed: Writing RgbImage Bytes Failed"));
  // The end tag is written after the limit is gone, so closing the file must succeed.
  EXPECT_THAT(log.Lines(),
              Not(HasError("VCaptureWindow::CloseCaptureFile Unable to write end tag to file")));
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_RGB_IMAGE,
                                    vcs::TAG_SCREENSHOT, vcs::TAG_END));
  EXPECT_EQ(f.tags[0].pixels, firstShot);
  EXPECT_EQ(f.tags[2].offset, 20 + imageTag + 12);
  EXPECT_EQ(f.tags[2].id, 3) << "the failed screenshot used id 2 up";
  EXPECT_EQ(f.tags[2].pixels, secondShot);
  EXPECT_EQ(f.tags[3].backgroundId, 3);
}

// The screenshot that failed had already replaced the background the frames
// are compared with; the file still has the older one. Until a screenshot
// is in the file again, each frame is a whole image, and an unchanged frame
// names the last image that is in the file.
TEST_F(ScreenCapturerTest, FramesAfterAFailedScreenshotAreWholeImages) {
  Start(false);
  capturer->CaptureScreenshot();
  const long firstShotEnd = ftell(file);
  const RECT block = {CAPTURE.x + 3, CAPTURE.y + 5, CAPTURE.x + 3 + 4, CAPTURE.y + 5 + 2};
  vdesk::FillScreen(block, vdesk::Rgb(200, 100, 50));
  {
    // Thirty bytes leave room for the 20 in front of the pixels but not for the 16 * 12 * 3 = 576
    // bytes of pixels, so the write fails partway through the tag.
    FileSizeLimit limit(static_cast<rlim_t>(firstShotEnd + 30));
    capturer->CaptureScreenshot();  // image 2: no room
    EXPECT_EQ(ftell(file), firstShotEnd);
  }
  capturer->CaptureAnimationFrame(FRAME_MOUSE_DOWN);  // unchanged against image 2
  capturer->CaptureScreenshot();                      // image 4
  capturer->CaptureAnimationFrame(FRAME_MOUSE_UP);    // unchanged against image 4

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_RGB_IMAGE,
                                    vcs::TAG_ANI_FRAME, vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT,
                                    vcs::TAG_ANI_FRAME, vcs::TAG_END));
  const vcs::Tag& frameImage = f.tags[2];
  EXPECT_EQ(frameImage.id, 3);
  EXPECT_EQ(frameImage.width, CAPTURE.width);
  EXPECT_EQ(frameImage.height, CAPTURE.height);
  EXPECT_EQ(frameImage.pixels, ScreenRgb(CAPTURE, {0, 0, CAPTURE.width, CAPTURE.height}));
  // The frame equals the background in memory, yet it must not name image 1, which lacks the
  // block, nor image 2, which never reached the file. It writes image 3 over the full rectangle,
  // hence position 0,0.
  EXPECT_EQ(f.tags[3].imageId, 3);
  EXPECT_EQ(f.tags[3].x, 0);
  EXPECT_EQ(f.tags[3].y, 0);
  EXPECT_EQ(f.tags[5].backgroundId, 4);
  EXPECT_EQ(f.tags[6].imageId, 4);
}

// A pause, stop or cancel decided while the screen is copied for a
// screenshot: that screenshot, and a frame after it, are given up whole, as
// failed records are cut, yet without an error line or a count. The copy is
// not taken for the background, so once the request is handled the next
// frame is only the rectangle that changed since the screenshot in the file.
// The image buffers are made once: with the capturer, and the PNG encoder's
// with its first image. No later screenshot or frame allocates a block the
// size of the capture rectangle at one byte a pixel.
class ImageAllocationTest : public ScreenCapturerTest, public ::testing::WithParamInterface<bool> {
protected:
  // Bands whose colours change with `step`, so that each frame differs.
  static void Paint(const RECT& screen, int step) {
    for (LONG y = screen.top; y < screen.bottom; y += 12) {
      vdesk::FillScreen({screen.left, y, screen.right, y + 12},
                        vdesk::Rgb(static_cast<uint8_t>(40 * step + y), static_cast<uint8_t>(y),
                                   static_cast<uint8_t>(255 - y)));
    }
  }
};

TEST_P(ImageAllocationTest, NoScreenSizedAllocationPerImage) {
  const RECT screen = {0, 0, 800, 600};
  const VRect capture = {40, 30, 640, 480};
  vdesk::SetScreen(screen);
  Paint(screen, 0);
  Start(GetParam(), capture);
  ASSERT_TRUE(capturer->CaptureScreenshot());

  vdesk::MarkHeap();
  for (int step = 1; step <= 3; ++step) {
    Paint(screen, step);
    EXPECT_TRUE(capturer->CaptureAnimationFrame(FRAME_MOUSE_OVER));
    vdesk::FillScreen({100, 100, 300, 200}, vdesk::Rgb(0, 0, static_cast<uint8_t>(step)));
    EXPECT_TRUE(capturer->CaptureScreenshot());
  }
  const vdesk::HeapUse use = vdesk::HeapSinceMark();
  EXPECT_LT(use.largest, static_cast<size_t>(capture.width) * capture.height)
      << "the largest of " << use.blocks << " blocks";
  EXPECT_EQ(capturer->screenshotCount, 4);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(TagsOf(f, GetParam() ? vcs::TAG_PNG_IMAGE : vcs::TAG_RGB_IMAGE).size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageAllocationTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Png" : "Rgb");
                         });

// A pause, stop or cancel decided while the screen is copied for a
// screenshot: that screenshot, and a frame after it, are given up whole, as
// failed records are cut, yet without an error line or a count. The copy is
// not taken for the background, so once the request is handled the next
// frame is only the rectangle that changed since the screenshot in the file.
TEST_F(ScreenCapturerTest, PendingRequestGivesUpTheRecordWithoutAnError) {
  vdesk::SetTimeMode(vdesk::TimeMode::Auto);
  // Each screen copy moves the virtual clock by 40, so a callback set 10 ahead runs in the middle
  // of the copy.
  vdesk::SetScreenCopyCost(40);
  Start(true);
  capturer->CaptureScreenshot();
  const long shotEnd = ftell(file);
  vdesk::FillScreen({CAPTURE.x + 2, CAPTURE.y + 2, CAPTURE.x + 6, CAPTURE.y + 5},
                    vdesk::Rgb(200, 100, 50));
  vdesk::At(vdesk::Now() + 10, [] { VCaptureInterrupt::Raise(); });
  capturer->CaptureScreenshot();
  EXPECT_EQ(ftell(file), shotEnd);
  // The flag still holds because the background in memory is the one in the file. This lets the
  // frame after the request be a small rectangle instead of a whole image.
  EXPECT_TRUE(capturer->backgroundWritten);
  // The request is still pending here, so this frame is given up as well and not counted.
  capturer->CaptureAnimationFrame(FRAME_KEY_CLICK);
  EXPECT_EQ(ftell(file), shotEnd);
  EXPECT_EQ(capturer->screenshotCount, 1);
  EXPECT_EQ(capturer->framesSinceScreenshot, 0);
  VCaptureInterrupt::Clear();
  capturer->CaptureAnimationFrame(FRAME_MOUSE_UP);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_PNG_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_PNG_IMAGE,
                                    vcs::TAG_ANI_FRAME, vcs::TAG_END));
  EXPECT_EQ(f.tags[3].x, 2);
  EXPECT_EQ(f.tags[3].y, 2);
  EXPECT_EQ(f.tags[2].width, 4);
  EXPECT_EQ(f.tags[2].height, 3);
  const auto lines = log.Lines();
  EXPECT_THAT(lines,
              HasDebug("VScreenCapturer::CaptureAnimationFrame given up for a pending request"));
  EXPECT_THAT(lines, HasDebug("VScreenCapturer::CaptureScreenshot given up for a pending request"));
  // The "Time to write" lines are logged at error level even when a capture succeeds, so they are
  // the one kind of error line allowed here.
  for (const auto& line : lines) {
    if (line.level == Level::Error) {
      EXPECT_EQ(line.text.rfind("Time to write: ", 0), 0u) << line.text;
    }
  }
}

// Each screen copy is followed at once by a new frame of an animation that
// differs from the last in every row: an image made of more than one copy
// would show two frames. A screen of 2.5 million pixels, taken whole.
TEST_F(ScreenCapturerTest, ImageNeverMixesTwoStatesOfTheScreen) {
  const RECT wide = {0, 0, 4100, 600};
  const VRect capture = {0, 0, 4100, 600};
  vdesk::SetScreen(wide);
  // Frame n: red is n in every pixel, green and blue the row.
  int shown = 0;
  auto paint = [&wide](int n) {
    for (LONG y = 0; y < wide.bottom; y++) {
      vdesk::FillScreen({0, y, wide.right, y + 1},
                        vdesk::Rgb(static_cast<BYTE>(n), static_cast<BYTE>(y), y >> 8));
    }
  };
  paint(shown);
  vdesk::AfterScreenCopy([&] { paint(++shown); });
  Start(false, capture);
  capturer->CaptureScreenshot();
  for (int i = 0; i < 3; i++) capturer->CaptureAnimationFrame(FRAME_MOUSE_MOVE);
  vdesk::AfterScreenCopy(nullptr);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  std::vector<int> frames;
  for (const vcs::Tag& tag : f.tags) {
    if (tag.type != vcs::TAG_RGB_IMAGE) continue;
    ASSERT_EQ(tag.width, capture.width);
    ASSERT_EQ(tag.height, capture.height);
    const int frame = tag.pixels[0];
    for (int y = 0; y < tag.height; y++) {
      const size_t row = static_cast<size_t>(y) * tag.width * 3;
      ASSERT_EQ(tag.pixels[row], frame) << "image " << tag.id << " holds two frames from row " << y;
      ASSERT_EQ(tag.pixels[row + 3 * (tag.width - 1)], frame) << "image " << tag.id << " row " << y;
    }
    frames.push_back(frame);
  }
  EXPECT_THAT(frames, ElementsAre(0, 1, 2, 3)) << "the screen did not change after each copy";
}

// A request already pending when a capture begins: the screen is not even
// grabbed, and the background stays the one in the file, so the next frame
// after the request is handled is only the rectangle that changed.
TEST_F(ScreenCapturerTest, RequestPendingBeforeTheGrabLeavesTheBackgroundAsWritten) {
  Start(true);
  capturer->CaptureScreenshot();
  const long shotEnd = ftell(file);
  vdesk::FillScreen({CAPTURE.x + 2, CAPTURE.y + 2, CAPTURE.x + 6, CAPTURE.y + 5},
                    vdesk::Rgb(200, 100, 50));
  VCaptureInterrupt::Raise();
  capturer->CaptureScreenshot();
  capturer->CaptureAnimationFrame(FRAME_KEY_CLICK);
  VCaptureInterrupt::Clear();
  EXPECT_EQ(ftell(file), shotEnd);
  EXPECT_TRUE(capturer->backgroundWritten);
  EXPECT_EQ(capturer->screenshotCount, 1);
  // No id was taken by the two captures given up, so the next frame's image gets id 2.
  EXPECT_EQ(capturer->nextImageId, 2);
  capturer->CaptureAnimationFrame(FRAME_MOUSE_UP);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_PNG_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_PNG_IMAGE,
                                    vcs::TAG_ANI_FRAME, vcs::TAG_END));
  EXPECT_EQ(f.tags[2].id, 2);
  EXPECT_EQ(f.tags[2].width, 4);
  EXPECT_EQ(f.tags[2].height, 3);
}

// ---- Requests during a long copy ----

// Holds a scripted action, on the thread that runs it, until let go.
class Gate {
public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    opened.wait(lock, [this] { return open; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    opened.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

// Every copy of the large screen takes 300 ms of virtual time.
class LongCopyTest : public ScreenCapturerTest {
protected:
  static constexpr DWORD COPY_COST = 300;

  void SetUp() override {
    ScreenCapturerTest::SetUp();
    vdesk::SetScreen(LARGE_SCREEN);
    vdesk::FillScreen(LARGE_SCREEN, BACKDROP);
    vdesk::SetTimeMode(vdesk::TimeMode::Auto);
    vdesk::SetScreenCopyCost(COPY_COST);
  }
  void TearDown() override {
    gate.Open();
    ScreenCapturerTest::TearDown();
    VCaptureInterrupt::Clear();
    vdesk::SetScreenCopyCost(0);
  }

  // A request made `after` ms into the next copy, which is then held there
  // until the gate opens; the thread that ran it is kept in requestThread.
  void RequestDuringTheNextCopy(DWORD after) {
    vdesk::At(vdesk::Now() + after, [this] {
      requestThread = GetCurrentThreadId();
      VCaptureInterrupt::Raise();
      gate.Wait();
    });
  }

  Gate gate;
  DWORD requestThread = 0;
};

// The request is answered at its own moment, inside the copy, not after
// it: the image is given up with the copy still running. The next capture
// waits for that copy to end, takes the screen as it is by then, and writes
// it whole; the copy thread is gone with the capturer.
TEST_F(LongCopyTest, RequestIsAnsweredBeforeTheCopyEndsAndTheNextImageIsWhole) {
  Start(false, LARGE_CAPTURE);
  ASSERT_TRUE(capturer->CaptureScreenshot());
  const long shotEnd = ftell(file);
  const DWORD copyFrom = vdesk::Now();
  RequestDuringTheNextCopy(100);

  EXPECT_FALSE(capturer->CaptureAnimationFrame(FRAME_MOUSE_MOVE));
  EXPECT_EQ(vdesk::Now(), copyFrom + 100) << "the image waited for the copy";
  EXPECT_NE(requestThread, 0u);
  EXPECT_NE(requestThread, GetCurrentThreadId()) << "copied on the session thread";
  EXPECT_EQ(vdesk::RunningThreads(), 1);
  EXPECT_EQ(ftell(file), shotEnd);
  EXPECT_TRUE(capturer->backgroundWritten);

  const RECT changed = {500, 400, 540, 430};
  vdesk::FillScreen(changed, vdesk::Rgb(200, 100, 50));
  gate.Open();
  VCaptureInterrupt::Clear();
  EXPECT_TRUE(capturer->CaptureAnimationFrame(FRAME_MOUSE_UP));
  // The given-up copy ran to its end before this one began.
  EXPECT_EQ(vdesk::Now(), copyFrom + 2 * COPY_COST);
  const std::vector<uint8_t> expected = ScreenRgb(LARGE_CAPTURE, {500, 400, 40, 30});

  vcs::CaptureFile f = Finish();
  EXPECT_EQ(vdesk::RunningThreads(), 0);
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_RGB_IMAGE,
                                    vcs::TAG_ANI_FRAME, vcs::TAG_END));
  EXPECT_EQ(f.tags[2].width, 40);
  EXPECT_EQ(f.tags[2].height, 30);
  EXPECT_EQ(f.tags[2].pixels, expected);
  EXPECT_EQ(f.tags[3].x, 500);
  EXPECT_EQ(f.tags[3].y, 400);
  EXPECT_EQ(f.tags[3].kind, FRAME_MOUSE_UP);
}

// The capturer goes while a copy it gave up still runs: the copy ends, on
// its own image, and the thread is joined; the file holds what was written.
TEST_F(LongCopyTest, CapturerEndsAfterTheCopyItGaveUp) {
  Start(true, LARGE_CAPTURE);
  ASSERT_TRUE(capturer->CaptureScreenshot());
  RequestDuringTheNextCopy(50);
  EXPECT_FALSE(capturer->CaptureScreenshot());
  gate.Open();

  vcs::CaptureFile f = Finish();
  EXPECT_EQ(vdesk::RunningThreads(), 0);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_THAT(Types(f), ElementsAre(vcs::TAG_PNG_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_END));
}

// No copy thread can be made: the copies stay on the session thread, said
// once; images are recorded as before, and a request made during a copy
// still gives its image up, once that copy is over.
TEST_F(LongCopyTest, WithoutACopyThreadTheSessionThreadCopies) {
  vdesk::FailAlways(vdesk::Fault::CreateThread);
  Start(false, LARGE_CAPTURE);
  EXPECT_TRUE(capturer->CaptureScreenshot());
  vdesk::FillScreen({10, 10, 20, 20}, vdesk::Rgb(1, 2, 3));
  EXPECT_TRUE(capturer->CaptureAnimationFrame(FRAME_MOUSE_MOVE));
  const DWORD copyFrom = vdesk::Now();
  vdesk::At(copyFrom + 100, [this] {
    requestThread = GetCurrentThreadId();
    VCaptureInterrupt::Raise();
  });
  EXPECT_FALSE(capturer->CaptureAnimationFrame(FRAME_MOUSE_MOVE));
  EXPECT_EQ(requestThread, GetCurrentThreadId());
  EXPECT_EQ(vdesk::Now(), copyFrom + COPY_COST);
  EXPECT_EQ(vdesk::RunningThreads(), 0);
  vdesk::ClearFault(vdesk::Fault::CreateThread);

  vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_RGB_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_RGB_IMAGE,
                                    vcs::TAG_ANI_FRAME, vcs::TAG_END));
  EXPECT_EQ(f.tags[2].width, 10);
  size_t told = 0;
  for (const auto& line : log.Lines()) {
    if (line.text.find("Unable to start the copy thread") != std::string::npos) told++;
  }
  EXPECT_EQ(told, 1u);
}

}  // namespace
