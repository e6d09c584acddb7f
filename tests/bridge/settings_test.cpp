// Loading the capture settings from the Java object into the process-wide
// record: values, conversions, log lines, reloads and a failing Java side.
#include "bridge/VCaptureSettings.h"
#include "capture_test.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The record as name/value pairs, so a mismatch names its field.
using Fields = std::vector<std::pair<std::string, long>>;

// A key becomes two entries, so a failure tells a wrong code from wrong modifiers.
void AddKey(Fields& fields, const std::string& name, int code, int modifiers) {
  fields.push_back({name + ".code", code});
  fields.push_back({name + ".modifiers", modifiers});
}

Fields Expected(const SettingsSpec& s, int mode) {
  Fields f = {{"mode", mode},
              {"x", s.bounds.x},
              {"y", s.bounds.y},
              {"width", s.bounds.width},
              {"height", s.bounds.height}};
  AddKey(f, "screenshotHotKey", s.screenshotHotKey.code, s.screenshotHotKey.modifiers);
  AddKey(f, "animationFrameHotKey", s.animationFrameHotKey.code, s.animationFrameHotKey.modifiers);
  AddKey(f, "pauseHotKey", s.pauseHotKey.code, s.pauseHotKey.modifiers);
  AddKey(f, "stopHotKey", s.stopHotKey.code, s.stopHotKey.modifiers);
  AddKey(f, "cancelHotKey", s.cancelHotKey.code, s.cancelHotKey.modifiers);
  f.insert(f.end(), {{"frameRate", s.frameRate},
                     {"screenshotDelay", s.screenshotDelay},
                     {"compressDuringCapture", s.compressDuringCapture},
                     {"trayIconVisible", s.trayIconVisible},
                     {"trayIconBlinks", s.trayIconBlinks},
                     {"soundPlayedOnScreenCapture", s.soundPlayedOnScreenCapture},
                     {"soundPlayedOnAnimationCapture", s.soundPlayedOnAnimationCapture},
                     {"soundPlayedOnKeyCapture", s.soundPlayedOnKeyCapture},
                     {"addWheelAnimation", s.addWheelAnimation},
                     {"describeTargets", s.describeTargets}});
  return f;
}

Fields Record() {
  const VCaptureSettings& r = VCaptureSettings::current;
  SettingsSpec s;
  s.bounds = {r.bounds.x, r.bounds.y, r.bounds.width, r.bounds.height};
  s.screenshotHotKey = {r.screenshotHotKey.code, r.screenshotHotKey.modifiers};
  s.animationFrameHotKey = {r.animationFrameHotKey.code, r.animationFrameHotKey.modifiers};
  s.pauseHotKey = {r.pauseHotKey.code, r.pauseHotKey.modifiers};
  s.stopHotKey = {r.stopHotKey.code, r.stopHotKey.modifiers};
  s.cancelHotKey = {r.cancelHotKey.code, r.cancelHotKey.modifiers};
  s.frameRate = r.frameRate;
  s.screenshotDelay = r.screenshotDelay;
  s.compressDuringCapture = r.compressDuringCapture;
  s.trayIconVisible = r.trayIconVisible;
  s.trayIconBlinks = r.trayIconBlinks;
  s.soundPlayedOnScreenCapture = r.soundPlayedOnScreenCapture;
  s.soundPlayedOnAnimationCapture = r.soundPlayedOnAnimationCapture;
  s.soundPlayedOnKeyCapture = r.soundPlayedOnKeyCapture;
  s.addWheelAnimation = r.addWheelAnimation;
  s.describeTargets = r.describeTargets;
  return Expected(s, r.mode);
}

// Every value differs from the defaults and from its neighbours.
SettingsSpec Unusual() {
  SettingsSpec s;
  s.mode = 0;
  s.bounds = {-1280, -24, 1279, 1023};
  s.screenshotHotKey = {0x7B, kShift};
  s.animationFrameHotKey = {0x7A, kCtrl};
  s.pauseHotKey = {0x13, kAlt};
  s.stopHotKey = {0x23, kCtrl | kAlt};
  s.cancelHotKey = {0x1B, kShift | kCtrl | kAlt | 0x1};
  s.frameRate = 25;
  s.screenshotDelay = 0;
  s.compressDuringCapture = false;
  s.trayIconVisible = false;
  s.trayIconBlinks = false;
  s.soundPlayedOnScreenCapture = true;
  s.soundPlayedOnAnimationCapture = true;
  s.soundPlayedOnKeyCapture = true;
  s.addWheelAnimation = false;
  s.describeTargets = true;
  return s;
}

