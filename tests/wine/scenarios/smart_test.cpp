// Smart-mode sessions: the first screenshot by itself, and what the hooks
// make of clicks, the wheel and typing.
#include "session_harness.h"

namespace {

using namespace vcs;

// The first screenshot comes by itself after 500 ms, as raw RGB; the quiz
// kind; cancelled from Java.
TEST_F(SessionTest, SmartFirstScreenshotThenCancelFromJava) {
  SessionRun run(host, natives.createSession, BaseSettings(MODE_SMART), FilePath(), u"quiz");
  HWND window = StartSession(run);
  if (window) {
    EXPECT_TRUE(BorderWindowFramesTheRectangle(window, run));
    // Events are counted from the start of the session: the first announces capturing, the second
    // the screenshot. Nothing is sent to the session in between, so the second event comes from
    // its own timer.
    EXPECT_TRUE(WaitForEvents(2, 3.0)) << "no screenshot event within 3 s of the start";
    Sleep(100);
  }
  // Outside the if, so a session whose window was not found is also asked to end before Finish
  // waits for it.
  Request(natives.cancel);
  Finish(run);
  EXPECT_TRUE(StatusIs(run, STATUS_CANCELLED));
  EXPECT_TRUE(WindowGone(window));
  EXPECT_TRUE(EventsAre({STATE_CAPTURING, STATE_CAPTURING, STATE_IDLE}));
  std::vector<HostCaptureEvent> events = host.Events();
  // Guards the index below; a missing event is already reported by EventsAre.
  if (events.size() >= 2) {
    const HostCaptureEvent& e = events[1];
    // The lower limit leaves 50 ms of tolerance under the 500 ms delay. A capture time of 510 ms
    // with 530 ms elapsed passes; a capture time of 440 ms fails, as does an elapsed time smaller
    // than the capture time.
    EXPECT_TRUE(e.screenCount == 1 && e.captureTime >= 450 && e.elapsedTime >= e.captureTime &&
                e.elapsedTime - e.captureTime < 1000)
        << Format(
               "first screenshot: count %ld, capture time %ld ms, elapsed time %ld ms; expected "
               "count 1 after "
               "about 500 ms",
               long(e.screenCount), long(e.captureTime), long(e.elapsedTime));
  }
  // The entry with true gives only the beginning of its line, since the measured time after it
  // differs from run to run.
  EXPECT_TRUE(LogsAre({Debug("Capture Mode: Smart"),
                       Debug(FoundRootLine()),
                       Debug("Set Up Keyboard Hook"),
                       Debug("Set Up Mouse Hook"),
                       Debug("Write RGB Image"),
                       {"ERROR", "Time to write: ", true},
                       Debug("WriteScreenshot")}));
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  EXPECT_TRUE(TypesAre(file, {TAG_RGB_IMAGE, TAG_SCREENSHOT, TAG_END}));
  // Follows the first screenshot record to the image it refers to. The result can be null, so the
  // id is read only after the pointer test.
  const Tag* image = ImageNamedBy(file, TAG_SCREENSHOT, 0);
  EXPECT_TRUE(image && image->id == 1) << "the first image of the session is not id 1";
  EXPECT_TRUE(ShowsThePicture(image));
}

// PNG images: a click in the capture rectangle, sent through SendInput to
// the low-level mouse hook.
TEST_F(SessionTest, SmartClickRecordsFramesAndTheButton) {
  HostSettings settings = BaseSettings(MODE_SMART);
  // Switches the images from raw RGB to PNG; the tag check further down relies on it.
  settings.compressDuringCapture = true;
  SessionRun run(host, natives.createSession, settings, FilePath(), u"slides");
  const int cx = CAPTURE_X + CAPTURE_WIDTH / 2;
  const int cy = CAPTURE_Y + CAPTURE_HEIGHT / 2;
  if (StartSession(run)) {
    // The button events carry no position, so the pointer has to be at the centre before the
    // press.
    SetCursorPos(cx, cy);
    // The click waits for the automatic screenshot, so that the third event can only be the one
    // the click caused.
    bool first = WaitForEvents(2, 3.0);
    SendMouseButton(MOUSEEVENTF_LEFTDOWN);
    Sleep(50);
    SendMouseButton(MOUSEEVENTF_LEFTUP);
    bool second = WaitForEvents(3, 3.0);
    // Blames the earliest step that failed: if the first screenshot never came, the message names
    // that one and not the click.
    EXPECT_TRUE(first && second) << (first ? "no screenshot event within 3 s of the click"
                                           : "no first screenshot within 3 s");
  }
  Request(natives.stop);
  Finish(run);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  EXPECT_TRUE(EventsAre({STATE_CAPTURING, STATE_CAPTURING, STATE_CAPTURING, STATE_IDLE}));
  EXPECT_TRUE(LogsAre(
      {Debug("Set Up Mouse Hook"), Debug("Write PNG Image"), Debug("WriteScreenshot"),
       Debug("Capture Ani Frame: MouseOver"), Debug("WriteAniFrame"), Debug("Write MouseDown"),
       Debug("Capture Ani Frame: MouseDown"), Debug("WriteAniFrame"), Debug("Write MouseClick"),
       Debug("Write PNG Image"), Debug("WriteScreenshot")}));
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  // Image records are left out of this comparison, so the order of the other records is checked
  // however many images lie between them. The next check covers the image format.
  EXPECT_TRUE(
      TypesWithoutImagesAre(file, {TAG_SCREENSHOT, TAG_ANI_FRAME, TAG_CURSOR, TAG_MOUSE_DOWN,
                                   TAG_ANI_FRAME, TAG_MOUSE_UP, TAG_SCREENSHOT, TAG_END}));
  EXPECT_TRUE(TagsOf(file, TAG_RGB_IMAGE).empty() && !TagsOf(file, TAG_PNG_IMAGE).empty())
      << "a compressing session wrote TAG_RGB_IMAGE";
  EXPECT_TRUE(ShowsThePicture(ImageNamedBy(file, TAG_SCREENSHOT, 0))) << "first screenshot";
  EXPECT_TRUE(ShowsThePicture(ImageNamedBy(file, TAG_SCREENSHOT, 1))) << "second screenshot";
  EXPECT_TRUE(FrameKindsAre(
      file, {3, 2}));  // FRAME_MOUSE_OVER at the press, FRAME_MOUSE_DOWN at the release
  EXPECT_TRUE(CursorsDrawable(file));
  // The file holds positions relative to the capture rectangle, while SetCursorPos takes screen
  // positions. The expected point is therefore half the width and half the height, wherever the
  // rectangle lies.
  const int px = cx - CAPTURE_X;
  const int py = cy - CAPTURE_Y;
  std::vector<const Tag*> downs = TagsOf(file, TAG_MOUSE_DOWN);
  std::vector<const Tag*> ups = TagsOf(file, TAG_MOUSE_UP);
  EXPECT_EQ(downs.size(), 1u) << "TAG_MOUSE_DOWN records";
  EXPECT_EQ(ups.size(), 1u) << "TAG_MOUSE_UP records";
  if (downs.size() == 1) {
    EXPECT_TRUE(downs[0]->x == px && downs[0]->y == py && downs[0]->button == 0 &&
                downs[0]->clickCount == 1)
        << Format(
               "mouse down at (%ld, %ld) button %u clicks %u, expected (%d, %d) button 0 clicks 1",
               long(downs[0]->x), long(downs[0]->y), downs[0]->button, downs[0]->clickCount, px,
               py);
  }
  if (ups.size() == 1) {
    EXPECT_TRUE(ups[0]->x == px && ups[0]->y == py) << Format(
        "mouse up at (%ld, %ld), expected (%d, %d)", long(ups[0]->x), long(ups[0]->y), px, py);
  }
}

// Wheel animation: two notches, forward then backward, over the focused
// picture; the gesture settles after the screenshot delay.
TEST_F(SessionTest, SmartWheelGestureSettlesIntoAScreenshot) {
  HostSettings settings = BaseSettings(MODE_SMART);
  settings.addWheelAnimation = true;
  // Has to stay longer than the pause between the two notches, or the first notch could settle
  // into a screenshot of its own.
  settings.screenshotDelay = 300;
  SessionRun run(host, natives.createSession, settings, FilePath(), u"slides");
  if (StartSession(run)) {
    SetCursorPos(CAPTURE_X + CAPTURE_WIDTH / 2, CAPTURE_Y + CAPTURE_HEIGHT / 2);
    bool first = WaitForEvents(2, 3.0);
    SendWheel(WHEEL_DELTA);
    Sleep(100);
    // A negative delta turns the wheel backward. The two deltas add up to zero, so the direction
    // checked below must come from the last notch and not from the sum.
    SendWheel(-WHEEL_DELTA);
    bool settled = WaitForEvents(3, 3.0);
    EXPECT_TRUE(first && settled) << (first ? "no screenshot event within 3 s of the wheel"
                                            : "no first screenshot within 3 s");
  }
  Request(natives.stop);
  Finish(run);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  EXPECT_TRUE(EventsAre({STATE_CAPTURING, STATE_CAPTURING, STATE_CAPTURING, STATE_IDLE}));
  // The second list holds lines that must not appear: the wheel's frames are in the file, but no
  // "Capture Ani Frame: " line announces them.
  EXPECT_TRUE(LogsAre({Debug("Set Up Mouse Hook"), Debug("WriteScreenshot"),
                       Debug("WriteMouseWheel"), Debug("WriteScreenshot")},
                      {{"DEBUG", "Capture Ani Frame: ", true}}));
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  EXPECT_TRUE(TypesWithoutImagesAre(file, {TAG_SCREENSHOT, TAG_ANI_FRAME, TAG_ANI_FRAME,
                                           TAG_MOUSE_WHEEL, TAG_SCREENSHOT, TAG_END}));
  EXPECT_TRUE(FrameKindsAre(file, {6, 6}));
  std::vector<const Tag*> wheels = TagsOf(file, TAG_MOUSE_WHEEL);
  // Both notches belong to one gesture and share one record, although there are two frames.
  EXPECT_EQ(wheels.size(), 1u) << "TAG_MOUSE_WHEEL records";
  if (wheels.size() == 1) {
    EXPECT_EQ(wheels[0]->direction, 2) << "wheel direction: the last notch turned backward";
  }
  EXPECT_TRUE(ShowsThePicture(ImageNamedBy(file, TAG_SCREENSHOT, 1))) << "second screenshot";
}

// Typing: two letters into the focused picture, whose caret moves right
// with each, then Enter, which asks for a screenshot at once.
TEST_F(SessionTest, SmartTypingRecordsTheTextRegion) {
  const int caretX = 50;
  const int caretY = 20;
  bool caret = harness.pattern.PlaceCaret(caretX, caretY);
  GUITHREADINFO info = {};
  // GetGUIThreadInfo fails unless the size is set before the call.
  info.cbSize = sizeof info;
  // Typing is measured by the caret the system reports, so this is checked before the session
  // starts. A failure here points to the setup and not to the recording.
  caret = caret &&
          GetGUIThreadInfo(GetWindowThreadProcessId(harness.pattern.Window(), nullptr), &info) &&
          info.hwndCaret == harness.pattern.Window();
  EXPECT_TRUE(caret) << "setup: the picture window's caret is not reported by GetGUIThreadInfo";

  SessionRun run(host, natives.createSession, BaseSettings(MODE_SMART), FilePath(), u"slides");
  if (StartSession(run)) {
    bool first = WaitForEvents(2, 3.0);
    // The picture moves its caret when the press reaches it, after the
    // hook has seen it: leave it time before the release is measured.
    for (WORD key : {WORD('A'), WORD('B')}) {
      SendKeyEvent(key, false);
      Sleep(100);
      SendKeyEvent(key, true);
      Sleep(100);
    }
    GUITHREADINFO typed = {};
    typed.cbSize = sizeof typed;
    GetGUIThreadInfo(GetWindowThreadProcessId(harness.pattern.Window(), nullptr), &typed);
    // rcCaret is in client coordinates of the caret's window and has to be converted before it is
    // compared with a screen position.
    POINT corner = {typed.rcCaret.left, typed.rcCaret.top};
    ClientToScreen(typed.hwndCaret, &corner);
    // Each letter moves the caret by one CARET_ADVANCE, so two letters put it two advances right
    // of its start at 50, on the same line. This shows that the keys reached the picture before
    // the recorded region is judged.
    EXPECT_TRUE(corner.x == CAPTURE_X + caretX + 2 * ScreenPattern::CARET_ADVANCE &&
                corner.y == CAPTURE_Y + caretY)
        << Format(
               "setup: the keys do not reach the picture: the caret is at (%ld, %ld) of the screen "
               "after two "
               "letters",
               corner.x, corner.y);
    // Sent after the caret has been read. Enter closes the typed text: its record comes before the
    // second screenshot in the file.
    SendKey(VK_RETURN);
    bool shot = WaitForEvents(3, 3.0);
    EXPECT_TRUE(first && shot) << (first ? "no screenshot event within 3 s of Enter"
                                         : "no first screenshot within 3 s");
  }
  Request(natives.stop);
  Finish(run);
  // The picture window is shared through the harness, so the caret is taken away again, but only
  // once the session has finished and no longer needs it.
  harness.pattern.RemoveCaret();
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  EXPECT_TRUE(EventsAre({STATE_CAPTURING, STATE_CAPTURING, STATE_CAPTURING, STATE_IDLE}));
  // One KeyClick frame for each of the two letters; Enter is expected to add none.
  EXPECT_TRUE(LogsAre({Debug("WriteScreenshot"), Debug("Capture Ani Frame: KeyClick"),
                       Debug("Capture Ani Frame: KeyClick"), Debug("WriteTextEntered"),
                       Debug("WriteScreenshot")}));
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  EXPECT_TRUE(TypesWithoutImagesAre(file, {TAG_SCREENSHOT, TAG_ANI_FRAME, TAG_ANI_FRAME,
                                           TAG_TEXT_ENTERED, TAG_SCREENSHOT, TAG_END}));
  EXPECT_TRUE(FrameKindsAre(file, {5, 5}));
  // From the caret's top-left corner at the first press to its
  // bottom-right corner at the last release, two advances later.
  const int width = 2 * ScreenPattern::CARET_ADVANCE + ScreenPattern::CARET_WIDTH;
  // One caret high, because the caret moves only to the right. The region thus starts at (50, 20)
  // and ends at the right edge of the caret after the second letter.
  const int height = ScreenPattern::CARET_HEIGHT;
  std::vector<const Tag*> texts = TagsOf(file, TAG_TEXT_ENTERED);
  EXPECT_EQ(texts.size(), 1u) << "TAG_TEXT_ENTERED records";
  if (texts.size() == 1) {
    EXPECT_TRUE(texts[0]->x == caretX && texts[0]->y == caretY && texts[0]->width == width &&
                texts[0]->height == height)
        << Format("text region (%ld, %ld) %ldx%ld, expected (%d, %d) %dx%d", long(texts[0]->x),
                  long(texts[0]->y), long(texts[0]->width), long(texts[0]->height), caretX, caretY,
                  width, height);
  }
  // Index 1 is the screenshot Enter asked for; index 0 is the automatic one.
  EXPECT_TRUE(ShowsThePicture(ImageNamedBy(file, TAG_SCREENSHOT, 1))) << "second screenshot";
}

}  // namespace
