// VCaptureSession.start through the JVM: the future's Result carries the
// session's status and the error lines it logged, so that an application
// can tell the user why a session failed.
#include <string>

#include "session/VCaptureWindow.h"
#include "session/VSessionMessages.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The appenders on the engine's logger: what the session adds it takes away.
int LoggerAppenderCount() {
  LocalFrame frame;
  jobject appenders = CallObject(LibraryLogger(), "getAllAppenders", "()Ljava/util/Enumeration;");
  int count = 0;
  while (CallBoolean(appenders, "hasMoreElements", "()Z")) {
    CallObject(appenders, "nextElement", "()Ljava/lang/Object;");
    count++;
  }
  return count;
}

StartResult Start(const SettingsSpec& plan, const std::string& path) {
  BindSessionNatives();
  LocalFrame frame(16);
  jobject future = StartFromJava(NewJavaString(path), NewJavaString(std::string("slides")),
                                 NewTestSettings(plan));
  return future != nullptr ? ResultOf(Env(), future) : StartResult();
}

struct FailedStartCase {
  const char* name;
  BoundsSpec bounds;
  const char* relativePath;
  const char* error;
  const char* reason;  // the start of the line after it; null: none
};

void PrintTo(const FailedStartCase& c, std::ostream* out) { *out << c.name; }

class FailedStartTest : public SessionTest,
                        public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedStartTest, ResultGivesTheReason) {
  const FailedStartCase& c = GetParam();
  const int appendersBefore = LoggerAppenderCount();
  SettingsSpec plan = QuietSettings();
  plan.bounds = c.bounds;

  StartResult result = Start(plan, directory + "/" + c.relativePath);

  EXPECT_EQ(result.status, kFailed);
  if (c.reason != nullptr) {
    EXPECT_THAT(result.errors, ElementsAre(c.error, StartsWith(c.reason)));
  } else {
    EXPECT_THAT(result.errors, ElementsAre(c.error));
  }
  // The line still reaches the application's own appenders.
  EXPECT_THAT(log.Lines(), HasError(c.error));
  EXPECT_EQ(LoggerAppenderCount(), appendersBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FailedStartTest,
    ::testing::Values(
        FailedStartCase{"UnwritablePath",
                        {100, 100, 800, 600},
                        "no/such/folder.vcs",
                        "VCaptureWindow::CreateCaptureFile Unable to create capture file",
                        "VCaptureWindow::CreateCaptureFile No such file or directory: "},
        FailedStartCase{"EmptyRectangle",
                        {100, 100, 0, 600},
                        "capture.vcs",
                        "createSession Invalid capture rectangle: 100,100 0x600",
                        nullptr}),
    [](const ::testing::TestParamInfo<FailedStartCase>& info) {
      return std::string(info.param.name);
    });

// An appender that throws keeps a line from the appenders after it, and the
// library writes that line to the console: the result has it once, whether
// the collector got it before the failure (an appender of the root logger
// throws) or not (one of the engine's logger, ahead of the collector).
struct ThrowingAppenderCase {
  const char* name;
  bool onRootLogger;
};

void PrintTo(const ThrowingAppenderCase& c, std::ostream* out) { *out << c.name; }

class ThrowingAppenderTest : public SessionTest,
                             public ::testing::WithParamInterface<ThrowingAppenderCase> {};

TEST_P(ThrowingAppenderTest, ResultHasEachReasonOnce) {
  LocalFrame frame;
  jobject thrower = NewRecordingAppender();
  CallVoid(thrower, "setThrowing", "(Z)V", jboolean(JNI_TRUE));
  jobject logger = GetParam().onRootLogger
                       ? CallStaticObject("org/apache/log4j/Logger", "getRootLogger",
                                          "()Lorg/apache/log4j/Logger;")
                       : LibraryLogger();
  CallVoid(logger, "addAppender", "(Lorg/apache/log4j/Appender;)V", thrower);
  // The harness keeps the engine's lines from the root logger.
  auto additivity = [](bool on) {
    CallVoid(LibraryLogger(), "setAdditivity", "(Z)V", jboolean(on ? JNI_TRUE : JNI_FALSE));
  };
  if (GetParam().onRootLogger) additivity(true);
  ::testing::internal::CaptureStderr();

  StartResult result = Start(QuietSettings(), directory + "/no/such/folder.vcs");

  const std::string console = ::testing::internal::GetCapturedStderr();
  CallVoid(logger, "removeAppender", "(Lorg/apache/log4j/Appender;)V", thrower);
  additivity(false);
  EXPECT_EQ(result.status, kFailed);
  EXPECT_THAT(
      result.errors,
      ElementsAre("VCaptureWindow::CreateCaptureFile Unable to create capture file",
                  StartsWith("VCaptureWindow::CreateCaptureFile No such file or directory: ")));
  EXPECT_THAT(console,
              ::testing::HasSubstr("NativeScreenCapture ERROR VCaptureWindow::CreateCaptureFile "
                                   "Unable to create capture file\n"));
}

INSTANTIATE_TEST_SUITE_P(Appenders, ThrowingAppenderTest,
                         ::testing::Values(ThrowingAppenderCase{"OnTheEnginesLogger", false},
                                           ThrowingAppenderCase{"OnTheRootLogger", true}),
                         [](const ::testing::TestParamInfo<ThrowingAppenderCase>& info) {
                           return std::string(info.param.name);
                         });

// A stopped session that wrote images logged their "Time to write" timing at
// error level; that is no reason to show, and the result has none.
TEST_F(SessionTest, StoppedSessionHasNoErrorsBesideItsTimingLines) {
  vdesk::At(kStart + 20, [] { PostMessageA(captureWindow, WM_CAPTURE_SCREENSHOT, 0, 0); });
  vdesk::At(kStart + 100, [] { StopCapture(); });

  StartResult result = Start(QuietSettings(), FilePath());

  EXPECT_EQ(result.status, kStopped);
  EXPECT_THAT(result.errors, IsEmpty());
  EXPECT_THAT(log.Lines(), ::testing::Contains(::testing::AllOf(
                               ::testing::Field(&LogLine::level, Level::Error),
                               ::testing::Field(&LogLine::text, StartsWith("Time to write: ")))));
  EXPECT_TRUE(Read(FilePath()).ok);
}

}  // namespace
}  // namespace capture::test