bool Load(jobject settings) {
  return CallNative([&] { return VCaptureSettings::Load(settings); });
}

class VCaptureSettingsTest : public ::testing::Test {
protected:
  // A member, so it exists before the test body starts and outlives it; a test that looks for the
  // line of one load among several has to clear it first.
  LogCollector log;
};

TEST_F(VCaptureSettingsTest, LoadsEveryValue) {
  SettingsSpec plan = Unusual();
  ASSERT_TRUE(Load(NewTestSettings(plan)));
  EXPECT_EQ(Record(), Expected(plan, MODE_MANUAL));
}

TEST_F(VCaptureSettingsTest, TheJavaDefaultsLoad) {
  ASSERT_TRUE(Load(NewDefaultSettings()));
  // A default-constructed spec has to mirror the defaults of the Java class, so a change on either
  // side breaks this test until the other follows.
  EXPECT_EQ(Record(), Expected(SettingsSpec(), MODE_SMART));
}

TEST_F(VCaptureSettingsTest, EveryModeButTheFirstIsSmart) {
  const std::pair<int, int> cases[] = {
      {0, MODE_MANUAL}, {1, MODE_SMART}, {2, MODE_SMART}, {5, MODE_SMART}};
  for (const auto& [ordinal, mode] : cases) {
    SettingsSpec plan;
    plan.mode = ordinal;
    ASSERT_TRUE(Load(NewTestSettings(plan))) << "ordinal " << ordinal;
    EXPECT_EQ(VCaptureSettings::current.mode, mode) << "ordinal " << ordinal;
  }
}

TEST_F(VCaptureSettingsTest, LogsTheLoadingLines) {
  ASSERT_TRUE(Load(NewTestSettings()));
  EXPECT_THAT(log.Lines(),
              ElementsAre(LogLine{Level::Debug, "Loading Capture Settings"},
                          LogLine{Level::Debug, "Capture Settings: Screenshot Hot Key 0x76"},
                          LogLine{Level::Debug, "Tray Icon Visible: true"}));
}

TEST_F(VCaptureSettingsTest, HotKeyLineHasLowerCaseHexWithoutLeadingZerosOrModifiers) {
  const std::pair<KeySpec, const char*> cases[] = {
      {{0x7B, 0}, "Capture Settings: Screenshot Hot Key 0x7b"},
      {{0x7B, kCtrl | kShift}, "Capture Settings: Screenshot Hot Key 0x7b"},
      {{0x5, 0}, "Capture Settings: Screenshot Hot Key 0x5"},
      {{0xAB, kAlt}, "Capture Settings: Screenshot Hot Key 0xab"},
  };
  for (const auto& [key, line] : cases) {
    // The first two cases expect the same text, so without this the line left by the first would
    // satisfy the second.
    log.Clear();
    SettingsSpec plan;
    plan.screenshotHotKey = key;
    ASSERT_TRUE(Load(NewTestSettings(plan)));
    EXPECT_THAT(log.Lines(), HasDebug(line));
  }
}

TEST_F(VCaptureSettingsTest, TrayLineSaysWhetherTheIconIsVisible) {
  for (bool visible : {false, true}) {
    log.Clear();
    SettingsSpec plan;
    plan.trayIconVisible = visible;
    ASSERT_TRUE(Load(NewTestSettings(plan)));
    EXPECT_THAT(log.Lines(),
                HasDebug(visible ? "Tray Icon Visible: true" : "Tray Icon Visible: false"));
  }
}

