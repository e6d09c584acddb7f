// VCaptureSession.start in a JVM without log4j: the session runs as with
// it, its lines go to the console, and the result has the status but no
// error lines, since they are collected through log4j.
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

const JvmConfigurer withoutLog4j([](JvmConfig& config) { config.withLog4j = false; });

TEST(StartWithoutLog4j, FailedStartHasItsStatusAndTheLineOnTheConsole) {
  BindSessionNatives();
  ScratchFolder scratch{"capture-start"};
  ::testing::internal::CaptureStderr();
  StartResult result;
  {
    LocalFrame frame(16);
    jobject future =
        StartFromJava(NewJavaString(scratch.path + "/no/such/folder.vcs"),
                      NewJavaString(std::string("slides")), NewTestSettings(QuietSettings()));
    ASSERT_NE(future, nullptr);
    result = ResultOf(Env(), future);
  }
  const std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.status, kFailed);
  EXPECT_THAT(result.errors, IsEmpty());
  EXPECT_THAT(console, HasSubstr("NativeScreenCapture ERROR VCaptureWindow::CreateCaptureFile "
                                 "Unable to create capture file\n"));
}

}  // namespace
}  // namespace capture::test
