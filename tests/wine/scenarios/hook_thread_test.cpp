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
      const WORD vk = WORD('A' + i % 26);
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

// Pause, resume and finally stop from Java while key-click frames of the
// whole busy screen are taken: the time from each request to its event
// (PAUSED, CAPTURING, IDLE). Each request follows a key whose frame has
// begun, so that it lands while that frame is grabbed or encoded.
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
  SessionRun run(host, natives.createSession, Settings(MODE_SMART, 0, 0, w, h), FilePath(),
                 u"slides");
  if (!StartSession(run)) {
    Finish(run);
    return;
  }
  GiveTheKeysToTheWindow(1.0);
  // Sends a key, waits for its frame to begin, then the request; the ms
  // until the next event, or -1 if none came within 10 s.
  auto timed = [&](const Control& c, bool afterKey) {
    if (afterKey) {
      const size_t clicks = LogCount(KEY_CLICK);
      SendKey('A');
      WaitFor([&] { return LogCount(KEY_CLICK) > clicks; }, 10.0);
      Sleep(10);
    }
    const size_t events = host.EventCount();
    const double sent = Seconds();
    Request(c);
    const bool came = WaitFor([&] { return host.EventCount() > events; }, 10.0);
    return came ? (Seconds() - sent) * 1000.0 : -1.0;
  };
  std::vector<double> pauses, resumes;
  for (int i = 0; i < rounds; ++i) {
    pauses.push_back(timed(natives.pause, true));
    Sleep(200);
    resumes.push_back(timed(natives.resume, false));
    GiveTheKeysToTheWindow(0.5);
  }
  const double stop = timed(natives.stop, true);
  const bool ended = run.Wait(60.0);
  Finish(run);
  auto list = [](const std::vector<double>& ms) {
    std::string text;
    for (double v : ms) text += Format("%s%.0f", text.empty() ? "" : " ", v);
    return text;
  };
  // Images the request made the capturer give up, rather than wait for.
  size_t givenUp = 0;
  for (const HostLogLine& line : host.LogLines())
    givenUp += line.text.find("given up for a pending request") != std::string::npos;
  Info(
      Format("%dx%d %s: pause -> PAUSED %s ms (median %.0f); resume -> CAPTURING median %.0f ms; "
             "stop -> IDLE %.0f ms; stopped %s; %u images given up",
             w, h, video ? "video" : "random", list(pauses).c_str(), Percentile(pauses, 0.5),
             Percentile(resumes, 0.5), stop, ended && run.status == STATUS_STOPPED ? "yes" : "no",
             unsigned(givenUp)));
}

}  // namespace
