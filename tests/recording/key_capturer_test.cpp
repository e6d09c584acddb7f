// The text-entry capturer against the virtual desktop: the focus test, the
// caret's travel into textRect, the key-click frames and sound, and the
// TAG_TEXT_ENTERED record read back byte for byte.
#include <stdio.h>

#include <string>
#include <vector>

#include "capture_files.h"
#include "capture_test.h"
#include "file_size_limit.h"
#include "platform/vdesk.h"
#include "recording/VCaptureStream.h"
#include "recording/VKeyCapturer.h"
#include "recording/VScreenCapturer.h"
#include "vcs_reader.h"
#include "win32/VProcessHandles.h"

namespace {

using capture::test::CaptureFileFixture;
using capture::test::ExpectOnlyTheEndTagAfterTheHeader;
using capture::test::FileSizeLimit;
using capture::test::FrameKinds;
using capture::test::HasDebug;
using capture::test::HasError;
using capture::test::Level;
using capture::test::LogCollector;
using capture::test::LogLine;
using capture::test::Types;
using capture::test::WriteFailure;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const VRect CAPTURE = {100, 100, 200, 100};
const DWORD APP_THREAD = 7;
// The application's main window covers the capture rectangle; its edit
// control, which has the focus and the caret, lies inside it.
const RECT APP_RECT = {80, 80, 400, 300};
const RECT EDIT_RECT = {140, 115, 290, 145};
const UINT KEY_A = 'A';
const UINT KEY_B = 'B';

class KeyCapturerTest : public CaptureFileFixture {
protected:
  void SetUp() override {
    vdesk::Reset();
    vdesk::SetScreen({0, 0, 640, 480});
    vdesk::PaintDefaultDesktop();
    app = vdesk::AddAppWindow(APP_RECT, "Editor", APP_THREAD);
    vdesk::AppWindowSpec edit;
    edit.rect = EDIT_RECT;
    edit.parent = app;
    editor = vdesk::AddWindow(edit);
    vdesk::SetForeground(app);
    vdesk::SetThreadFocus(APP_THREAD, editor);
  }

  void TearDown() override {
    delete keys;
    delete screen;
  }

  void Start(bool unbuffered = false) {
    ASSERT_NO_FATAL_FAILURE(StartFile(CAPTURE, unbuffered));
    screen = new VScreenCapturer(file, CAPTURE, false);
    ASSERT_TRUE(screen->IsReady());
    keys = new VKeyCapturer(file, CAPTURE, screen);
  }

  // The caret of the edit control, given by its rectangle on screen.
  void CaretAtScreen(LONG left, LONG top, LONG right, LONG bottom) {
    vdesk::SetCaret(APP_THREAD, editor,
                    {left - EDIT_RECT.left, top - EDIT_RECT.top, right - EDIT_RECT.left,
                     bottom - EDIT_RECT.top});
  }

  vcs::CaptureFile Finish() {
    delete keys;
    keys = nullptr;
    delete screen;
    screen = nullptr;
    return CloseAndRead();
  }

