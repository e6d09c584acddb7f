// One session at a time: createSession called while another session runs,
// from another Java thread or from inside an event on the session thread,
// at once from two threads, and from the last event of a session that is
// still closing its file; what each call returns and logs, and that the
// running session and its file are as if the call had not been made.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge/VCaptureSettings.h"
#include "session/VCaptureWindow.h"
#include "session/VSessionMessages.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;

const char* const ANOTHER_RUNNING = "createSession Another capture session is running";
const char* const FROM_INSIDE = "createSession Called from inside the running capture session";

const int kOneShot[] = {vcs::TAG_PNG_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_CURSOR,
                        vcs::TAG_MOUSE_MOVE, vcs::TAG_END};

// The arguments of one createSession, usable from any thread.
struct SessionArgs {
  GlobalRef settings;
  GlobalRef path;
  GlobalRef kind;
};

SessionArgs NewArgs(const SettingsSpec& plan, const std::string& path) {
  LocalFrame frame;
  SessionArgs args;
  args.settings = GlobalRef(NewTestSettings(plan));
  args.path = GlobalRef(NewJavaString(path));
  args.kind = GlobalRef(NewJavaString(std::string("slides")));
  return args;
}

// createSession as the JVM runs a native method on the calling thread,
// whichever it is; the status ordinal, or -1 for none.
int CreateSession(JNIEnv* env, const SessionArgs& args) {
  if (env->PushLocalFrame(kNativeFrameCapacity) != JNI_OK) return -1;
  jobject status = Java_com_velmor_tarnel_capture_VCaptureSession_createSession(
      env, nullptr, static_cast<jstring>(args.path.get()), static_cast<jstring>(args.kind.get()),
      args.settings.get());
  int ordinal = -1;
  if (status != nullptr) {
    jclass enumClass = env->FindClass("java/lang/Enum");
    jmethodID ordinalMethod = enumClass ? env->GetMethodID(enumClass, "ordinal", "()I") : nullptr;
    if (ordinalMethod != nullptr) ordinal = env->CallIntMethod(status, ordinalMethod);
  }
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    ADD_FAILURE() << "Java exception after createSession";
  }
  env->PopLocalFrame(nullptr);
  return ordinal;
}

// A Java thread of its own (attached for its whole life) running `body`.
class JavaThread {
public:
  explicit JavaThread(std::function<void(JNIEnv*)> body)
      : thread([body] {
          JNIEnv* env = nullptr;
          if (Vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
            ADD_FAILURE() << "cannot attach a thread";
            return;
          }
          body(env);
          Vm()->DetachCurrentThread();
        }) {}
  ~JavaThread() { Join(); }
  void Join() {
    if (thread.joinable()) thread.join();
  }

private:
  std::thread thread;
};

// createSession on another Java thread, waited for: it must come back on
// its own while the session thread stands still.
int CreateSessionOnAnotherThread(const SessionArgs& args) {
  int status = -1;
  JavaThread other([&](JNIEnv* env) { status = CreateSession(env, args); });
  other.Join();
  return status;
}

// Something for the file: a screenshot, as the hot key asks for it.
void ScreenshotAt(DWORD t) {
  vdesk::At(t, [] { PostMessageA(captureWindow, WM_CAPTURE_SCREENSHOT, 0, 0); });
}

class OverlapTest : public SessionTest {
protected:
  // Bounds of the second call: its header would show if it wrote one.
  static SettingsSpec SecondSettings() {
    SettingsSpec plan = QuietSettings();
    plan.bounds = {300, 200, 320, 240};
    return plan;
  }

  // The recording of the first session: one hot-key screenshot (with the
  // pointer position Manual mode adds) between its header and its end tag,
  // with the first session's rectangle.
  void ExpectFirstRecording(const std::string& path) {
    vcs::CaptureFile f = Read(path);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.header.x, QuietSettings().bounds.x);
    EXPECT_EQ(f.header.width, QuietSettings().bounds.width);
    EXPECT_THAT(Types(f), ElementsAreArray(kOneShot));
  }
};

// ---- A call while a session runs ----

