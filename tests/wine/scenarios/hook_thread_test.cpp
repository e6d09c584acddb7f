// Input through the DLL's hook thread: hot keys with modifiers, and the
// keys of another application while a session records content that
// changes every frame. The other application is a window of the harness
// (BusyWindow) with the focus and a caret inside the capture rectangle.
//
// InputDelayMeasurement is no check: scripts/wine-input-delay runs it on a
// screen of the size it measures, with its parameters in the environment;
// without them it is skipped, and scripts/wine-tests leaves it out.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "busy_window.h"
#include "session_harness.h"

namespace {

using namespace vcs;

const jint CTRL = 0x80;
const jint SHIFT = 0x40;
const LogExpect KEY_CLICK = Debug("Capture Ani Frame: KeyClick");

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  size_t index = size_t(p * double(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

std::string Spread(const std::vector<double>& ms) {
  if (ms.empty()) {
    return "no samples";
  }
  return Format("median %.1f ms, p90 %.1f ms, p99 %.1f ms, max %.1f ms (%u keys)",
                Percentile(ms, 0.5), Percentile(ms, 0.9), Percentile(ms, 0.99),
                *std::max_element(ms.begin(), ms.end()), unsigned(ms.size()));
}

// What a stretch of typing into the busy window gave.
struct Typing {
  std::vector<double> delays;  // ms, send to arrival, presses and releases
  int keysSent = 0;
  int keysArrived = 0;
  size_t keyClickFrames = 0;
  double lastFrameLag = 0;   // ms from the last release to the start of the last key-click frame
  double lastFrameDone = 0;  // ... to the end of the last image written
  double writeMedian = 0;    // ms an image took to encode and write (Wine's 16 ms ticks)
  double writeMax = 0;
  long appFrames = 0;
  bool stopped = false;
  long long fileBytes = -1;
};

class HookThreadTest : public SessionTest {
protected:
  void TearDown() override {
    app.Close();
    EXPECT_TRUE(harness.BringPictureToFront())
        << "the picture did not get the foreground and the focus back";
  }

  // Ctrl+F12 for a screenshot and Ctrl+Shift+S to stop; every frame a PNG,
  // as the Java side's default and the costly case.
  static HostSettings Settings(int mode, int x, int y, int w, int h) {
    HostSettings s = BaseSettings(mode);
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = h;
    s.screenshotHotKey = {VK_F12, CTRL};
    s.stopHotKey = {'S', CTRL | SHIFT};
    s.compressDuringCapture = true;
    // A measurement of what step descriptions cost (scripts/wine-input-delay --describe).
    const char* describe = std::getenv("CAPTURE_MEASURE_DESCRIBE");
    s.describeTargets = describe && std::string(describe) == "1";
    return s;
  }

  // The session brings the window under the rectangle to the front; the
  // keys go to the busy window once that is done, past the first screenshot.
  void GiveTheKeysToTheWindow(double settle) {
    SetForegroundWindow(app.Window());
    Sleep(DWORD(settle * 1000));
    app.ClearKeys();
  }

  // Keys at 5 a second for `seconds` into a busy window of w x h at (0, 0);
  // with a session, it captures all of it in Smart mode. Reading
  // the file back checks it; a long measurement writes more than a 32-bit
  // process can read, so it only reports the file's size.
  Typing Type(int w, int h, BusyWindow::Content content, double seconds, bool withSession,
              const std::string& suffix, bool readBack) {
    Typing result;
    EXPECT_TRUE(app.Open(0, 0, w, h, content))
        << "setup: the busy window did not become the foreground window";
    SessionRun run(host, natives.createSession, Settings(MODE_SMART, 0, 0, w, h), FilePath(suffix),
                   u"slides");
    if (withSession && !StartSession(run)) {
      Finish(run);
      app.Close();
      return result;
    }
    GiveTheKeysToTheWindow(withSession ? 1.0 : 0.2);
    const long framesBefore = app.Frames();

    const char* keysText = std::getenv("CAPTURE_MEASURE_KEYS");
    const bool chords = keysText && std::string(keysText) == "chords";
    const double period = 0.2;
    const double hold = 0.05;
    std::vector<double> sentDown;
    std::vector<double> sentUp;
    // A key-click frame logs its kind when it begins and the time its image
    // took to encode and write when that is done.
    size_t clicks = 0;
    size_t writes = 0;
    double lastClickAt = 0;
    double lastWriteAt = 0;
    std::vector<double> writeMs;
    auto countClicks = [&] {
      size_t n = 0;
      size_t wrote = 0;
      writeMs.clear();
      for (const HostLogLine& line : host.LogLines()) {
        n += line.text == KEY_CLICK.text;
        if (line.text.rfind("Time to write: ", 0) == 0) {
          ++wrote;
          writeMs.push_back(std::atof(line.text.c_str() + 15));
        }
      }
      if (n != clicks) {
        clicks = n;
        lastClickAt = Seconds();
      }
      if (wrote != writes) {
        writes = wrote;
        lastWriteAt = Seconds();
      }
    };
    const double start = Seconds() + 0.05;
    const int count = int(seconds / period);
    for (int i = 0; i < count; ++i) {
      // Function keys are command chords: with descriptions on, each has a
      // lookup of its own (scripts/wine-input-delay --chords).
      const WORD vk = chords ? WORD(VK_F1 + i % 6) : WORD('A' + i % 26);
      SleepUntil(start + i * period);
      sentDown.push_back(Seconds());
      SendKeyEvent(vk, false);
      SleepUntil(start + i * period + hold);
      sentUp.push_back(Seconds());
      SendKeyEvent(vk, true);
      if (withSession) {
        countClicks();
      }
    }
    result.keysSent = count;
    // Every key at the window, and the session's frames done: no new
    // key-click frame for 3 s.
    WaitFor([&] { return app.Keys().size() >= size_t(2 * count); }, 600.0);
    if (withSession && count > 0) {
      WaitFor(
          [&] {
            countClicks();
            return Seconds() - lastClickAt > 3.0 && Seconds() - sentUp.back() > 3.0;
          },
          600.0);
    }
    result.appFrames = app.Frames() - framesBefore;
    // Keys arrive in the order sent; match the i-th press and release.
    size_t down = 0;
    size_t up = 0;
    for (const BusyWindow::Key& k : app.Keys()) {
      if (!k.up && down < sentDown.size()) {
        result.delays.push_back((k.at - sentDown[down++]) * 1000.0);
      }
      if (k.up && up < sentUp.size()) {
        result.delays.push_back((k.at - sentUp[up++]) * 1000.0);
      }
    }
    result.keysArrived = int(std::min(down, up));
    if (withSession) {
      result.keyClickFrames = clicks;
      result.lastFrameLag = clicks > 0 ? (lastClickAt - sentUp.back()) * 1000.0 : 0;
      result.lastFrameDone = clicks > 0 ? (lastWriteAt - sentUp.back()) * 1000.0 : 0;
      result.writeMedian = Percentile(writeMs, 0.5);
      result.writeMax = writeMs.empty() ? 0 : *std::max_element(writeMs.begin(), writeMs.end());
      Request(natives.stop);
      bool ended = run.Wait(60.0);
      Finish(run);
      result.stopped = ended && run.status == STATUS_STOPPED;
      result.fileBytes = FileSize(run.path);
      if (readBack) {
        EXPECT_TRUE(JniUsedCleanly());
        ReadBack(run);
      }
    }
    app.Close();
    return result;
  }

  // The busy content of the checks: most of the screen, at most 1024x768.
  static int CheckWidth() { return std::min(GetSystemMetrics(SM_CXSCREEN), 1024); }
  static int CheckHeight() { return std::min(GetSystemMetrics(SM_CYSCREEN), 768); }

  BusyWindow app;
};

// Manual mode with Ctrl+F12 for a screenshot and Ctrl+Shift+S to stop: the
// hook thread sees the modifiers as they are, matches only the exact chord,
// swallows its press, and lets every other key through.
TEST_F(HookThreadTest, ModifierHotKeysMatchOnlyTheirChord) {
  ASSERT_TRUE(
      app.Open(CAPTURE_X, CAPTURE_Y, CAPTURE_WIDTH, CAPTURE_HEIGHT, BusyWindow::Content::Still))
      << "setup: the window did not become the foreground window";
  SessionRun run(host, natives.createSession,
                 Settings(MODE_MANUAL, CAPTURE_X, CAPTURE_Y, CAPTURE_WIDTH, CAPTURE_HEIGHT),
                 FilePath(), u"slides");
  if (StartSession(run)) {
    WaitForEvents(1, 2.0);
    GiveTheKeysToTheWindow(0.2);
    SendChord({}, VK_F12);
    Sleep(300);
    EXPECT_EQ(host.EventCount(), 1u) << "plain F12 took a screenshot";
    SendChord({VK_CONTROL, VK_SHIFT}, VK_F12);
    Sleep(300);
    EXPECT_EQ(host.EventCount(), 1u) << "Ctrl+Shift+F12 took a screenshot";
    SendChord({VK_CONTROL}, VK_F12);
    EXPECT_TRUE(WaitForEvents(2, 3.0)) << "Ctrl+F12 took no screenshot within 3 s";
    Sleep(100);
    SendChord({VK_CONTROL, VK_SHIFT}, 'S');
    EXPECT_TRUE(run.Wait(5.0)) << "the session did not end within 5 s of Ctrl+Shift+S";
  }
  Finish(run);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  EXPECT_TRUE(EventsAre({STATE_CAPTURING, STATE_CAPTURING, STATE_IDLE}));
  std::vector<HostCaptureEvent> events = host.Events();
  EXPECT_TRUE(events.size() >= 2 && events[1].screenCount == 1)
      << "the screenshot event does not carry the count 1";
  // Only the hot keys' presses are swallowed: plain and Ctrl+Shift F12 reach
  // the window, Ctrl+F12 and the stop chord's S do not, S's release does.
  EXPECT_EQ(app.Presses(VK_F12), 2) << "F12 presses reaching the window (plain and Ctrl+Shift)";
  EXPECT_EQ(app.Presses('S'), 0) << "S presses reaching the window";
  EXPECT_TRUE(app.Reached('S', true))
      << "the release of the stop chord's S did not reach the window";
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  EXPECT_EQ(TagsOf(file, TAG_SCREENSHOT).size(), 1u) << "TAG_SCREENSHOT records";
}

// What CI can afford: three seconds of typing into random content over most
// of the screen, alone and under a session. The delays are printed, not held
// to a limit.
TEST_F(HookThreadTest, TypingOverBusyContentReachesTheApplication) {
  const int w = CheckWidth();
  const int h = CheckHeight();
  Typing alone = Type(w, h, BusyWindow::Content::Random, 3.0, false, "-alone", false);
  Typing captured = Type(w, h, BusyWindow::Content::Random, 3.0, true, "", true);
  EXPECT_TRUE(captured.keysSent > 0 && captured.keysArrived == captured.keysSent)
      << Format("%d of %d keys arrived", captured.keysArrived, captured.keysSent);
  EXPECT_TRUE(captured.keyClickFrames >= 1 && captured.keyClickFrames <= size_t(captured.keysSent))
      << Format("%u key-click frames for %d releases", unsigned(captured.keyClickFrames),
                captured.keysSent);
  EXPECT_TRUE(captured.stopped) << "the session did not stop with STOPPED";
  Info(Format("input delay, %dx%d random, no session: %s", w, h, Spread(alone.delays).c_str()));
  Info(Format("input delay, %dx%d random, capturing: %s", w, h, Spread(captured.delays).c_str()));
  Info(
      Format("%u key-click frames for %d releases, the last began %.0f ms and was written %.0f ms "
             "after the last "
             "release (an image takes %.0f ms); the window painted %ld frames",
             unsigned(captured.keyClickFrames), captured.keysSent, captured.lastFrameLag,
             captured.lastFrameDone, captured.writeMedian, captured.appFrames));
}

// Ten keys typed faster than a frame of random content can be encoded (all
// in one SendInput: a frame takes a few milliseconds now): the releases that
// find a newer one waiting take no frame of their own.
TEST_F(HookThreadTest, BurstOfKeysTakesFewerFramesThanReleases) {
  const int w = CheckWidth();
  const int h = CheckHeight();
  ASSERT_TRUE(app.Open(0, 0, w, h, BusyWindow::Content::Random))
      << "setup: the busy window did not become the foreground window";
  SessionRun run(host, natives.createSession, Settings(MODE_SMART, 0, 0, w, h), FilePath(),
                 u"slides");
  const int count = 10;
  size_t clicks = 0;
  if (StartSession(run)) {
    GiveTheKeysToTheWindow(1.0);
    std::vector<INPUT> burst(2 * count);
    for (int i = 0; i < 2 * count; ++i) {
      burst[i].type = INPUT_KEYBOARD;
      burst[i].ki.wVk = WORD('A' + i / 2);
      burst[i].ki.dwFlags = i % 2 ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(UINT(burst.size()), burst.data(), sizeof(INPUT));
    EXPECT_TRUE(WaitFor([&] { return app.Keys().size() >= size_t(2 * count); }, 10.0))
        << Format("%u of %d key events arrived", unsigned(app.Keys().size()), 2 * count);
    double changed = Seconds();
    WaitFor(
        [&] {
          size_t n = LogCount(KEY_CLICK);
          if (n != clicks) {
            clicks = n;
            changed = Seconds();
          }
          return Seconds() - changed > 2.0;
        },
        30.0);
    EXPECT_TRUE(clicks >= 1 && clicks < size_t(count))
        << Format("%u key-click frames for %d releases", unsigned(clicks), count);
  }
  Request(natives.stop);
  bool ended = run.Wait(10.0);
  Finish(run);
  EXPECT_TRUE(ended && StatusIs(run, STATUS_STOPPED))
      << "the session did not stop with STOPPED within 10 s";
  EXPECT_TRUE(JniUsedCleanly());
}

// Lines the session logs for each thing it records: a frame's kind as it
// begins, a screenshot, frame or text entry as it is written, and the time
// each image took.
size_t RecordingLines(JniHost& host) {
  static const char* const prefixes[] = {"Capture Ani Frame", "WriteScreenshot", "WriteAniFrame",
                                         "WriteTextEntered", "Time to write: "};
  size_t n = 0;
  for (const HostLogLine& line : host.LogLines()) {
    for (const char* prefix : prefixes) {
      n += line.text.rfind(prefix, 0) == 0;
    }
  }
  return n;
}

std::vector<double> WriteTimes(JniHost& host) {
  std::vector<double> ms;
  for (const HostLogLine& line : host.LogLines()) {
    if (line.text.rfind("Time to write: ", 0) == 0) {
      ms.push_back(std::atof(line.text.c_str() + 15));
    }
  }
  return ms;
}

size_t KeyClickFrames(const CaptureFile& file) {
  size_t n = 0;
  for (const Tag& tag : file.tags) {
    n += tag.type == TAG_ANI_FRAME && tag.kind == 5;
  }
  return n;
}

// 'B', 'A' 60 ms later and the stop key 50 ms after that, while B's frame
// of video-like content (the slowest to encode) is still being made: A's
// release finds only the stop key's waiting and keeps its frame, and then
// the session ends.
TEST_F(HookThreadTest, LastKeyBeforeTheStopHotKeyKeepsItsFrame) {
  const int w = CheckWidth();
  const int h = CheckHeight();
  ASSERT_TRUE(app.Open(0, 0, w, h, BusyWindow::Content::Video))
      << "setup: the busy window did not become the foreground window";
  HostSettings s = Settings(MODE_SMART, 0, 0, w, h);
  s.stopHotKey = {VK_F10, 0};
  SessionRun run(host, natives.createSession, s, FilePath(), u"slides");
  double sent = 0;
  if (StartSession(run)) {
    GiveTheKeysToTheWindow(1.0);
    sent = Seconds();
    SendKey('B');
    Sleep(60);
    SendKey('A');
    Sleep(50);
    SendKey(VK_F10);
    EXPECT_TRUE(run.Wait(30.0)) << "F10 did not stop the session within 30 s";
  }
  const double stopped = Seconds();
  Finish(run);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  EXPECT_EQ(KeyClickFrames(file), 2u) << "key-click frames of 'B' and 'A'";
  Info(
      Format("'B','A',F10: %u key-click frames; an image takes %.0f ms (median); the session "
             "ended %.0f ms after 'B'",
             unsigned(KeyClickFrames(file)), Percentile(WriteTimes(host), 0.5),
             (stopped - sent) * 1000.0));
}

// 'A' and the pause chord while the frame of a click's release is being
// made of random content; the click's screenshot falls due during
// the pause. From the PAUSED event to the resume the session records
// nothing and tells Java nothing; the owed screenshot comes after it.
TEST_F(HookThreadTest, PauseRecordsNothingUntilTheResume) {
  const int w = CheckWidth();
  const int h = CheckHeight();
  ASSERT_TRUE(app.Open(0, 0, w, h, BusyWindow::Content::Random))
      << "setup: the busy window did not become the foreground window";
  HostSettings s = Settings(MODE_SMART, 0, 0, w, h);
  s.pauseHotKey = {'P', CTRL};
  s.screenshotDelay = 500;
  SessionRun run(host, natives.createSession, s, FilePath(), u"slides");
  auto paused = [&] {
    for (const HostCaptureEvent& e : host.Events()) {
      if (e.state == STATE_PAUSED) return true;
    }
    return false;
  };
  if (StartSession(run)) {
    GiveTheKeysToTheWindow(1.0);
    SetCursorPos(w / 2, h / 2);
    SendMouseButton(MOUSEEVENTF_LEFTDOWN);
    Sleep(30);
    SendMouseButton(MOUSEEVENTF_LEFTUP);
    // The release's frame has begun: its screenshot is asked for once the
    // frame is done, before the pause is handled.
    EXPECT_TRUE(WaitFor([&] { return Logged(Debug("Capture Ani Frame: MouseDown")); }, 10.0))
        << "the release took no frame";
    SendKey('A');
    Sleep(40);
    const double chord = Seconds();
    SendChord({VK_CONTROL}, 'P');
    EXPECT_TRUE(WaitFor(paused, 20.0)) << "no PAUSED event within 20 s of Ctrl+P";
    const double pausedAt = Seconds();
    const size_t eventsAtPause = host.EventCount();
    const size_t linesAtPause = RecordingLines(host);
    // Typed while paused: no hook sees it. The click's screenshot was due
    // meanwhile.
    for (int i = 0; i < 5; ++i) {
      SendKey(WORD('K' + i));
      Sleep(100);
    }
    Sleep(1500);
    EXPECT_EQ(host.EventCount(), eventsAtPause) << "events while paused";
    EXPECT_EQ(RecordingLines(host), linesAtPause) << "recorded while paused";
    Request(natives.resume);
    EXPECT_TRUE(WaitForEvents(eventsAtPause + 2, 10.0))
        << "the screenshot owed since the pause did not come after the resume";
    Info(
        Format("Ctrl+P while frames are made: PAUSED %.0f ms after the chord; an image takes "
               "%.0f ms (median)",
               (pausedAt - chord) * 1000.0, Percentile(WriteTimes(host), 0.5)));
    Request(natives.stop);
  }
  Finish(run);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  std::vector<HostCaptureEvent> events = host.Events();
  size_t pauses = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].state != STATE_PAUSED) continue;
    ++pauses;
    ASSERT_LT(i + 2, events.size());
    EXPECT_EQ(events[i + 1].state, STATE_CAPTURING) << "the event after PAUSED is the resume";
    EXPECT_EQ(events[i + 1].screenCount, events[i].screenCount);
    EXPECT_EQ(events[i + 2].screenCount, events[i].screenCount + 1)
        << "the owed screenshot after the resume";
  }
  EXPECT_EQ(pauses, 1u) << "PAUSED events";
  EXPECT_TRUE(JniUsedCleanly());
  ReadBack(run);
}

// A click, then keys at 10 a second into random content: input is always
// waiting behind the frame being made. The screenshot the release asks for
// half a second later still comes within that delay and a few images'
// time, with the text typed meanwhile in front of it.
TEST_F(HookThreadTest, ScreenshotAfterAClickComesOnTimeWhileTyping) {
  const int w = CheckWidth();
  const int h = CheckHeight();
  ASSERT_TRUE(app.Open(0, 0, w, h, BusyWindow::Content::Random))
      << "setup: the busy window did not become the foreground window";
  HostSettings s = Settings(MODE_SMART, 0, 0, w, h);
  const int delay = 500;
  s.screenshotDelay = delay;
  SessionRun run(host, natives.createSession, s, FilePath(), u"slides");
  const double typing = 5.0;
  double after = -1;
  if (StartSession(run)) {
    GiveTheKeysToTheWindow(1.0);
    const jint before = host.EventCount() > 0 ? host.Events().back().screenCount : 0;
    double shotAt = 0;
    auto poll = [&] {
      if (shotAt == 0 && host.EventCount() > 0 && host.Events().back().screenCount > before) {
        shotAt = Seconds();
      }
    };
    SetCursorPos(w / 2, h / 2);
    SendMouseButton(MOUSEEVENTF_LEFTDOWN);
    Sleep(30);
    SendMouseButton(MOUSEEVENTF_LEFTUP);
    const double upAt = Seconds();
    const int keys = int(typing / 0.1);
    for (int i = 0; i < keys; ++i) {
      const WORD vk = WORD('A' + i % 26);
      SleepUntil(upAt + 0.02 + i * 0.1);
      SendKeyEvent(vk, false);
      SleepUntil(upAt + 0.05 + i * 0.1);
      SendKeyEvent(vk, true);
      poll();
      while (Seconds() < upAt + 0.1 + i * 0.1) {
        poll();
        Sleep(2);
      }
    }
    WaitFor(
        [&] {
          poll();
          return shotAt != 0;
        },
        30.0);
    if (shotAt != 0) after = (shotAt - upAt) * 1000.0;
    Request(natives.stop);
  }
  Finish(run);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  const std::vector<double> writes = WriteTimes(host);
  // The press's frame and the release's may be in hand when the timer is
  // armed, one more when it falls due, then the screenshot itself.
  const double limit = delay + 4 * Percentile(writes, 0.9) + 500;
  EXPECT_TRUE(after >= 0 && after < limit)
      << Format("mouse-up to its screenshot: %.0f ms, over %.0f ms", after, limit);
  EXPECT_LT(after, typing * 1000.0) << "the screenshot waited for the typing to end";
  std::vector<const Tag*> texts = TagsOf(file, TAG_TEXT_ENTERED);
  EXPECT_FALSE(texts.empty()) << "no text entry with the click's screenshot";
  Info(
      Format("mouse-up to its screenshot (delay %d ms) while typing 10 keys a second: %.0f ms; "
             "an image takes %.0f ms (median), %.0f ms (p90)",
             delay, after, Percentile(writes, 0.5), Percentile(writes, 0.9)));
}

// Parameters in the environment: CAPTURE_MEASURE_SECONDS (required),
// CAPTURE_MEASURE_CONTENT (random or video), CAPTURE_MEASURE_SESSION (0 for
// none). The busy window covers the whole screen.
class InputDelayMeasurement : public HookThreadTest {};

TEST_F(InputDelayMeasurement, TypingOverBusyContent) {
  const char* secondsText = std::getenv("CAPTURE_MEASURE_SECONDS");
  if (!secondsText || std::atof(secondsText) <= 0) {
    GTEST_SKIP()
        << "a measurement: CAPTURE_MEASURE_SECONDS is not set (scripts/wine-input-delay sets it)";
  }
  const double seconds = std::atof(secondsText);
  const char* contentText = std::getenv("CAPTURE_MEASURE_CONTENT");
  const char* sessionText = std::getenv("CAPTURE_MEASURE_SESSION");
  const bool video = contentText && std::string(contentText) == "video";
  const bool withSession = !(sessionText && std::string(sessionText) == "0");
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  Typing t = Type(w, h, video ? BusyWindow::Content::Video : BusyWindow::Content::Random, seconds,
                  withSession, "", false);
  Info(Format("%dx%d %s, %s: input delay %s", w, h, video ? "video" : "random",
              withSession ? "capturing" : "no session", Spread(t.delays).c_str()));
  Info(Format("%d of %d keys arrived; the window painted %ld frames (%.1f per second)",
              t.keysArrived, t.keysSent, t.appFrames, double(t.appFrames) / seconds));
  if (withSession) {
    Info(
        Format("%u key-click frames for %d releases (%.0f%%); the last began %.0f ms and was "
               "written %.0f ms after the last release; Time to write: median %.0f ms, max %.0f "
               "ms; stopped %s; file of %.1f MB",
               unsigned(t.keyClickFrames), t.keysSent,
               t.keysSent ? 100.0 * double(t.keyClickFrames) / t.keysSent : 0.0, t.lastFrameLag,
               t.lastFrameDone, t.writeMedian, t.writeMax, t.stopped ? "yes" : "no",
               double(t.fileBytes) / 1e6));
  }
}

// CAPTURE_MEASURE_CONTROL set: how long a pause, stop or cancel takes to be
// answered while a frame of random content over the whole screen is being
// made, from Java and from the hot keys; behind a click, the release's
// frame and screenshot are queued as well. scripts/wine-input-delay
// --control runs it with the variable in the environment.
TEST_F(InputDelayMeasurement, ControlRequestsWhileFramesAreMade) {
  if (!std::getenv("CAPTURE_MEASURE_CONTROL")) {
    GTEST_SKIP() << "a measurement: CAPTURE_MEASURE_CONTROL is not set";
  }
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    const char* name;
    const Control* java;  // or the hot key
    WORD key;
    int state;          // of the event that answers it
    bool behindAClick;  // a click's press frame in hand, its release queued
  };
  const Case cases[] = {
      {"Java pause", &natives.pause, 0, STATE_PAUSED, false},
      {"Ctrl+P pause", nullptr, 'P', STATE_PAUSED, false},
      {"Java stop", &natives.stop, 0, STATE_IDLE, false},
      {"F10 stop", nullptr, VK_F10, STATE_IDLE, false},
      {"Java cancel", &natives.cancel, 0, STATE_IDLE, false},
      {"F9 cancel", nullptr, VK_F9, STATE_IDLE, false},
      {"Java pause behind a click", &natives.pause, 0, STATE_PAUSED, true},
      {"Ctrl+P pause behind a click", nullptr, 'P', STATE_PAUSED, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(app.Open(0, 0, w, h, BusyWindow::Content::Random));
    HostSettings s = Settings(MODE_SMART, 0, 0, w, h);
    s.pauseHotKey = {'P', CTRL};
    s.stopHotKey = {VK_F10, 0};
    s.cancelHotKey = {VK_F9, 0};
    SessionRun run(host, natives.createSession, s, FilePath(Format("-control-%d", n++)), u"slides");
    if (StartSession(run)) {
      GiveTheKeysToTheWindow(1.5);
      // Keys at 5 a second; the request follows as soon as a key-click
      // frame begins after the last one.
      for (int i = 0; i < 7; ++i) {
        SendKey(WORD('A' + i));
        Sleep(200);
      }
      if (c.behindAClick) {
        const LogExpect over = Debug("Capture Ani Frame: MouseOver");
        SetCursorPos(w / 2, h / 2);
        SendMouseButton(MOUSEEVENTF_LEFTDOWN);
        SendMouseButton(MOUSEEVENTF_LEFTUP);
        WaitFor([&] { return LogCount(over) > 0; }, 10.0);
      } else {
        const size_t clicks = LogCount(KEY_CLICK);
        SendKey('H');
        WaitFor([&] { return LogCount(KEY_CLICK) > clicks; }, 10.0);
      }
      const size_t before = host.EventCount();
      const double sent = Seconds();
      if (c.java != nullptr) {
        Request(*c.java);
      } else if (c.key == 'P') {
        SendChord({VK_CONTROL}, 'P');
      } else {
        SendKey(c.key);
      }
      auto answered = [&] {
        std::vector<HostCaptureEvent> events = host.Events();
        for (size_t i = before; i < events.size(); ++i) {
          if (events[i].state == c.state) return true;
        }
        return false;
      };
      const bool ok = WaitFor(answered, 60.0);
      const double after = (Seconds() - sent) * 1000.0;
      Info(
          Format("%dx%d random, %s while a frame is made: answered %s %.0f ms after "
                 "the request; an image takes %.0f ms (median)",
                 w, h, c.name, ok ? "" : "NOT within", after, Percentile(WriteTimes(host), 0.5)));
      if (c.state == STATE_PAUSED) Request(natives.stop);
    }
    Finish(run, 60.0);
    app.Close();
  }
}

// Pause, resume and finally stop from Java, and pause from the hot key,
// while key-click frames of the whole busy screen are taken: the time from
// each request to its event (PAUSED, CAPTURING, IDLE); then sessions ended
// by the cancel hot key and by a cancel from Java in the same way. Each
// request follows a key whose frame has begun, so that it lands while that
// frame is grabbed or encoded.
TEST_F(InputDelayMeasurement, ControlRequestsWhileBusyFramesEncode) {
  const char* secondsText = std::getenv("CAPTURE_MEASURE_SECONDS");
  if (!secondsText || std::atof(secondsText) <= 0) {
    GTEST_SKIP()
        << "a measurement: CAPTURE_MEASURE_SECONDS is not set (scripts/wine-input-delay sets it)";
  }
  const int rounds = std::max(1, int(std::atof(secondsText)));
  const char* contentText = std::getenv("CAPTURE_MEASURE_CONTENT");
  const bool video = contentText && std::string(contentText) == "video";
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_TRUE(
      app.Open(0, 0, w, h, video ? BusyWindow::Content::Video : BusyWindow::Content::Random))
      << "setup: the busy window did not become the foreground window";
  HostSettings settings = Settings(MODE_SMART, 0, 0, w, h);
  settings.pauseHotKey = {'P', CTRL};
  settings.cancelHotKey = {VK_F9, 0};
  const std::function<void()> javaPause = [&] { Request(natives.pause); };
  const std::function<void()> javaCancel = [&] { Request(natives.cancel); };
  const std::function<void()> keyPause = [] { SendChord({VK_CONTROL}, 'P'); };
  const std::function<void()> keyCancel = [] { SendKey(VK_F9); };
  // Sends a key, waits for its frame to begin, then the request; the ms
  // until the next event, or -1 if none came within 10 s.
  auto timed = [&](const std::function<void()>& request, bool afterKey) {
    if (afterKey) {
      const size_t clicks = LogCount(KEY_CLICK);
      SendKey('A');
      WaitFor([&] { return LogCount(KEY_CLICK) > clicks; }, 10.0);
      Sleep(10);
    }
    const size_t events = host.EventCount();
    const double sent = Seconds();
    request();
    const bool came = WaitFor([&] { return host.EventCount() > events; }, 10.0);
    return came ? (Seconds() - sent) * 1000.0 : -1.0;
  };
  // Images the request made the capturer give up, rather than wait for.
  size_t givenUp = 0;
  auto countGivenUp = [&] {
    for (const HostLogLine& line : host.LogLines())
      givenUp += line.text.find("given up for a pending request") != std::string::npos;
  };
  std::vector<double> pauses, keyPauses, resumes;
  double stop = -1;
  bool stopped = false;
  {
    SessionRun run(host, natives.createSession, settings, FilePath(), u"slides");
    if (!StartSession(run)) {
      Finish(run);
      return;
    }
    GiveTheKeysToTheWindow(1.0);
    for (int i = 0; i < 2 * rounds; ++i) {
      const bool key = i % 2 == 1;
      (key ? keyPauses : pauses).push_back(timed(key ? keyPause : javaPause, true));
      Sleep(200);
      resumes.push_back(timed([&] { Request(natives.resume); }, false));
      GiveTheKeysToTheWindow(0.5);
    }
    stop = timed([&] { Request(natives.stop); }, true);
    stopped = run.Wait(60.0);
    Finish(run);
    stopped = stopped && run.status == STATUS_STOPPED;
    countGivenUp();
  }
  std::vector<double> cancels, keyCancels;
  int cancelled = 0;
  for (int i = 0; i < 2 * rounds; ++i) {
    const bool key = i % 2 == 1;
    SessionRun run(host, natives.createSession, settings, FilePath(Format("-cancel-%d", i)),
                   u"slides");
    if (!StartSession(run)) {
      Finish(run);
      return;
    }
    GiveTheKeysToTheWindow(1.0);
    (key ? keyCancels : cancels).push_back(timed(key ? keyCancel : javaCancel, true));
    const bool ended = run.Wait(60.0);
    Finish(run);
    cancelled += ended && run.status == STATUS_CANCELLED;
    countGivenUp();
    DeleteFileA(run.path.c_str());
  }
  auto spread = [](const std::vector<double>& ms) {
    if (ms.empty()) return std::string("none");
    return Format("median %.0f ms, p90 %.0f ms, max %.0f ms over %u", Percentile(ms, 0.5),
                  Percentile(ms, 0.9), *std::max_element(ms.begin(), ms.end()),
                  unsigned(ms.size()));
  };
  const char* content = video ? "video" : "random";
  Info(Format("%dx%d %s: Java pause -> PAUSED %s", w, h, content, spread(pauses).c_str()));
  Info(Format("%dx%d %s: Ctrl+P pause -> PAUSED %s", w, h, content, spread(keyPauses).c_str()));
  Info(Format("%dx%d %s: Java resume -> CAPTURING %s", w, h, content, spread(resumes).c_str()));
  Info(Format("%dx%d %s: Java cancel -> IDLE %s", w, h, content, spread(cancels).c_str()));
  Info(Format("%dx%d %s: F9 cancel -> IDLE %s", w, h, content, spread(keyCancels).c_str()));
  Info(Format(
      "%dx%d %s: Java stop -> IDLE %.0f ms; stopped %s; %d of %d cancelled; %u images "
      "given up",
      w, h, content, stop, stopped ? "yes" : "no", cancelled, 2 * rounds, unsigned(givenUp)));
}

}  // namespace