  HWND app = nullptr;
  HWND editor = nullptr;
  VScreenCapturer* screen = nullptr;
  VKeyCapturer* keys = nullptr;
  LogCollector log;
};

int CountLines(const std::vector<LogLine>& lines, Level level, const std::string& text) {
  int n = 0;
  for (const LogLine& line : lines) n += line.level == level && line.text == text;
  return n;
}

// Capture rectangle at (100, 100); the caret at 150,120-151,136 at the first
// press and at 164,120-165,136 at the second release.
TEST_F(KeyCapturerTest, TwoLettersStretchTheEntryFromTheFirstPressToTheLastRelease) {
  Start();
  CaretAtScreen(150, 120, 151, 136);
  keys->CaptureKeyDown(KEY_A);
  EXPECT_TRUE(keys->textPending);
  EXPECT_EQ(keys->textRect.x, 50);
  EXPECT_EQ(keys->textRect.y, 20);
  CaretAtScreen(157, 120, 158, 136);
  EXPECT_FALSE(keys->CaptureKeyUp(KEY_A));
  EXPECT_EQ(keys->textRect, (VRect{50, 20, 8, 16}));
  // A press while the entry is pending keeps its start.
  keys->CaptureKeyDown(KEY_B);
  CaretAtScreen(164, 120, 165, 136);
  EXPECT_FALSE(keys->CaptureKeyUp(KEY_B));
  EXPECT_EQ(keys->textRect, (VRect{50, 20, 15, 16}));
  EXPECT_EQ(screen->framesSinceScreenshot, 2);

  keys->WriteTextEntered();
  EXPECT_FALSE(keys->textPending);
  EXPECT_EQ(keys->textRect, (VRect{0, 0, 0, 0}));

  const std::vector<LogLine> lines = log.Lines();
  EXPECT_EQ(CountLines(lines, Level::Debug, "Capture Ani Frame: KeyClick"), 2);
  EXPECT_THAT(lines, HasDebug("WriteTextEntered"));
  const vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_THAT(FrameKinds(f), ElementsAre(FRAME_KEY_CLICK, FRAME_KEY_CLICK));
  ASSERT_GE(f.tags.size(), 2u);
  const vcs::Tag& text = f.tags[f.tags.size() - 2];
  EXPECT_EQ(text.type, vcs::TAG_TEXT_ENTERED);
  EXPECT_EQ(text.x, 50);
  EXPECT_EQ(text.y, 20);
  EXPECT_EQ(text.width, 15);
  EXPECT_EQ(text.height, 16);
}

// The record as readers of old files expect it: length 8, 16 payload bytes.
TEST_F(KeyCapturerTest, RecordDeclaresEightAndCarriesSixteenBytes) {
  Start();
  keys->textRect = {50, 20, -15, 16};
  keys->textPending = true;
  keys->WriteTextEntered();
  const vcs::CaptureFile f = Finish();
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_THAT(Types(f), ElementsAre(vcs::TAG_TEXT_ENTERED, vcs::TAG_END));
  const vcs::Tag& text = f.tags[0];
  EXPECT_EQ(text.length, 8);
  EXPECT_EQ(text.size, 24u);
  EXPECT_EQ(text.x, 50);
  EXPECT_EQ(text.y, 20);
  EXPECT_EQ(text.width, -15);
  EXPECT_EQ(text.height, 16);
  const std::vector<uint8_t> bytes = FileBytes();
  ASSERT_EQ(bytes.size(), CAPTURE_HEADER_SIZE + 24 + 8);
  const std::vector<uint8_t> tag(bytes.begin() + CAPTURE_HEADER_SIZE,
                                 bytes.begin() + CAPTURE_HEADER_SIZE + 24);
  EXPECT_THAT(tag, ElementsAre(0, 0, 0, 9, 0, 0, 0, 8,    //
                               0, 0, 0, 50, 0, 0, 0, 20,  //
                               0xFF, 0xFF, 0xFF, 0xF1, 0, 0, 0, 16));
}

// Where the focus window lies, and what the focus test then answers.
struct FocusCase {
  const char* name;
  RECT edit;
  bool inside;
};

void PrintTo(const FocusCase& c, std::ostream* out) { *out << c.name; }

class FocusTest : public KeyCapturerTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusTest, KeysCountOnlyOverTheCaptureRectangle) {
  const FocusCase& c = GetParam();
  vdesk::MoveWindow(editor, c.edit);
  vdesk::SetCaret(APP_THREAD, editor, {2, 2, 3, 18});
  Start();
  GUITHREADINFO info = {};
  EXPECT_EQ(keys->IsFocusInCaptureRect(info), c.inside);
  keys->CaptureKeyDown(KEY_A);
  EXPECT_EQ(keys->textPending, c.inside);
  EXPECT_FALSE(keys->CaptureKeyUp(KEY_A));
  EXPECT_EQ(screen->framesSinceScreenshot, c.inside ? 1 : 0);
  // Enter asks for a screenshot only over the capture rectangle.
  EXPECT_EQ(keys->CaptureKeyUp(VK_RETURN), c.inside);
  if (!c.inside) {
    EXPECT_EQ(keys->textRect, (VRect{0, 0, 0, 0}));
    EXPECT_THAT(log.Lines(), IsEmpty()) << "ignored without a message";
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, FocusTest,
                         ::testing::Values(FocusCase{"Inside", {140, 115, 290, 145}, true},
                                           FocusCase{"OverTheLeftEdge", {60, 115, 101, 145}, true},
                                           FocusCase{"CoveringAll", {0, 0, 640, 480}, true},
                                           // Sharing an edge is outside.
                                           FocusCase{"TouchingLeft", {20, 115, 100, 145}, false},
                                           FocusCase{"TouchingRight", {300, 115, 400, 145}, false},
                                           FocusCase{"TouchingTop", {140, 60, 290, 100}, false},
                                           FocusCase{"TouchingBottom", {140, 200, 290, 260}, false},
                                           FocusCase{"Apart", {400, 300, 500, 340}, false},
                                           FocusCase{"Empty", {150, 120, 150, 140}, false}),
                         [](const ::testing::TestParamInfo<FocusCase>& info) {
                           return info.param.name;
                         });

TEST_F(KeyCapturerTest, FailedFocusQueriesIgnoreTheKey) {
  Start();
  CaretAtScreen(150, 120, 151, 136);
  vdesk::FailNext(vdesk::Fault::GetGUIThreadInfo, 3);
  keys->CaptureKeyDown(KEY_A);
  EXPECT_FALSE(keys->CaptureKeyUp(KEY_A));
  EXPECT_FALSE(keys->CaptureKeyUp(VK_TAB));
  EXPECT_EQ(vdesk::FailedCount(vdesk::Fault::GetGUIThreadInfo), 3);
  EXPECT_FALSE(keys->textPending);
  EXPECT_EQ(keys->textRect, (VRect{0, 0, 0, 0}));
  EXPECT_EQ(screen->framesSinceScreenshot, 0);

  // No foreground window at all.
  vdesk::RemoveWindow(app);
  ASSERT_EQ(GetForegroundWindow(), nullptr);
  GUITHREADINFO info = {};
  EXPECT_FALSE(keys->IsFocusInCaptureRect(info));
  keys->CaptureKeyDown(KEY_A);
  EXPECT_FALSE(keys->textPending);
}

// Tab, Enter and Esc neither start an entry nor take a frame: their release
// asks for the screenshot that writes the entry.
TEST_F(KeyCapturerTest, EndKeysAskForAScreenshotAndLeaveTheEntryAlone) {
  Start();
  const UINT endKeys[] = {VK_TAB, VK_RETURN, VK_ESCAPE};
  for (UINT key : endKeys) {
    CaretAtScreen(150, 120, 151, 136);
    keys->CaptureKeyDown(key);
    EXPECT_FALSE(keys->textPending) << key;
    EXPECT_TRUE(keys->CaptureKeyUp(key)) << key;
  }
  keys->CaptureKeyDown(KEY_A);
  CaretAtScreen(158, 120, 159, 136);
  keys->CaptureKeyUp(KEY_A);
  CaretAtScreen(190, 140, 191, 156);
  EXPECT_TRUE(keys->CaptureKeyUp(VK_RETURN));
  EXPECT_EQ(keys->textRect, (VRect{50, 20, 9, 16}));
  EXPECT_TRUE(keys->textPending);
  EXPECT_EQ(screen->framesSinceScreenshot, 1);
}

// Every key but the three end keys counts as typing.
TEST_F(KeyCapturerTest, ModifiersArrowsAndFunctionKeysStartAnEntry) {
  Start();
  const UINT typing[] = {VK_SHIFT, VK_LSHIFT, VK_CONTROL, VK_LEFT, VK_F1, VK_SPACE, VK_BACK, '7'};
  for (UINT key : typing) {
    CaretAtScreen(150, 120, 151, 136);
    keys->CaptureKeyDown(key);
    EXPECT_TRUE(keys->textPending) << key;
    EXPECT_EQ(keys->textRect.x, 50) << key;
    EXPECT_FALSE(keys->CaptureKeyUp(key)) << key;
    keys->WriteTextEntered();
  }
  EXPECT_EQ(screen->framesSinceScreenshot, 8);
}

// A key held since before capturing began: its release stretches the entry
// from 0, 0 and takes a frame, but nothing is pending to be written.
TEST_F(KeyCapturerTest, ReleaseWithoutACountedPressMeasuresFromTheOrigin) {
  Start();
  CaretAtScreen(164, 120, 165, 136);
  EXPECT_FALSE(keys->CaptureKeyUp(KEY_A));
  EXPECT_EQ(keys->textRect, (VRect{0, 0, 65, 36}));
  EXPECT_FALSE(keys->textPending);
  EXPECT_EQ(screen->framesSinceScreenshot, 1);
}

// A focus window without a caret (a tree view, a list) gives no text entry:
// nothing is pending and nothing is written at the next screenshot, but the
// key still takes its key-click frame and plays its sound.
TEST_F(KeyCapturerTest, FocusWindowWithoutACaretGivesNoTextEntry) {
  vdesk::ClearCaret(APP_THREAD);
  Start();
  keys->playKeySound = true;
  keys->CaptureKeyDown(KEY_A);
  EXPECT_FALSE(keys->textPending);
  EXPECT_FALSE(keys->CaptureKeyUp(KEY_A));
  EXPECT_FALSE(keys->textPending);
  EXPECT_EQ(keys->textRect, VRect());
  EXPECT_EQ(screen->framesSinceScreenshot, 1);
  EXPECT_EQ(vdesk::SoundLog().size(), 1u);
}

TEST_F(KeyCapturerTest, KeySoundPlaysFromMemoryOnCountedReleasesWhenEnabled) {
  Start();
  CaretAtScreen(150, 120, 151, 136);
  ASSERT_NE(keys->keySound.data, nullptr);
  keys->CaptureKeyUp(KEY_A);
  EXPECT_THAT(vdesk::SoundLog(), IsEmpty()) << "off until capturing starts";

  keys->playKeySound = true;
  keys->CaptureKeyUp(KEY_A);
  keys->CaptureKeyUp(VK_RETURN);  // no frame, no sound
  const std::vector<vdesk::SoundRecord> sounds = vdesk::SoundLog();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].data, keys->keySound.data);
  EXPECT_EQ(sounds[0].module, moduleInstance);
  EXPECT_EQ(sounds[0].flags, static_cast<DWORD>(SND_MEMORY | SND_ASYNC));
  EXPECT_EQ(sounds[0].resourceId, 109);
  EXPECT_TRUE(sounds[0].parsed);
  EXPECT_TRUE(sounds[0].succeeded);
  EXPECT_EQ(sounds[0].channels, 1);
  EXPECT_EQ(sounds[0].bitsPerSample, 16);
  EXPECT_EQ(sounds[0].sampleRate, 44100u);
}

