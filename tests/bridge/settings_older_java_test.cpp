// A Java side whose VCaptureSettings has no isDescribeTargets: the class the
// library finds by its name is an older one (on the boot class path, in
// front of the project's), though the object handed in, a subclass, has the
// getter. Settings load with descriptions off, nothing is logged for the
// missing getter and no exception is left pending (CallNative checks).
#include "bridge/VCaptureSettings.h"
#include "capture_test.h"

namespace capture::test {
namespace {

const JvmConfigurer olderSettings([](JvmConfig& config) {
  config.extraOptions.push_back(std::string("-Xbootclasspath/a:") + CAPTURE_OLDER_SETTINGS_JAR);
});

TEST(OlderJavaSide, SettingsLoadWithDescriptionsOff) {
  LogCollector log;
  SettingsSpec plan;
  plan.describeTargets = true;
  plan.frameRate = 7;
  jobject settings = NewTestSettings(plan);
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(CallNative([&] { return VCaptureSettings::Load(settings); }));
  EXPECT_EQ(VCaptureSettings::current.frameRate, 7);
  EXPECT_FALSE(VCaptureSettings::current.describeTargets);
  for (const LogLine& line : log.Lines()) {
    EXPECT_NE(line.level, Level::Error) << line.text;
    EXPECT_EQ(line.text.find("isDescribeTargets"), std::string::npos) << line.text;
  }
  EXPECT_EQ(JavaCalls::Count("VCaptureSettings.isDescribeTargets"), 0);
}

}  // namespace
}  // namespace capture::test