namespace {

// CAPTURE_MEASURE_SECONDS presses, 700 ms apart, on the busy window over
// the whole screen (scripts/wine-input-delay --presses [--describe]): what
// each press's description cost the session thread and how long after the
// press its lookup answered, from the library's own WriteTarget lines.
TEST_F(InputDelayMeasurement, PressesOverBusyContent) {
  const char* countText = std::getenv("CAPTURE_MEASURE_SECONDS");
  if (!countText || std::atoi(countText) <= 0) {
    GTEST_SKIP() << "a measurement: scripts/wine-input-delay --presses sets the count";
  }
  const int presses = std::atoi(countText);
  const char* contentText = std::getenv("CAPTURE_MEASURE_CONTENT");
  const bool video = contentText && std::string(contentText) == "video";
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_TRUE(
      app.Open(0, 0, w, h, video ? BusyWindow::Content::Video : BusyWindow::Content::Random));
  const HostSettings settings = Settings(MODE_SMART, 0, 0, w, h);
  SessionRun run(host, natives.createSession, settings, FilePath(), u"slides");
  if (StartSession(run)) {
    GiveTheKeysToTheWindow(1.0);
    for (int i = 0; i < presses; i++) {
      SetCursorPos(100 + (i * 137) % (w - 200), 100 + (i * 89) % (h - 200));
      SendMouseButton(MOUSEEVENTF_LEFTDOWN);
      Sleep(50);
      SendMouseButton(MOUSEEVENTF_LEFTUP);
      Sleep(650);
    }
    Sleep(500);
  }
  Request(natives.stop);
  Finish(run, 60.0);
  std::vector<double> costMs, answerMs;
  int answered = 0, none = 0, nothing = 0;
  double writeSum = 0;
  int writes = 0;
  for (const HostLogLine& line : host.LogLines()) {
    char answer[32] = "";
    long ms = 0, us = 0;
    if (std::sscanf(line.text.c_str(),
                    "WriteTarget press: %31[a-z ], %ld ms after the lookup began, %ld us", answer,
                    &ms, &us) == 3) {
      costMs.push_back(double(us) / 1000.0);
      answerMs.push_back(double(ms));
      answered += std::string(answer) == "answered";
      none += std::string(answer) == "no answer";
      nothing += std::string(answer) == "nothing there";
    }
    if (line.text.rfind("Time to write: ", 0) == 0) {
      writeSum += std::atof(line.text.c_str() + 15);
      ++writes;
    }
  }
  Info(Format("%dx%d %s, %d presses, descriptions %s: %d answered, %d no answer, %d nothing there",
              w, h, video ? "video" : "random", presses, settings.describeTargets ? "on" : "off",
              answered, none, nothing));
  auto spread = [](const std::vector<double>& v) {
    if (v.empty()) return std::string("no samples");
    return Format("median %.2f ms, p90 %.2f ms, max %.2f ms (%u presses)", Percentile(v, 0.5),
                  Percentile(v, 0.9), *std::max_element(v.begin(), v.end()), unsigned(v.size()));
  };
  Info("session thread per description: " + spread(costMs));
  Info("description written after the press: " + spread(answerMs));
  Info(Format("Time to write: mean %.1f ms over %d images", writes ? writeSum / writes : 0.0,
              writes));
}

}  // namespace