struct OverlapCase {
  const char* name;
  enum When {
    WhileCapturing,    // from another thread
    WhilePaused,       // from another thread
    InCapturingEvent,  // from a listener, on the session thread
    InLastEvent,       // from a listener of the final IDLE, on the session thread
  } when;
  bool samePath;  // the second call names the running session's file
  const char* line;
  std::vector<int> states;  // of the first session
};

void PrintTo(const OverlapCase& c, std::ostream* out) { *out << c.name; }

class OverlappingStartTest : public OverlapTest,
                             public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlappingStartTest, FailsAtOnceAndLeavesTheRunningSessionAlone) {
  const OverlapCase& c = GetParam();
  const std::string first = FilePath("first.vcs");
  const std::string second = c.samePath ? first : FilePath("second.vcs");
  SessionArgs args = NewArgs(SecondSettings(), second);

  int secondStatus = -1;
  int settingsCallsDuringIt = -1;
  long firstSizeBefore = -1, firstSizeAfter = -1;
  bool logged = false;
  // Runs on the session thread: the first session stands still meanwhile.
  auto secondCall = [&](JNIEnv* env) {
    const int calls = JavaCalls::Total();
    firstSizeBefore = static_cast<long>(Read(first).fileSize);
    secondStatus = env != nullptr ? CreateSession(env, args) : CreateSessionOnAnotherThread(args);
    settingsCallsDuringIt = JavaCalls::Total() - calls;
    firstSizeAfter = static_cast<long>(Read(first).fileSize);
    for (const LogLine& line : log.Lines())
      logged = logged || line == LogLine{Level::Error, c.line};
  };

  ScreenshotAt(kStart + 20);
  bool hooked = false;
  EventHook hook([&](int state, int) {
    if (hooked) return;
    if ((c.when == OverlapCase::InCapturingEvent && state == kCapturing) ||
        (c.when == OverlapCase::InLastEvent && state == kIdle)) {
      hooked = true;
      secondCall(Env());
    }
  });
  if (c.when == OverlapCase::WhileCapturing) vdesk::At(kStart + 100, [&] { secondCall(nullptr); });
  if (c.when == OverlapCase::WhilePaused) {
    vdesk::At(kStart + 50, [] { PauseCapture(); });
    vdesk::At(kStart + 100, [&] { secondCall(nullptr); });
    vdesk::At(kStart + 150, [] { ResumeCapture(); });
  }
  vdesk::At(kStart + 200, [] { StopCapture(); });

  EXPECT_EQ(Run(QuietSettings(), first), kStopped);
  EXPECT_EQ(secondStatus, kFailed);
  EXPECT_TRUE(logged) << "the refusal is logged before the call returns";
  EXPECT_THAT(log.Lines(), HasError(c.line));
  EXPECT_EQ(settingsCallsDuringIt, 0) << "the second call read nothing of its settings";
  EXPECT_EQ(firstSizeAfter, firstSizeBefore) << "the running session's file was not touched";
  if (!c.samePath) {
    EXPECT_FALSE(FileExists(second));
  }
  ExpectFirstRecording(first);
  EXPECT_THAT(events.States(), ElementsAreArray(c.states));
  EXPECT_EQ(LiveWindows().size(), 0u);
  EXPECT_EQ(vdesk::LiveHookCount(WH_KEYBOARD_LL), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Timings, OverlappingStartTest,
    ::testing::Values(OverlapCase{"WhileCapturing",
                                  OverlapCase::WhileCapturing,
                                  false,
                                  ANOTHER_RUNNING,
                                  {kCapturing, kCapturing, kIdle}},
                      OverlapCase{"WhileCapturingIntoTheSameFile",
                                  OverlapCase::WhileCapturing,
                                  true,
                                  ANOTHER_RUNNING,
                                  {kCapturing, kCapturing, kIdle}},
                      OverlapCase{"WhilePaused",
                                  OverlapCase::WhilePaused,
                                  false,
                                  ANOTHER_RUNNING,
                                  {kCapturing, kCapturing, kPaused, kCapturing, kIdle}},
                      OverlapCase{"InAnEventOnTheSessionThread",
                                  OverlapCase::InCapturingEvent,
                                  false,
                                  FROM_INSIDE,
                                  {kCapturing, kCapturing, kIdle}},
                      // Waiting for the close here would wait for itself.
                      OverlapCase{"InTheLastEventOnTheSessionThread",
                                  OverlapCase::InLastEvent,
                                  true,
                                  FROM_INSIDE,
                                  {kCapturing, kCapturing, kIdle}}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return info.param.name; });

// Two threads call at the same moment: one session runs, the other call
// fails; the one that runs holds its first event until the other has
// returned, so the outcome does not depend on how fast it is.
TEST_F(OverlapTest, TwoStartsAtOnceRunOneSession) {
  const std::string paths[2] = {FilePath("a.vcs"), FilePath("b.vcs")};
  SessionArgs args[2] = {NewArgs(QuietSettings(), paths[0]), NewArgs(QuietSettings(), paths[1])};
  std::mutex mutex;
  std::condition_variable changed;
  int ready = 0, returned = 0;
  int status[2] = {-1, -1};

  EventHook hook([&](int state, int) {
    if (state != kCapturing) return;
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return returned == 1; });
  });
  vdesk::At(kStart + 100, [] { StopCapture(); });
  {
    auto body = [&](int i) {
      return [&, i](JNIEnv* env) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          ++ready;
          changed.notify_all();
          changed.wait(lock, [&] { return ready == 2; });
        }
        status[i] = CreateSession(env, args[i]);
        std::lock_guard<std::mutex> lock(mutex);
        ++returned;
        changed.notify_all();
      };
    };
    JavaThread a(body(0)), b(body(1));
  }
  const int ran = status[0] == kStopped ? 0 : 1;
  EXPECT_EQ(status[ran], kStopped);
  EXPECT_EQ(status[1 - ran], kFailed);
  EXPECT_THAT(log.Lines(), HasError(ANOTHER_RUNNING));
  EXPECT_FALSE(FileExists(paths[1 - ran]));
  vcs::CaptureFile f = Read(paths[ran]);
  EXPECT_TRUE(f.ok) << f.error;
  EXPECT_THAT(events.States(), ElementsAre(kCapturing, kIdle));
  EXPECT_EQ(vdesk::CreatedWindows().size(), 1u);
}

