// The harness itself: what other tests rely on to see JNI faults, log lines,
// events and Java calls.
#include <gtest/gtest-spi.h>

#include "capture_test.h"

namespace capture::test {
namespace {

using ::testing::HasSubstr;
using ::testing::ElementsAre;

TEST(JvmHarness, LocalReferenceLeakInANativeFrameIsReported) {
  {
    LocalFrame frame;
    for (int i = 0; i < 100; ++i) NewJavaString(std::string("leak"));
  }
  EXPECT_THAT(TakeJvmOutput(), HasSubstr("JNI local refs"));
}

TEST(JvmHarness, JniCallWithoutExceptionCheckIsReported) {
  LocalFrame frame;
  jobject settings = NewTestSettings();
  jclass cls = FindClass("com/velmor/tarnel/capture/VCaptureSettings");
  jmethodID getFrameRate = MethodId(cls, "getFrameRate", "()I");
  Env()->CallIntMethod(settings, getFrameRate);
  Env()->CallIntMethod(settings, getFrameRate);
  EXPECT_THAT(TakeJvmOutput(), HasSubstr("without checking exceptions"));
  Env()->ExceptionCheck();
}

TEST(JvmHarness, CallNativeFailsOnAPendingException) {
  jobject settings = NewTestSettings();
  SetSettingsFault(settings, "getBounds", Fault::Throw);
  jclass cls = FindClass("com/velmor/tarnel/capture/VCaptureSettings");
  jmethodID getBounds = MethodId(cls, "getBounds", "()Ljava/awt/Rectangle;");
  EXPECT_NONFATAL_FAILURE(CallNative([&] { return Env()->CallObjectMethod(settings, getBounds); }),
                          "fault injected into getBounds");
  EXPECT_FALSE(Env()->ExceptionCheck());
}

TEST(JvmHarness, CallNativeCarriesTheResultOutOfItsFrame) {
  jstring text = CallNative([] { return NewJavaString(std::string("kept")); });
  EXPECT_EQ(ToUtf8(text), "kept");
}

TEST(JvmHarness, StringsRoundTripThroughJava) {
  const std::string texts[] = {"", "abc", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  for (const std::string& text : texts) {
    EXPECT_EQ(ToUtf8(NewJavaString(text)), text);
  }
  EXPECT_EQ(Env()->GetStringLength(NewJavaString(std::string("\xf0\x9f\x98\x80"))), 2);
  EXPECT_EQ(ToUtf8(NewJavaString(std::u16string(u"a\xD800z"))), "a\xef\xbf\xbdz");
  EXPECT_EQ(ToUtf8(NewJavaString(std::string("a\xff"))), "a\xef\xbf\xbd");
}

TEST(JvmHarness, LogCollectorSeesLinesOfTheLibraryLogger) {
  LogCollector log;
  jobject logger = LibraryLogger();
  CallVoid(logger, "debug", "(Ljava/lang/Object;)V", NewJavaString(std::string("one")));
  CallVoid(logger, "error", "(Ljava/lang/Object;)V", NewJavaString(std::string("two")));
  EXPECT_THAT(log.Lines(), ElementsAre(LogLine{Level::Debug, "one"}, LogLine{Level::Error, "two"}));
  EXPECT_THAT(SessionLogLines(), HasError("two"));
  log.Clear();
  EXPECT_EQ(log.Count(), 0u);
}

TEST(JvmHarness, EventCollectorSeesEventsFiredThroughTheManager) {
  EventCollector events;
  constexpr const char* kInit = "(Ljava/lang/Object;Lcom/velmor/tarnel/capture/VCaptureState;)V";
  constexpr const char* kFire = "(Lcom/velmor/tarnel/capture/VCaptureEvent;)V";
  jobject manager = CallStaticObject("com/velmor/tarnel/capture/VCaptureManager", "getInstance",
                                     "()Lcom/velmor/tarnel/capture/VCaptureManager;");
  jobject paused =
      StaticField("com/velmor/tarnel/capture/VCaptureState", "PAUSED", "Lcom/velmor/tarnel/capture/VCaptureState;");
  jobject fromManager = NewObject("com/velmor/tarnel/capture/VCaptureEvent", kInit, manager, paused);
  CallVoid(fromManager, "setScreenCount", "(I)V", 3);
  CallVoid(fromManager, "setCaptureTime", "(I)V", 150);
  CallVoid(fromManager, "setElapsedTime", "(I)V", 250);
  CallVoid(manager, "fireCaptureEvent", kFire, fromManager);
  jobject fromElsewhere = NewObject("com/velmor/tarnel/capture/VCaptureEvent", kInit, paused, paused);
  CallVoid(manager, "fireCaptureEvent", kFire, fromElsewhere);
  EXPECT_THAT(events.Events(),
              ElementsAre(CaptureEventRecord{1, 3, 150, 250, true}, CaptureEventRecord{1, 0, 0, 0, false}));
}

TEST(JvmHarness, TestSettingsCountCallsAndInjectFaults) {
  SettingsSpec plan;
  plan.bounds = {1, 2, 3, 4};
  jobject settings = NewTestSettings(plan);
  jobject bounds = CallObject(settings, "getBounds", "()Ljava/awt/Rectangle;");
  ASSERT_NE(bounds, nullptr);
  EXPECT_EQ(CallInt(bounds, "hashCode", "()I"), CallInt(NewObject("java/awt/Rectangle", "(IIII)V", 1, 2, 3, 4),
                                                          "hashCode", "()I"));
  SetSettingsFault(settings, "getBounds", Fault::ReturnNull);
  EXPECT_EQ(CallObject(settings, "getBounds", "()Ljava/awt/Rectangle;"), nullptr);
  SetSettingsFault(settings, "isTrayIconBlinks", Fault::Throw);
  EXPECT_NONFATAL_FAILURE(CallBoolean(settings, "isTrayIconBlinks", "()Z"), "fault injected into isTrayIconBlinks");
  EXPECT_EQ(JavaCalls::Count("VCaptureSettings.getBounds"), 2);
  EXPECT_THAT(JavaCalls::Sequence(), ElementsAre("VCaptureSettings.getBounds", "VCaptureSettings.getBounds",
                                                 "VCaptureSettings.isTrayIconBlinks"));
}

TEST(JvmHarness, ForgedModeAnswersItsOrdinal) {
  jclass modeClass = FindClass("com/velmor/tarnel/capture/VCaptureSettings$Mode");
  for (int value : {0, 1, 2, 7}) {
    jobject mode = ModeWithOrdinal(value);
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(Env()->IsInstanceOf(mode, modeClass));
    EXPECT_EQ(CallInt(mode, "ordinal", "()I"), value);
  }
}

TEST(JvmHarness, TestBundleServesAndCountsTexts) {
  TestBundle bundle({{"a.key", "text"}});
  jobject manager = CallStaticObject("com/velmor/tarnel/resource/VResourceManager", "getInstance",
                                     "()Lcom/velmor/tarnel/resource/VResourceManager;");
  constexpr const char* kGetString = "(Ljava/lang/String;)Ljava/lang/String;";
  auto text = static_cast<jstring>(CallObject(manager, "getString", kGetString, NewJavaString(std::string("a.key"))));
  EXPECT_EQ(ToUtf8(text), "text");
  EXPECT_EQ(CallObject(manager, "getString", kGetString, NewJavaString(std::string("missing"))), nullptr);
  EXPECT_EQ(JavaCalls::Count("ResourceBundle:a.key"), 1);
  EXPECT_EQ(JavaCalls::Count("ResourceBundle:missing"), 1);
}

TEST(JvmHarness, CountingVmForwardsAndCounts) {
  CountingJavaVM counting(Vm());
  JNIEnv* env = nullptr;
  ASSERT_EQ(counting.vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2), JNI_OK);
  EXPECT_EQ(env, Env());
  EXPECT_EQ(counting.getEnvCalls, 1);
  EXPECT_EQ(counting.lastGetEnvVersion, JNI_VERSION_1_2);
  EXPECT_EQ(counting.Total(), 1);
}

}  // namespace
}  // namespace capture::test