TEST_F(VCaptureSettingsTest, CallsEveryGetterOnceInOrder) {
  ASSERT_TRUE(Load(NewTestSettings()));
  EXPECT_THAT(
      JavaCalls::Sequence(),
      ElementsAreArray(std::vector<std::string>{
          "VCaptureSettings.getMode", "VCaptureSettings.getBounds",
          "VCaptureSettings.getScreenshotHotKey", "VCaptureSettings.getAnimationFrameHotKey",
          "VCaptureSettings.getPauseHotKey", "VCaptureSettings.getStopHotKey",
          "VCaptureSettings.getCancelHotKey", "VCaptureSettings.getFrameRate",
          "VCaptureSettings.getScreenshotDelay", "VCaptureSettings.isCompressDuringCapture",
          "VCaptureSettings.isTrayIconVisible", "VCaptureSettings.isTrayIconBlinks",
          "VCaptureSettings.isSoundPlayedOnScreenCapture",
          "VCaptureSettings.isSoundPlayedOnAnimationCapture",
          "VCaptureSettings.isSoundPlayedOnKeyCapture", "VCaptureSettings.isAddWheelAnimation",
          "VCaptureSettings.isDescribeTargets"}));
}

// The Java side changes the settings during a pause; resuming reloads them.
TEST_F(VCaptureSettingsTest, ReloadSeesChangesMadeOnTheJavaSide) {
  SettingsSpec before;
  jobject settings = NewTestSettings(before);
  ASSERT_TRUE(Load(settings));

  SettingsSpec after = Unusual();
  after.pauseHotKey = {0x51, kCtrl | kAlt};
  // Changes the same Java object in place. The record is a copy, so it keeps the old values until
  // Reload reads the getters again.
  ApplySettings(settings, after);
  EXPECT_EQ(Record(), Expected(before, MODE_SMART)) << "the record changed before the reload";

  // Two JNI references to one object may differ as pointers, so identity is asked of the VM.
  // Reload takes no argument and depends on the object Load stored here.
  EXPECT_TRUE(Env()->IsSameObject(VCaptureSettings::javaSettings, settings));
  ASSERT_TRUE(CallNative([] { return VCaptureSettings::Reload(); }));
  EXPECT_EQ(Record(), Expected(after, MODE_MANUAL));
  EXPECT_EQ(VCaptureSettings::current.pauseHotKey.code, 0x51);
  EXPECT_EQ(VCaptureSettings::current.pauseHotKey.modifiers, kCtrl | kAlt);
}

// Local references normally last until the native method returns, so 201 loads in one call would
// add up any that a load fails to release.
TEST_F(VCaptureSettingsTest, RepeatedLoadsInOneNativeCallLeaveNoLocalReferences) {
  jobject settings = NewTestSettings();
  bool allLoaded = CallNative([&] {
    bool loaded = VCaptureSettings::Load(settings);
    // Reload stands first in the &&, so it runs all 200 times even after a failure; the other way
    // round, a false result would skip the rest.
    for (int i = 0; i < 200; ++i) loaded = VCaptureSettings::Reload() && loaded;
    return loaded;
  });
  EXPECT_TRUE(allLoaded);
  EXPECT_GT(LocalRefPeak(), 0) << "none of the loader's local references were counted";
  ExpectNoJvmOutput();
}

// The step descriptions are optional: the project's own class answers false
// by default, and a getter that throws turns them off without failing the
// load (CallNative checks that nothing is left pending).
TEST_F(VCaptureSettingsTest, DescribeTargetsIsOptional) {
  ASSERT_TRUE(Load(NewDefaultSettings()));
  EXPECT_FALSE(VCaptureSettings::current.describeTargets);
  // The project's builder turns them on.
  {
    LocalFrame frame;
    const char* builderClass = "com/velmor/tarnel/capture/VCaptureSettings$Builder";
    jobject builder = CallStaticObject("com/velmor/tarnel/capture/VCaptureSettings", "builder",
                                       "()Lcom/velmor/tarnel/capture/VCaptureSettings$Builder;");
    ASSERT_NE(builder, nullptr);
    CallObject(builder, "describeTargets", (std::string("(Z)L") + builderClass + ";").c_str(),
               jboolean(JNI_TRUE));
    jobject built = CallObject(builder, "build", "()Lcom/velmor/tarnel/capture/VCaptureSettings;");
    ASSERT_NE(built, nullptr);
    ASSERT_TRUE(Load(built));
    EXPECT_TRUE(VCaptureSettings::current.describeTargets);
  }

  SettingsSpec on;
  on.describeTargets = true;
  jobject settings = NewTestSettings(on);
  ASSERT_TRUE(Load(settings));
  EXPECT_TRUE(VCaptureSettings::current.describeTargets);

  SetSettingsFault(settings, "isDescribeTargets", Fault::Throw);
  log.Clear();
  ASSERT_TRUE(Load(settings));
  EXPECT_FALSE(VCaptureSettings::current.describeTargets);
  EXPECT_THAT(log.Lines(), HasError("VCaptureSettings::Load isDescribeTargets threw "
                                    "java.lang.IllegalStateException: fault injected into "
                                    "isDescribeTargets"));
}