// ---- The next session from the last event ----

class NextSessionTest : public OverlapTest, public ::testing::WithParamInterface<bool> {};

// An application starts its next recording from the final IDLE event, on
// another thread. That call waits until the first session has closed its
// file and released everything, then runs a whole session of its own. The
// window class registered by the first thread serves the second.
TEST_P(NextSessionTest, FromTheLastEventWaitsForTheClose) {
  const bool samePath = GetParam();
  const std::string first = FilePath("first.vcs");
  const std::string second = samePath ? first : FilePath("second.vcs");
  SessionArgs args = NewArgs(SecondSettings(), second);

  bool firstWasClosed = false;
  size_t windowsAtSecondStart = 0;
  int hooksAtSecondStart = -1;
  bool secondStarted = false;
  int secondStatus = -1;
  const std::thread::id firstThread = std::this_thread::get_id();
  std::unique_ptr<JavaThread> next;
  std::mutex callingMutex;
  std::condition_variable callingNow;
  bool calling = false;
  EventHook hook([&](int state, int) {
    if (std::this_thread::get_id() == firstThread) {
      if (state != kIdle || next) return;
      // Registering again would fail from here on.
      vdesk::FailAlways(vdesk::Fault::RegisterClass);
      next.reset(new JavaThread([&](JNIEnv* env) {
        {
          std::lock_guard<std::mutex> lock(callingMutex);
          calling = true;
        }
        callingNow.notify_all();
        secondStatus = CreateSession(env, args);
      }));
      // Held until the other thread makes its call, so that the call comes
      // while this session is still closing.
      std::unique_lock<std::mutex> lock(callingMutex);
      callingNow.wait(lock, [&] { return calling; });
      return;
    }
    if (state != kCapturing || secondStarted) return;
    // The second session's first event: the first one is gone.
    secondStarted = true;
    firstWasClosed = samePath || Read(first).ok;
    windowsAtSecondStart = LiveWindows().size();
    hooksAtSecondStart = vdesk::LiveHookCount(WH_KEYBOARD_LL);
  });
  ScreenshotAt(kStart + 20);
  vdesk::At(kStart + 100, [] { StopCapture(); });
  ScreenshotAt(kStart + 300);
  vdesk::At(kStart + 400, [] { StopCapture(); });

  EXPECT_EQ(Run(QuietSettings(), first), kStopped);
  if (!samePath) {
    ExpectFirstRecording(first);
  }
  ASSERT_TRUE(next);
  next->Join();
  EXPECT_EQ(secondStatus, kStopped);
  EXPECT_TRUE(secondStarted);
  EXPECT_TRUE(firstWasClosed) << "the first file was complete when the second session began";
  EXPECT_EQ(windowsAtSecondStart, 1u) << "only the second session's window";
  EXPECT_EQ(hooksAtSecondStart, 1) << "only the second session's hook";
  EXPECT_EQ(vdesk::FailedCount(vdesk::Fault::RegisterClass), 0);
  EXPECT_EQ(vdesk::LiveHookCount(WH_KEYBOARD_LL), 0);
  EXPECT_EQ(LiveWindows().size(), 0u);

  // Whole, with nothing of the first session in it (the same file is
  // written afresh).
  vcs::CaptureFile f = Read(second);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.header.x, SecondSettings().bounds.x);
  EXPECT_THAT(Types(f), ElementsAreArray(kOneShot));
  EXPECT_THAT(events.States(),
              ElementsAre(kCapturing, kCapturing, kIdle, kCapturing, kCapturing, kIdle));
  EXPECT_THAT(log.Lines(), Not(HasError(ANOTHER_RUNNING)));
}