TEST_F(KeyCapturerTest, MissingKeySoundPlaysNothing) {
  file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  screen = new VScreenCapturer(file, CAPTURE, false);
  vdesk::FailNext(vdesk::Fault::FindResource);
  keys = new VKeyCapturer(file, CAPTURE, screen);
  EXPECT_EQ(keys->keySound.resource, nullptr);
  EXPECT_EQ(keys->keySound.data, nullptr);
  keys->playKeySound = true;
  CaretAtScreen(150, 120, 151, 136);
  EXPECT_FALSE(keys->CaptureKeyUp(KEY_A));
  EXPECT_EQ(screen->framesSinceScreenshot, 1);
  EXPECT_THAT(vdesk::SoundLog(), IsEmpty());
}

// Where the disk fills up, what is logged, and what stays of the record.

class TextWriteFailureTest : public KeyCapturerTest,
                             public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(TextWriteFailureTest, IsLoggedAndLeavesNothingOfTheRecord) {
  const WriteFailure& c = GetParam();
  vcs::CaptureFile f;
  {
    FileSizeLimit limit(CAPTURE_HEADER_SIZE + c.bytesLeft);
    Start(true);
    keys->textRect = {50, 20, 15, 16};
    keys->textPending = true;
    keys->WriteTextEntered();
    EXPECT_FALSE(keys->textPending);
    EXPECT_EQ(keys->textRect, (VRect{0, 0, 0, 0}));
    f = Finish();
  }
  EXPECT_THAT(log.Lines(),
              HasError(std::string("VKeyCapturer::WriteTextEntered Failed: ") + c.error));
  EXPECT_THAT(log.Lines(), HasDebug("WriteTextEntered"));
  // Nothing of the record stays.
  ExpectOnlyTheEndTagAfterTheHeader(f, c.bytesLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Disk, TextWriteFailureTest,
    ::testing::Values(WriteFailure{"NoRoomForTheTag", 0, "Writing TextEntered Tag Failed"},
                      WriteFailure{"HalfATag", 6, "Writing TextEntered Tag Failed"},
                      WriteFailure{"NoRoomForX", 8, "Writing TextEntered Param Failed"},
                      WriteFailure{"NoRoomForHeight", 20, "Writing TextEntered Param Failed"}),
    [](const ::testing::TestParamInfo<WriteFailure>& info) { return info.param.name; });

}  // namespace
