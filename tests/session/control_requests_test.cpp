// The control path on whole sessions: requests whose post fails, from Java
// and from the hot keys; a queue filled while a listener holds the session
// thread; many requests held while a session starts; requests decided while
// a mouse frame or a screenshot is in hand; and natives called with any
// object or class as their receiver.
#include <algorithm>
#include <functional>

#include "session/VCaptureController.h"
#include "session/VSessionState.h"
#include "win32/VProcessHandles.h"
#include "capture_files.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAreArray;

const DWORD PAUSE_KEY = VK_F9;
const DWORD STOP_KEY = VK_F10;
const DWORD CANCEL_KEY = VK_F11;
const DWORD SCREENSHOT_KEY = VK_F7;
const DWORD FRAME_KEY = VK_F8;
const int SCREENSHOT_DELAY = 200;

// Frames as "F<kind>", screenshots "S", mouse records "D", "U" and "M".
std::string Sequence(const vcs::CaptureFile& file) {
  std::string out;
  for (const vcs::Tag& tag : file.tags) {
    switch (tag.type) {
      case vcs::TAG_ANI_FRAME: out += "F" + std::to_string(tag.kind) + " "; break;
      case vcs::TAG_SCREENSHOT: out += "S "; break;
      case vcs::TAG_MOUSE_DOWN: out += "D "; break;
      case vcs::TAG_MOUSE_UP: out += "U "; break;
      case vcs::TAG_MOUSE_MOVE: out += "M "; break;
      default: break;
    }
  }
  return out;
}

size_t Screenshots(const vcs::CaptureFile& file) {
  return TagsOf(file, vcs::TAG_SCREENSHOT).size();
}

// The requests a Java application makes, by the name of the control call.
using Control = bool (*)();

struct NamedControl {
  const char* name;
  Control call;
};

void PrintTo(const NamedControl& c, std::ostream* out) { *out << c.name; }

const NamedControl PAUSE = {"pauseCapture", PauseCapture};
const NamedControl RESUME = {"resumeCapture", ResumeCapture};
const NamedControl STOP = {"stopCapture", StopCapture};
const NamedControl CANCEL = {"cancelCapture", CancelCapture};

// Fills the session thread's queue to the system's limit; the number of
// messages it took.
int FillSessionQueue() {
  int posted = 0;
  while (PostMessageA(captureWindow.load(), WM_NULL, 0, 0)) posted++;
  return posted;
}

class ControlRequestsTest : public SessionTest {
protected:
  static constexpr DWORD kInputAt = kStart + 1000;

  // Smart mode, raw images, single keys for the control hot keys.
  static SettingsSpec Plan() {
    SettingsSpec plan = QuietSettings();
    plan.mode = 1;
    plan.compressDuringCapture = false;
    plan.screenshotDelay = SCREENSHOT_DELAY;
    plan.pauseHotKey = {static_cast<int>(PAUSE_KEY), 0};
    plan.stopHotKey = {static_cast<int>(STOP_KEY), 0};
    plan.cancelHotKey = {static_cast<int>(CANCEL_KEY), 0};
    return plan;
  }

  // `count` clicks 500 ms apart from t, each followed by its screenshot.
  static void Clicks(DWORD t, int count) {
    for (int i = 0; i < count; i++) vdesk::Click(t + 500 * i, vdesk::Button::Left, 300, 300, 50);
  }

  vcs::CaptureFile RunAndRead(const SettingsSpec& plan, int status) {
    const std::string path = FilePath();
    EXPECT_EQ(Run(plan, path), status);
    vcs::CaptureFile f = Read(path);
    EXPECT_TRUE(f.ok) << f.error;
    for (const vcs::Finding& error : vcs::Verify(f).errors) ADD_FAILURE() << error.text;
    return f;
  }

  size_t ErrorLines(const std::string& text) const {
    const std::vector<LogLine> lines = log.Lines();
    return std::count(lines.begin(), lines.end(), LogLine{Level::Error, text});
  }

  bool EverPaused() const {
    const std::vector<int> states = events.States();
    return std::find(states.begin(), states.end(), kPaused) != states.end();
  }
};

// ---- A request that cannot be delivered ----

class JavaPostFailsTest : public ControlRequestsTest,
                          public ::testing::WithParamInterface<NamedControl> {};

