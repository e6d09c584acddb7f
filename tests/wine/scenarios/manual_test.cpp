// Manual-mode sessions: steered from Java or by hot keys, and a start that
// fails.
#include "session_harness.h"

namespace {

using namespace vcs;

// Stopped from Java after half a second: the whole frame of a session with
// nothing recorded.
TEST_F(SessionTest, ManualStopFromJavaRecordsNothing) {
  SessionRun run(host, natives.createSession, BaseSettings(MODE_MANUAL), FilePath(), u"slides");
  HWND window = StartSession(run);
  if (window) {
    EXPECT_TRUE(BorderWindowFramesTheRectangle(window, run));
    EXPECT_TRUE(FileNotShared(run));
    SleepUntil(run.started + 0.5);
  }
  Request(natives.stop);
  Finish(run);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  EXPECT_TRUE(WindowGone(window));
  EXPECT_TRUE(EventsAre({STATE_CAPTURING, STATE_IDLE}));
  EXPECT_TRUE(LogsAre(
      {Debug("Loading Capture Settings"), Debug("Capture Settings: Screenshot Hot Key 0x7b"),
       Debug("Tray Icon Visible: false"), Debug("Capture Mode: Manual"), Debug(FoundRootLine()),
       Debug("Set Up Keyboard Hook")},
      {Debug("Set Up Mouse Hook")}));
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  EXPECT_EQ(file.fileSize, 28u) << "nothing recorded: the header and TAG_END only";
}

// Pause and resume from Java: the events, the reloaded settings, and the
// capture clock standing still while paused.
TEST_F(SessionTest, PauseAndResumeFromJavaStopTheCaptureClock) {
  SessionRun run(host, natives.createSession, BaseSettings(MODE_MANUAL), FilePath(), u"slides");
  if (StartSession(run)) {
    WaitForEvents(1, 2.0);
    Request(natives.pause);
    bool paused = WaitForEvents(2, 2.0);
    Sleep(300);
    Request(natives.resume);
    bool resumed = WaitForEvents(3, 2.0);
    EXPECT_TRUE(paused && resumed) << "no paused or no resumed event within 2 s";
  }
  Request(natives.stop);
  Finish(run);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  EXPECT_TRUE(EventsAre({STATE_CAPTURING, STATE_PAUSED, STATE_CAPTURING, STATE_IDLE}));
  std::vector<HostCaptureEvent> events = host.Events();
  if (events.size() >= 3) {
    const HostCaptureEvent& r = events[2];
    EXPECT_GE(r.elapsedTime - r.captureTime, 250)
        << Format("after a pause of 300 ms: capture time %ld ms, elapsed time %ld ms",
                  long(r.captureTime), long(r.elapsedTime));
  }
  EXPECT_TRUE(LogsAre({Debug("Loading Capture Settings"), Debug("Capture Mode: Manual"),
                       Debug("Set Up Keyboard Hook"), Debug("Loading Capture Settings"),
                       Debug("Capture Mode: Manual"), Debug("Set Up Keyboard Hook")}));
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  EXPECT_TRUE(TypesAre(file, {TAG_END}));
}

// Hot keys through the low-level keyboard hook: the screenshot key takes a
// screenshot and records the pointer, the stop key ends the session without
// any call from Java.
TEST_F(SessionTest, HotKeysTakeAScreenshotAndStop) {
  SessionRun run(host, natives.createSession, BaseSettings(MODE_MANUAL), FilePath(), u"slides");
  if (StartSession(run)) {
    WaitForEvents(1, 2.0);
    SetCursorPos(CAPTURE_X + 10, CAPTURE_Y + 20);
    SendKey(VK_SCREENSHOT_KEY);
    EXPECT_TRUE(WaitForEvents(2, 3.0)) << "no capture event within 3 s of the screenshot hot key";
    SendKey(VK_STOP_KEY);
    EXPECT_TRUE(run.Wait(3.0)) << "the session did not end within 3 s of the stop hot key";
  }
  Finish(run);
  EXPECT_TRUE(StoppedAfterOneScreenshot(run));
  EXPECT_TRUE(
      LogsAre({Debug("Capture Mode: Manual"), Debug("Set Up Keyboard Hook"),
               Debug("Write RGB Image"), Debug("WriteScreenshot"), Debug("Write MouseMove")}));
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  EXPECT_TRUE(TypesAre(file, {TAG_RGB_IMAGE, TAG_SCREENSHOT, TAG_CURSOR, TAG_MOUSE_MOVE, TAG_END}));
  EXPECT_TRUE(ShowsThePicture(ImageNamedBy(file, TAG_SCREENSHOT, 0)));
  EXPECT_TRUE(CursorsDrawable(file));
  std::vector<const Tag*> moves = TagsOf(file, TAG_MOUSE_MOVE);
  ASSERT_EQ(moves.size(), 1u) << "TAG_MOUSE_MOVE records";
  EXPECT_EQ(moves[0]->x, 10) << "pointer recorded";
  EXPECT_EQ(moves[0]->y, 20) << "pointer recorded";
}

// A capture file that cannot be created: the failed status, the error
// line, and nothing else happening.
TEST_F(SessionTest, FileThatCannotBeCreatedFailsTheStart) {
  SessionRun run(host, natives.createSession, BaseSettings(MODE_MANUAL),
                 harness.outDir + "\\no-such-folder\\capture.vcs", u"slides");
  host.ClearRecords();
  run.Start();
  Finish(run, 5.0);
  EXPECT_TRUE(StatusIs(run, STATUS_FAILED));
  EXPECT_EQ(FindWindowA("ScreenshotWndClass", "Screenshot"), nullptr)
      << "a border window exists after a failed start";
  EXPECT_TRUE(EventsAre({}));
  EXPECT_TRUE(LogsAre({Debug("Loading Capture Settings"),
                       Error("VCaptureWindow::CreateCaptureFile Unable to create capture file"),
                       {"ERROR", "VCaptureWindow::CreateCaptureFile ", true}}));
  EXPECT_TRUE(JniUsedCleanly());
}

}  // namespace