TEST_F(VCaptureSettingsTest, NullSettingsObjectFails) {
  EXPECT_FALSE(Load(nullptr));
  EXPECT_THAT(log.Lines(), HasError("VCaptureSettings::Load no settings object"));
}

// getter serves twice: it selects the method to break and, after the class name, the call expected
// last.
struct FaultCase {
  const char* getter;
  Fault fault;
  const char* line;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.getter << (c.fault == Fault::Throw ? " throws" : " returns null");
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one the fixture has.
class VCaptureSettingsFaultTest : public VCaptureSettingsTest,
                                  public ::testing::WithParamInterface<FaultCase> {};

// A Java side that breaks the contract: the load fails with the reason
// logged, no exception is left pending (CallNative checks), no further
// getter is called, and the record keeps what the last good load gave.
TEST_P(VCaptureSettingsFaultTest, FailsWithoutTouchingTheRecord) {
  const FaultCase& c = GetParam();
  SettingsSpec good;
  ASSERT_TRUE(Load(NewTestSettings(good)));

  // These values differ from those of the good load, so even one field stored early would show.
  // With isAddWheelAnimation failing, the other 15 getters have already returned, and the record
  // must still be untouched.
  jobject broken = NewTestSettings(Unusual());
  SetSettingsFault(broken, c.getter, c.fault);
  log.Clear();
  // Drops the good load's calls, so the list below holds only what the broken load asked for.
  JavaCalls::Reset();
  EXPECT_FALSE(Load(broken));

  EXPECT_THAT(log.Lines(), HasError(c.line));
  std::vector<std::string> calls = JavaCalls::Sequence();
  // back() on an empty vector is undefined, so this check has to stop the test.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), std::string("VCaptureSettings.") + c.getter);
  EXPECT_EQ(Record(), Expected(good, MODE_SMART));
}

// The faults sit at the first getter, the last and some between, so a load is stopped with nothing
// read, with some values read and with all but one.
INSTANTIATE_TEST_SUITE_P(
    Faults, VCaptureSettingsFaultTest,
    ::testing::Values(
        FaultCase{"getBounds", Fault::ReturnNull, "VCaptureSettings::Load getBounds returned null"},
        FaultCase{"getBounds", Fault::Throw,
                  "VCaptureSettings::Load getBounds threw java.lang.IllegalStateException: fault "
                  "injected into "
                  "getBounds"},
        FaultCase{"getMode", Fault::ReturnNull, "VCaptureSettings::Load getMode returned null"},
        FaultCase{"getCancelHotKey", Fault::ReturnNull,
                  "VCaptureSettings::Load getCancelHotKey returned null"},
        FaultCase{"getFrameRate", Fault::Throw,
                  "VCaptureSettings::Load getFrameRate threw java.lang.IllegalStateException: "
                  "fault injected into "
                  "getFrameRate"},
        FaultCase{"isAddWheelAnimation", Fault::Throw,
                  "VCaptureSettings::Load isAddWheelAnimation threw "
                  "java.lang.IllegalStateException: fault "
                  "injected into isAddWheelAnimation"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      // The getter alone would give getBounds twice, and GoogleTest rejects duplicate names; the
      // fault makes them getBoundsReturnsNull and getBoundsThrows.
      return std::string(info.param.getter) +
             (info.param.fault == Fault::Throw ? "Throws" : "ReturnsNull");
    });

}  // namespace
}  // namespace capture::test
