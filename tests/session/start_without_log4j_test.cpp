// VCaptureSession.start in a JVM without log4j: the session runs as with
// it, its lines go to the console, and the result has the status and the
// error lines all the same, handed over by the library as it prints them.
#include "session/VCaptureWindow.h"
#include "session/VSessionMessages.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const JvmConfigurer withoutLog4j([](JvmConfig& config) { config.withLog4j = false; });

class StartWithoutLog4j : public ::testing::Test {
protected:
  void SetUp() override {
    vdesk::Reset();
    vdesk::SetTimeMode(vdesk::TimeMode::Auto);
    vdesk::SetTime(kStart);
    BindSessionNatives();
    ::testing::internal::CaptureStderr();
  }

  StartResult Start(const std::string& path) {
    LocalFrame frame(16);
    jobject future = StartFromJava(NewJavaString(path), NewJavaString(std::string("slides")),
                                   NewTestSettings(QuietSettings()));
    return future != nullptr ? ResultOf(Env(), future) : StartResult();
  }

  static constexpr DWORD kStart = 100000;
  ScratchFolder scratch{"capture-start"};
};

TEST_F(StartWithoutLog4j, FailedStartHasItsReasons) {
  StartResult result = Start(scratch.path + "/no/such/folder.vcs");
  const std::string console = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(result.status, kFailed);
  EXPECT_THAT(
      result.errors,
      ElementsAre("VCaptureWindow::CreateCaptureFile Unable to create capture file",
                  StartsWith("VCaptureWindow::CreateCaptureFile No such file or directory: ")));
  EXPECT_THAT(console, HasSubstr("NativeScreenCapture ERROR VCaptureWindow::CreateCaptureFile "
                                 "Unable to create capture file\n"));
}

// The timing lines of a stopped session are on the console, not in its result.
TEST_F(StartWithoutLog4j, StoppedSessionHasNoErrorsBesideItsTimingLines) {
  vdesk::At(kStart + 20, [] { PostMessageA(captureWindow, WM_CAPTURE_SCREENSHOT, 0, 0); });
  vdesk::At(kStart + 100, [] { StopCapture(); });

  StartResult result = Start(scratch.File("capture.vcs"));
  const std::string console = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(result.status, kStopped);
  EXPECT_THAT(result.errors, IsEmpty());
  EXPECT_THAT(console, HasSubstr("NativeScreenCapture ERROR Time to write: "));
  EXPECT_TRUE(vcs::ReadFile(scratch.File("capture.vcs")).ok);
}

}  // namespace
}  // namespace capture::test