INSTANTIATE_TEST_SUITE_P(Files, NextSessionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "SameFile" : "AnotherFile");
                         });

// ---- From Java ----

// VCaptureSession.start with the arguments of one session.
jobject StartFromJava(const SessionArgs& args) {
  return capture::test::StartFromJava(args.path.get(), args.kind.get(), args.settings.get());
}

// Started from Java while another started from Java runs: the second
// future completes at once with FAILED and the refusal as its error line;
// the first with STOPPED once its file is complete, and without the
// refusal, which was logged on another thread while it ran. Neither thread
// is the caller's.
TEST_F(OverlapTest, StartFromJavaTellsWhenTheRecordingIsCompleteAndWhyItFailed) {
  BindSessionNatives();
  const std::string first = FilePath("first.vcs");
  const std::string second = FilePath("second.vcs");
  SessionArgs firstArgs = NewArgs(QuietSettings(), first);
  SessionArgs secondArgs = NewArgs(SecondSettings(), second);
  LocalFrame frame(64);

  StartResult secondResult;
  bool secondDoneInTime = false;
  bool firstDoneTooEarly = true;
  GlobalRef firstFuture;
  std::mutex futureMutex;
  std::condition_variable futureSet;
  ScreenshotAt(kStart + 20);
  vdesk::At(kStart + 50, [&] {
    // On the first session's thread: it stands still until this returns.
    {
      std::unique_lock<std::mutex> lock(futureMutex);
      futureSet.wait(lock, [&] { return static_cast<bool>(firstFuture); });
    }
    JNIEnv* env = nullptr;
    Vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->PushLocalFrame(16), JNI_OK);
    auto checked = [env](const char* what) {
      if (!env->ExceptionCheck()) return true;
      env->ExceptionClear();
      ADD_FAILURE() << "Java exception in " << what;
      return false;
    };
    jclass cls = env->FindClass("com/velmor/tarnel/capture/VCaptureSession");
    jmethodID start = cls ? env->GetStaticMethodID(cls, "start",
                                                   "(Ljava/lang/String;Ljava/lang/String;Lcom/"
                                                   "velmor/tarnel/capture/VCaptureSettings;)"
                                                   "Ljava/util/concurrent/CompletableFuture;")
                          : nullptr;
    jobject future =
        start ? env->CallStaticObjectMethod(cls, start, secondArgs.path.get(),
                                            secondArgs.kind.get(), secondArgs.settings.get())
              : nullptr;
    if (checked("start") && future) {
      secondResult = ResultOf(env, future);
      secondDoneInTime = true;
      jclass futureClass = env->GetObjectClass(future);
      firstDoneTooEarly =
          env->CallBooleanMethod(firstFuture.get(), env->GetMethodID(futureClass, "isDone", "()Z"));
      checked("isDone");
    }
    env->PopLocalFrame(nullptr);
  });
  vdesk::At(kStart + 100, [] { StopCapture(); });

  {
    jobject future = StartFromJava(firstArgs);
    std::lock_guard<std::mutex> lock(futureMutex);
    firstFuture = GlobalRef(future);
  }
  futureSet.notify_all();
  ASSERT_TRUE(firstFuture);
  StartResult firstResult = ResultOf(Env(), firstFuture.get());
  EXPECT_EQ(firstResult.status, kStopped);
  EXPECT_THAT(firstResult.errors, ::testing::IsEmpty());
  // Complete when the future says so.
  ExpectFirstRecording(first);
  EXPECT_TRUE(secondDoneInTime);
  EXPECT_EQ(secondResult.status, kFailed);
  EXPECT_THAT(secondResult.errors, ElementsAre(ANOTHER_RUNNING));
  EXPECT_FALSE(firstDoneTooEarly);
  EXPECT_FALSE(FileExists(second));
  EXPECT_THAT(log.Lines(), HasError(ANOTHER_RUNNING));
}