// The post of a pause, stop or cancel fails (a full queue, as Windows
// refuses it): the call says so, one line tells it, and the session records
// every click after it as if the call had not been made.
TEST_P(JavaPostFailsTest, TheSessionRecordsOn) {
  const NamedControl request = GetParam();
  vdesk::At(kInputAt - 200, [request] {
    vdesk::FailNext(vdesk::Fault::PostMessage);
    EXPECT_FALSE(request.call()) << request.name << " was not delivered";
  });
  Clicks(kInputAt, 3);
  vdesk::At(kInputAt + 2000, [] { EXPECT_TRUE(StopCapture()); });
  const vcs::CaptureFile f = RunAndRead(Plan(), kStopped);
  EXPECT_EQ(Screenshots(f), 4u) << Sequence(f);
  EXPECT_FALSE(EverPaused());
  EXPECT_EQ(
      ErrorLines(std::string(request.name) + " Unable to post the request to the capture session"),
      1u);
}

INSTANTIATE_TEST_SUITE_P(Requests, JavaPostFailsTest, ::testing::Values(PAUSE, STOP, CANCEL),
                         [](const auto& info) { return std::string(info.param.name); });

struct HotKeyCase {
  const char* name;
  DWORD key;
};

void PrintTo(const HotKeyCase& c, std::ostream* out) { *out << c.name; }

class HotKeyPostFailsTest : public ControlRequestsTest,
                            public ::testing::WithParamInterface<HotKeyCase> {};

// A hot key whose post fails is given up by the hook, which returns at
// once; the session thread tells it in one line and records on.
TEST_P(HotKeyPostFailsTest, TheSessionRecordsOn) {
  const HotKeyCase& c = GetParam();
  vdesk::At(kInputAt - 200, [] { vdesk::FailNext(vdesk::Fault::PostMessage); });
  vdesk::KeyPress(kInputAt - 200, c.key, 30);
  Clicks(kInputAt, 3);
  vdesk::At(kInputAt + 2000, [] { EXPECT_TRUE(StopCapture()); });
  const vcs::CaptureFile f = RunAndRead(Plan(), kStopped);
  // The key's release takes its key-click frame, which the first press
  // gives its screenshot; then every click is whole.
  const std::string clicks = "S F3 D F2 U S F3 D F2 U S F3 D F2 U S ";
  const std::string sequence = Sequence(f);
  EXPECT_EQ(sequence.substr(sequence.size() - std::min(sequence.size(), clicks.size())), clicks)
      << sequence;
  EXPECT_FALSE(EverPaused());
  EXPECT_EQ(ErrorLines(std::string("KeyboardHookProc Unable to post the ") + c.name +
                       " hot key to the capture session"),
            1u);
}

INSTANTIATE_TEST_SUITE_P(Keys, HotKeyPostFailsTest,
                         ::testing::Values(HotKeyCase{"pause", PAUSE_KEY},
                                           HotKeyCase{"stop", STOP_KEY},
                                           HotKeyCase{"cancel", CANCEL_KEY},
                                           HotKeyCase{"screenshot", SCREENSHOT_KEY},
                                           HotKeyCase{"animation frame", FRAME_KEY}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

// A listener holds the session thread while the queue fills to the limit:
// the pause then made is refused and said to be, and the session still
// records what follows once the listener returns.
TEST_F(ControlRequestsTest, AFullQueueStopsNothingSilently) {
  int filled = 0;
  bool refused = false;
  EventHook hook([&](int state, int screens) {
    if (state != kCapturing || screens != 1 || filled != 0) return;
    filled = FillSessionQueue();
    refused = !PauseCapture();
  });
  Clicks(kInputAt, 3);
  vdesk::At(kInputAt + 2000, [] { EXPECT_TRUE(StopCapture()); });
  const vcs::CaptureFile f = RunAndRead(Plan(), kStopped);
  EXPECT_GT(filled, 0);
  EXPECT_TRUE(refused) << "a pause into a full queue was reported as delivered";
  EXPECT_EQ(Screenshots(f), 4u) << Sequence(f);
  EXPECT_FALSE(EverPaused());
  EXPECT_EQ(ErrorLines("pauseCapture Unable to post the request to the capture session"), 1u);
}

class OneFailedPostTest : public ControlRequestsTest, public ::testing::WithParamInterface<int> {};

// Pause, resume, pause, resume from Java, one of whose posts fails: the
// refused one changes nothing, and the session records after the last
// request unless that was the resume.
TEST_P(OneFailedPostTest, AmongPausesAndResumes) {
  const int failing = GetParam();
  const NamedControl requests[] = {PAUSE, RESUME, PAUSE, RESUME};
  for (int i = 0; i < 4; i++) {
    const NamedControl request = requests[i];
    vdesk::At(kInputAt - 400 + 100 * i, [request, i, failing] {
      if (i == failing) vdesk::FailNext(vdesk::Fault::PostMessage);
      EXPECT_EQ(request.call(), i != failing) << request.name;
    });
  }
  Clicks(kInputAt, 2);
  vdesk::At(kInputAt + 2000, [] { EXPECT_TRUE(StopCapture()); });
  const vcs::CaptureFile f = RunAndRead(Plan(), kStopped);
  const bool resumed = failing != 3;
  EXPECT_EQ(Screenshots(f), resumed ? 3u : 1u) << Sequence(f);
  const std::vector<int> states = events.States();
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2], resumed ? kCapturing : kPaused);
  EXPECT_EQ(ErrorLines(std::string(requests[failing].name) +
                       " Unable to post the request to the capture session"),
            1u);
}

