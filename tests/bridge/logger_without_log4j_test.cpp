// A JVM without log4j: the library must neither crash nor leave a
// NoClassDefFoundError behind; its lines go to the console.
#include "bridge/VCaptureSettings.h"
#include "bridge/VLogger.h"
#include "capture_test.h"

namespace capture::test {
namespace {

using ::testing::HasSubstr;

// Runs the logger and the settings loader in a JVM set up without log4j and looks for their lines
// on stderr instead. This object is built during static initialization, so its change to the
// configuration is handed over before any test starts.
const JvmConfigurer withoutLog4j([](JvmConfig& config) { config.withLog4j = false; });

TEST(VLoggerWithoutLog4j, LinesGoToTheConsole) {
  ::testing::internal::CaptureStderr();
  CallNative([] {
    VLogger::Debug("Loading %s", "nothing");
    VLogger::Error("Time to write: %d", 7);
  });
  // Both log lines are matched with their newline, and by substring, since the notice about log4j
  // shares the captured text.
  std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(console, HasSubstr("log4j is not available"));
  EXPECT_THAT(console, HasSubstr("NativeScreenCapture DEBUG Loading nothing\n"));
  EXPECT_THAT(console, HasSubstr("NativeScreenCapture ERROR Time to write: 7\n"));
}

TEST(VLoggerWithoutLog4j, SettingsStillLoad) {
  ::testing::internal::CaptureStderr();
  SettingsSpec plan;
  plan.frameRate = 4;
  jobject settings = NewTestSettings(plan);
  EXPECT_TRUE(CallNative([&] { return VCaptureSettings::Load(settings); }));
  EXPECT_EQ(VCaptureSettings::current.frameRate, 4);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("NativeScreenCapture DEBUG Tray Icon Visible: true"));
}

}  // namespace
}  // namespace capture::test