// ---- Record, then at once ----

// The control calls through Java, as the application makes them.
bool CallControl(const char* name) {
  LocalFrame frame;
  jclass cls = FindClass("com/velmor/tarnel/capture/VCaptureSession");
  jmethodID method = StaticMethodId(cls, name, "()Z");
  if (method == nullptr) return false;
  const bool delivered = Env()->CallStaticBooleanMethod(cls, method) == JNI_TRUE;
  ExpectNoJavaException(name);
  return delivered;
}

// Waits in real time (the session thread does, nothing being scheduled)
// until Java has received `state`; false after ten seconds.
bool WaitForState(const EventCollector& events, int state) {
  for (int i = 0; i < 10000; i++) {
    for (int seen : events.States())
      if (seen == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

struct QuickCase {
  const char* name;
  const char* request;  // the control method called right after start()
  bool thenStop;        // the session is left paused: stopped by the test
  int status;
  std::vector<int> states;
};

void PrintTo(const QuickCase& c, std::ostream* out) { *out << c.name; }

class RecordThenAtOnceTest : public OverlapTest, public ::testing::WithParamInterface<QuickCase> {};

// start() and at once a request, before the session can be capturing: the
// request is taken, and the session does what was asked as soon as it
// captures. A paused one is stopped afterwards; the file is whole.
TEST_P(RecordThenAtOnceTest, TheRequestIsHonoured) {
  const QuickCase& c = GetParam();
  BindSessionNatives();
  const std::string path = FilePath();
  SessionArgs args = NewArgs(QuietSettings(), path);
  LocalFrame frame(16);
  GlobalRef future(StartFromJava(args));
  ASSERT_TRUE(future);
  const bool taken = CallControl(c.request);
  EXPECT_TRUE(taken) << c.request << " right after start() was lost";
  if (!taken) {
    // The session goes on running: end it, so that the test fails instead
    // of hanging.
    while (!CallControl("stopCapture")) std::this_thread::yield();
  } else if (c.thenStop) {
    EXPECT_TRUE(WaitForState(events, kPaused));
    EXPECT_TRUE(CallControl("stopCapture"));
  }
  StartResult result = ResultOf(Env(), future.get());
  EXPECT_EQ(result.status, c.status);
  EXPECT_THAT(result.errors, ::testing::IsEmpty());
  EXPECT_THAT(events.States(), ElementsAreArray(c.states));
  vcs::CaptureFile f = Read(path);
  EXPECT_TRUE(f.ok) << f.error;
  EXPECT_THAT(Types(f), ElementsAre(vcs::TAG_END));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RecordThenAtOnceTest,
    ::testing::Values(QuickCase{"Stop", "stopCapture", false, kStopped, {kCapturing, kIdle}},
                      QuickCase{"Cancel", "cancelCapture", false, kCancelled, {kCapturing, kIdle}},
                      QuickCase{
                          "Pause", "pauseCapture", true, kStopped, {kCapturing, kPaused, kIdle}}),
    [](const ::testing::TestParamInfo<QuickCase>& info) { return info.param.name; });

}  // namespace
}  // namespace capture::test