std::string FailingName(const ::testing::TestParamInfo<int>& info) {
  const char* const names[] = {"FirstPause", "FirstResume", "SecondPause", "SecondResume"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Requests, OneFailedPostTest, ::testing::Range(0, 4), FailingName);

// ---- Requests held while the session starts ----

struct HeldCase {
  const char* name;
  int pairs;       // pause and resume, each pair at once
  bool fullQueue;  // the session's queue is full when the session goes live
  NamedControl end;
  int status;
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class HeldRequestsTest : public ControlRequestsTest,
                         public ::testing::WithParamInterface<HeldCase> {};

// Requests made from the first event, before the session takes messages,
// are all taken and all handled in order, whatever their number and however
// full the queue: the stop or cancel at the end is never refused.
TEST_P(HeldRequestsTest, AreHandledInOrder) {
  const HeldCase& c = GetParam();
  bool made = false;
  EventHook hook([&](int state, int screens) {
    if (made || state != kCapturing || screens != 0) return;
    made = true;
    for (int i = 0; i < c.pairs; i++) {
      EXPECT_TRUE(PauseCapture());
      EXPECT_TRUE(ResumeCapture());
    }
    if (c.fullQueue) {
      EXPECT_GT(FillSessionQueue(), 0);
    }
    EXPECT_TRUE(c.end.call()) << c.end.name << " after " << c.pairs << " pairs";
  });
  const vcs::CaptureFile f = RunAndRead(QuietSettings(), c.status);
  std::vector<int> expected = {kCapturing};
  for (int i = 0; i < c.pairs; i++) {
    expected.push_back(kPaused);
    expected.push_back(kCapturing);
  }
  expected.push_back(kIdle);
  EXPECT_THAT(events.States(), ElementsAreArray(expected));
  EXPECT_EQ(Types(f), std::vector<int>{vcs::TAG_END});
}

INSTANTIATE_TEST_SUITE_P(
    Start, HeldRequestsTest,
    ::testing::Values(HeldCase{"EightPairsThenStop", 8, false, STOP, kStopped},
                      HeldCase{"FortyPairsThenStop", 40, false, STOP, kStopped},
                      HeldCase{"FortyPairsThenCancel", 40, false, CANCEL, kCancelled},
                      HeldCase{"StopIntoAFullQueue", 0, true, STOP, kStopped},
                      HeldCase{"PairsThenCancelIntoAFullQueue", 3, true, CANCEL, kCancelled}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A request decided while a picture is in hand ----

// What one screen copy costs: a request made meanwhile is decided while
// the copy is in hand.
const DWORD COPY_COST = 300;

struct DecisionCase {
  const char* name;
  NamedControl request;
  // When the request is made, after the press at kInputAt; 0 for no click,
  // with the request during the first screenshot (its copy from +500).
  DWORD after;
  const char* sequence;
  std::vector<int> states;
  int status;
};

void PrintTo(const DecisionCase& c, std::ostream* out) { *out << c.name; }

class DecisionTest : public ControlRequestsTest,
                     public ::testing::WithParamInterface<DecisionCase> {
protected:
  void SetUp() override {
    ControlRequestsTest::SetUp();
    vdesk::SetScreenCopyCost(COPY_COST);
  }
  void TearDown() override {
    vdesk::SetScreenCopyCost(0);
    ControlRequestsTest::TearDown();
  }
};

// The press frame is copied from kInputAt, the release frame from +300.
// A request decided during either gives that frame up, and with it the
// mouse record, the screenshot timer and the drag; nothing is told to Java
// after it. A pause is resumed at +2000, and the session stopped at +3000.
TEST_P(DecisionTest, NothingIsRecordedOrToldAfterIt) {
  const DecisionCase& c = GetParam();
  const DWORD at = c.after != 0 ? kInputAt + c.after : kStart + 600;
  if (c.after != 0) vdesk::Click(kInputAt, vdesk::Button::Left, 300, 300, 50);
  const NamedControl request = c.request;
  vdesk::At(at, [request] { EXPECT_TRUE(request.call()); });
  // Only a pause leaves the session to look at: no timer, and the button
  // as the last frame that was kept left it.
  const bool pressKept = c.after > COPY_COST;
  vdesk::At(at + 500, [pressKept] {
    if (VSessionState::captureState != kPaused) return;
    EXPECT_FALSE(vdesk::HasTimer(captureWindow.load(), TIMER_SCREENSHOT))
        << "a screenshot timer runs while paused";
    EXPECT_EQ(VSessionState::buttonDown, pressKept);
  });
  vdesk::At(kInputAt + 2000, [] { ResumeCapture(); });
  vdesk::At(kInputAt + 3000, [] { StopCapture(); });
  const vcs::CaptureFile f = RunAndRead(Plan(), c.status);
  EXPECT_EQ(Sequence(f), c.sequence);
  EXPECT_THAT(events.States(), ElementsAreArray(c.states));
}

const std::vector<int> PAUSED_AFTER_ONE = {kCapturing, kCapturing, kPaused, kCapturing, kIdle};
const std::vector<int> ENDED_AFTER_ONE = {kCapturing, kCapturing, kIdle};

INSTANTIATE_TEST_SUITE_P(
    Requests, DecisionTest,
    ::testing::Values(
        DecisionCase{"PauseDuringThePressFrame", PAUSE, 100, "S ", PAUSED_AFTER_ONE, kStopped},
        DecisionCase{"StopDuringThePressFrame", STOP, 100, "S ", ENDED_AFTER_ONE, kStopped},
        DecisionCase{"CancelDuringThePressFrame", CANCEL, 100, "S ", ENDED_AFTER_ONE, kCancelled},
        DecisionCase{"PauseDuringTheReleaseFrame", PAUSE, 400, "S F3 D ", PAUSED_AFTER_ONE,
                     kStopped},
        DecisionCase{"StopDuringTheReleaseFrame", STOP, 400, "S F3 D ", ENDED_AFTER_ONE, kStopped},
        DecisionCase{"CancelDuringTheReleaseFrame", CANCEL, 400, "S F3 D ", ENDED_AFTER_ONE,
                     kCancelled},
        // The screenshot owed comes half a second after the resume.
        DecisionCase{"PauseDuringAScreenshot",
                     PAUSE,
                     0,
                     "S ",
                     {kCapturing, kPaused, kCapturing, kCapturing, kIdle},
                     kStopped}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The natives' receiver ----

struct ReceiverCase {
  const char* name;
  // The object or class the JVM passes: the natives declared static get
  // their class, instance natives an instance; the library uses neither.
  std::function<jobject()> make;
};

void PrintTo(const ReceiverCase& c, std::ostream* out) { *out << c.name; }

class ReceiverTest : public ControlRequestsTest,
                     public ::testing::WithParamInterface<ReceiverCase> {};

TEST_P(ReceiverTest, IsNeverUsed) {
  GlobalRef receiver(GetParam().make());
  jobject self = receiver.get();
  auto control = [self](auto native) {
    return CallNative([&] { return native(Env(), self) == JNI_TRUE; });
  };
  vdesk::At(kStart + 100, [&] {
    EXPECT_TRUE(control(Java_com_velmor_tarnel_capture_VCaptureSession_pauseCapture));
  });
  vdesk::At(kStart + 200, [&] {
    EXPECT_TRUE(control(Java_com_velmor_tarnel_capture_VCaptureSession_resumeCapture));
  });
  vdesk::At(kStart + 300, [&] {
    EXPECT_TRUE(control(Java_com_velmor_tarnel_capture_VCaptureSession_stopCapture));
  });
  jobject settings = NewTestSettings(QuietSettings());
  jstring path = NewJavaString(FilePath());
  jobject status = CallNative([&] {
    return Java_com_velmor_tarnel_capture_VCaptureSession_createSession(
        Env(), self, path, NewJavaString(std::string("slides")), settings);
  });
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(CallInt(status, "ordinal", "()I"), kStopped);
  EXPECT_THAT(events.States(), ElementsAreArray({kCapturing, kPaused, kCapturing, kIdle}));
  EXPECT_FALSE(control(Java_com_velmor_tarnel_capture_VCaptureSession_cancelCapture));
}

INSTANTIATE_TEST_SUITE_P(
    Natives, ReceiverTest,
    ::testing::Values(
        ReceiverCase{"None", [] { return jobject(nullptr); }},
        ReceiverCase{
            "TheirClass",
            [] { return jobject(FindClass("com/velmor/tarnel/capture/VCaptureSession")); }},
        ReceiverCase{"AnInstance",
                     [] {
                       return Env()->AllocObject(
                           FindClass("com/velmor/tarnel/capture/VCaptureSession"));
                     }},
        ReceiverCase{"AnotherClassesInstance",
                     [] { return jobject(NewJavaString(std::string("not a session"))); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace capture::test
