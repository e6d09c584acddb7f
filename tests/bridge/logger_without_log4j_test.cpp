// A JVM without log4j: the library must neither crash nor leave a
// NoClassDefFoundError behind; its lines go to the console, and the error
// lines of the thread that collects them reach the Java side's collector.
#include <thread>

#include "bridge/VCaptureSettings.h"
#include "bridge/VLogger.h"
#include "capture_test.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs the logger and the settings loader in a JVM set up without log4j and looks for their lines
// on stderr instead. This object is built during static initialization, so its change to the
// configuration is handed over before any test starts.
const JvmConfigurer withoutLog4j([](JvmConfig& config) { config.withLog4j = false; });

const char kCollector[] = "com/velmor/tarnel/capture/SessionErrorLines";

jobject Collect() {
  return CallStaticObject(kCollector, "collect", "()Lcom/velmor/tarnel/capture/SessionErrorLines;");
}

std::vector<std::string> Finish(jobject collector) {
  LocalFrame frame;
  jobject list = CallObject(collector, "finish", "()Ljava/util/List;");
  std::vector<std::string> lines;
  const jint size = CallInt(list, "size", "()I");
  for (jint i = 0; i < size; i++) {
    jobject line = CallObject(list, "get", "(I)Ljava/lang/Object;", i);
    lines.push_back(ToUtf8(static_cast<jstring>(line)));
  }
  return lines;
}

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

// What a session's result gets: its thread's error lines, in order, without
// the debug and timing lines, also when a line repeats.
TEST(VLoggerWithoutLog4j, CollectorHasTheErrorLinesOfItsThread) {
  ::testing::internal::CaptureStderr();
  jobject collector = Collect();
  CallNative([] {
    VLogger::Error("VCaptureWindow::CreateCaptureFile Unable to create capture file");
    VLogger::Debug("Write MouseMove");
    VLogger::Error("Time to write: %d", 12);
    VLogger::Error("Failed %s", "écran");
    VLogger::Error("Failed %s", "écran");
    VLogger::AllRepeats();
  });
  // A thread of the JVM that logs meanwhile is not the session.
  std::thread other([] {
    JNIEnv* env = nullptr;
    ASSERT_EQ(Vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
    VLogger::Error("createSession Another capture session is running");
    Vm()->DetachCurrentThread();
  });
  other.join();
  std::vector<std::string> lines = Finish(collector);
  CallNative([] { VLogger::Error("after the session"); });
  const std::string console = ::testing::internal::GetCapturedStderr();

  EXPECT_THAT(lines, ElementsAre("VCaptureWindow::CreateCaptureFile Unable to create capture file",
                                 "Failed \xc3\xa9"
                                 "cran",
                                 "Failed \xc3\xa9"
                                 "cran (repeated 1 more times)"));
  EXPECT_THAT(
      console,
      HasSubstr("NativeScreenCapture ERROR createSession Another capture session is running\n"));
  EXPECT_THAT(console, HasSubstr("NativeScreenCapture ERROR after the session\n"));
  LocalFrame frame;
  EXPECT_THAT(Finish(Collect()), IsEmpty());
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
