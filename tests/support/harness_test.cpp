// The harness itself: what other tests rely on to see JNI faults, log lines,
// events and Java calls.
#include <gtest/gtest-spi.h>

#include <thread>

#include "bridge/JniEnv.h"
#include "capture_test.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What the library makes through its environment is counted in the frame of
// the native call, whichever JVM runs the tests: some no longer report a
// frame run over.
TEST(JvmHarness, LocalReferenceLeakInANativeFrameIsReported) {
  // The macro wants exactly one nonfatal failure holding this text. The peak can still be read
  // after the call, while the live count is back to 0 because the native frame and its references
  // are gone.
  EXPECT_NONFATAL_FAILURE(
      CallNative([] {
        JNIEnv* env = GetJniEnv();
        for (int i = 0; i < 100; ++i) env->NewStringUTF("leak");
      }),
      "the library held 100 local references in the native frame of capacity 16 "
      "(peak in the native call: 100)");
  EXPECT_EQ(LocalRefPeak(), 100);
  EXPECT_EQ(LiveLocalRefs(), 0);
  // A JVM that still reports it has done so; that is not what is tested.
  TakeJvmOutput();
}

TEST(JvmHarness, BalancedReferencesInANativeFramePass) {
  CallNative([] {
    JNIEnv* env = GetJniEnv();
    // Each reference is deleted before the next is made, so the count swings between 0 and 1. A
    // tracker that added up creations would give 100 and report a leak.
    for (int i = 0; i < 100; ++i) env->DeleteLocalRef(env->NewStringUTF("balanced"));
    EXPECT_EQ(LiveLocalRefs(), 0);
  });
  EXPECT_EQ(LocalRefPeak(), 1);
}

TEST(JvmHarness, LibraryEnvironmentIsTheCountingOne) {
  JNIEnv* env = GetJniEnv();
  ASSERT_NE(env, nullptr);
  // Env() is the test's own environment and is not counted, so tests can make helper objects with
  // it without changing the numbers they check.
  EXPECT_NE(env, Env());
  JavaVM* vm = nullptr;
  // The counting environment must name the counting VM as its own; code that got the real VM here
  // could obtain an environment that counts nothing.
  ASSERT_EQ(env->GetJavaVM(&vm), JNI_OK);
  EXPECT_EQ(vm, LibraryVm());
  // Outside a native call nothing is counted.
  env->DeleteLocalRef(env->NewStringUTF("untracked"));
  EXPECT_EQ(LiveLocalRefs(), 0);
}

// Every function that answers a new local reference counts one; global
// references and plain values count none.
struct RefCase {
  const char* name;
  // References that one run of make should leave counted.
  int counted;
  // Calls on env are the ones under test. Classes, strings and method ids that only serve as
  // arguments come from Env(), so that they do not add to the count.
  void (*make)(JNIEnv* env);
};

void PrintTo(const RefCase& c, std::ostream* out) { *out << c.name; }

class LocalRefCountTest : public ::testing::TestWithParam<RefCase> {};

jclass StringClass(JNIEnv* env) { return env->FindClass("java/lang/String"); }
// The class lookup makes a local reference in whichever environment is passed. The cases pass
// Env(), since the counting one would add 1 for the class.
jmethodID ValueOf(JNIEnv* env) {
  return env->GetStaticMethodID(StringClass(env), "valueOf", "(I)Ljava/lang/String;");
}

const RefCase kRefCases[] = {
    {"FindClass", 1, [](JNIEnv* env) { StringClass(env); }},
    {"GetObjectClass", 1, [](JNIEnv* env) { env->GetObjectClass(Env()->NewStringUTF("x")); }},
    {"GetSuperclass", 1,
     [](JNIEnv* env) { env->GetSuperclass(Env()->FindClass("java/lang/String")); }},
    {"NewObject", 1,
     [](JNIEnv* env) {
       jclass cls = Env()->FindClass("java/lang/Object");
       env->NewObject(cls, Env()->GetMethodID(cls, "<init>", "()V"));
     }},
    {"NewObject, C form", 1,
     [](JNIEnv* env) {
       jclass cls = Env()->FindClass("java/lang/Object");
       // The C++ member function packs its arguments and calls NewObjectV, so the variadic entry
       // of the function table is reached only by calling it directly, as C code does.
       env->functions->NewObject(env, cls, Env()->GetMethodID(cls, "<init>", "()V"));
     }},
    {"NewObjectA", 1,
     [](JNIEnv* env) {
       jclass cls = Env()->FindClass("java/lang/Object");
       // The constructor takes no arguments, so there is no jvalue array to pass.
       env->NewObjectA(cls, Env()->GetMethodID(cls, "<init>", "()V"), nullptr);
     }},
    {"CallObjectMethod", 1,
     [](JNIEnv* env) {
       jstring text = Env()->NewStringUTF("x");
       env->CallObjectMethod(text, Env()->GetMethodID(Env()->FindClass("java/lang/String"), "trim",
                                                      "()Ljava/lang/String;"));
     }},
    {"CallObjectMethod, C form", 1,
     [](JNIEnv* env) {
       jstring text = Env()->NewStringUTF("x");
       env->functions->CallObjectMethod(env, text,
                                        Env()->GetMethodID(Env()->FindClass("java/lang/String"),
                                                           "trim", "()Ljava/lang/String;"));
     }},
    {"CallNonvirtualObjectMethod", 1,
     [](JNIEnv* env) {
       jclass cls = Env()->FindClass("java/lang/String");
       env->CallNonvirtualObjectMethod(Env()->NewStringUTF("x"), cls,
                                       Env()->GetMethodID(cls, "trim", "()Ljava/lang/String;"));
     }},
    {"CallStaticObjectMethod", 1,
     [](JNIEnv* env) {
       env->CallStaticObjectMethod(Env()->FindClass("java/lang/String"), ValueOf(Env()), 7);
     }},
    {"CallStaticObjectMethod, C form", 1,
     [](JNIEnv* env) {
       env->functions->CallStaticObjectMethod(env, Env()->FindClass("java/lang/String"),
                                              ValueOf(Env()), 7);
     }},
    {"CallStaticObjectMethodA", 1,
     [](JNIEnv* env) {
       jvalue seven;
       // An int parameter is read from the member i of its jvalue.
       seven.i = 7;
       env->CallStaticObjectMethodA(Env()->FindClass("java/lang/String"), ValueOf(Env()), &seven);
     }},
    {"GetStaticObjectField", 1,
     [](JNIEnv* env) {
       jclass cls = Env()->FindClass("java/lang/Boolean");
       env->GetStaticObjectField(cls, Env()->GetStaticFieldID(cls, "TRUE", "Ljava/lang/Boolean;"));
     }},
    {"NewString", 1, [](JNIEnv* env) { env->NewString(reinterpret_cast<const jchar*>(u"x"), 1); }},
    {"NewObjectArray, GetObjectArrayElement", 2,
     [](JNIEnv* env) {
       // The array counts one and the element read from it another, which makes 2; the string that
       // fills it comes from Env() and counts none.
       jobjectArray array =
           env->NewObjectArray(1, Env()->FindClass("java/lang/String"), Env()->NewStringUTF("x"));
       env->GetObjectArrayElement(array, 0);
     }},
    {"NewIntArray", 1, [](JNIEnv* env) { env->NewIntArray(3); }},
    {"NewLocalRef", 1, [](JNIEnv* env) { env->NewLocalRef(Env()->NewStringUTF("x")); }},
    {"ExceptionOccurred", 1,
     [](JNIEnv* env) {
       // The exception is thrown through Env(), so only the reference from ExceptionOccurred
       // counts. It has to be cleared before the lambda returns, because CallNative reports a
       // pending exception as a failure.
       Env()->ThrowNew(Env()->FindClass("java/lang/IllegalStateException"), "thrown");
       env->ExceptionOccurred();
       env->ExceptionClear();
     }},
    {"ToReflectedMethod", 1,
     [](JNIEnv* env) {
       env->ToReflectedMethod(Env()->FindClass("java/lang/String"), ValueOf(Env()), JNI_TRUE);
     }},
    {"global and weak references, lengths, method ids", 0,
     [](JNIEnv* env) {
       jstring text = Env()->NewStringUTF("x");
       // Global and weak references do not go with the native frame, so each is deleted at once.
       Env()->DeleteGlobalRef(env->NewGlobalRef(text));
       Env()->DeleteWeakGlobalRef(env->NewWeakGlobalRef(text));
       EXPECT_EQ(env->GetStringLength(text), 1);
       EXPECT_NE(ValueOf(Env()), nullptr);
     }},
    {"a reference the tracker never saw is deleted", 0,
     [](JNIEnv* env) { env->DeleteLocalRef(Env()->NewStringUTF("made by the test")); }},
};

TEST_P(LocalRefCountTest, CountsWhatTheFunctionAnswers) {
  CallNative([] {
    JNIEnv* env = GetJniEnv();
    GetParam().make(env);
    // No case deletes a reference that was counted, so the live count here and the peak after the
    // call must agree. Where an unknown reference is deleted, this also shows that the count stays
    // at 0 and does not drop to -1.
    EXPECT_EQ(LiveLocalRefs(), GetParam().counted);
  });
  EXPECT_EQ(LocalRefPeak(), GetParam().counted);
}

INSTANTIATE_TEST_SUITE_P(JvmHarness, LocalRefCountTest, ::testing::ValuesIn(kRefCases),
                         [](const ::testing::TestParamInfo<RefCase>& info) {
                           // Test names may hold only letters, digits and underscores, and must
                           // differ within the suite: "NewObject, C form" becomes
                           // "NewObjectCform", apart from "NewObject".
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             // isalnum is undefined for negative values, which a plain char can
                             // have.
                             if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// Frames the library pushes hold what their capacity says; a popped frame
// leaves only the reference it carried out.
TEST(JvmHarness, PushedFramesHaveCapacitiesOfTheirOwn) {
  CallNative([] {
    JNIEnv* env = GetJniEnv();
    env->NewStringUTF("in the native frame");
    ASSERT_EQ(env->PushLocalFrame(32), JNI_OK);
    // These 20 would run over the native frame's 16 but fit in the 32 of the pushed one. With the
    // string made before the push, 21 are live.
    for (int i = 0; i < 20; ++i) env->NewStringUTF("in the pushed frame");
    EXPECT_EQ(LiveLocalRefs(), 21);
    // The string is the 22nd live reference. Popping frees the 21 of the pushed frame and answers
    // a new reference to the string in the outer frame, so 2 remain: the first string and this
    // one.
    jobject kept = env->PopLocalFrame(env->NewStringUTF("carried out"));
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(LiveLocalRefs(), 2);
    // The 25 strings below bring the native frame to 27, the peak of the whole call. Without this
    // request they would run over its capacity of 16.
    ASSERT_EQ(env->EnsureLocalCapacity(30), JNI_OK);
    for (int i = 0; i < 25; ++i) env->NewStringUTF("after EnsureLocalCapacity");
  });
  EXPECT_EQ(LocalRefPeak(), 27);
}

TEST(JvmHarness, OverflowOfAPushedFrameIsReported) {
  EXPECT_NONFATAL_FAILURE(CallNative([] {
                            JNIEnv* env = GetJniEnv();
                            ASSERT_EQ(env->PushLocalFrame(3), JNI_OK);
                            // Four references are far below the native frame's 16, so the report
                            // can only come from the pushed frame's own limit of 3.
                            for (int i = 0; i < 4; ++i) env->NewStringUTF("one too many");
                            // Without the pop the frame would also be reported as unbalanced, and
                            // the macro accepts only one failure.
                            env->PopLocalFrame(nullptr);
                          }),
                          "the library held 4 local references in a frame it pushed of capacity 3");
  TakeJvmOutput();
}

TEST(JvmHarness, FrameLeftPushedIsReported) {
  // One push and no pop leave the balance at 1, the number in the message.
  EXPECT_NONFATAL_FAILURE(CallNative([] { ASSERT_EQ(GetJniEnv()->PushLocalFrame(4), JNI_OK); }),
                          "local frames unbalanced: 1");
  TakeJvmOutput();
}

// Each thread counts its own references.
TEST(JvmHarness, ReferencesAreCountedPerThread) {
  // No count can be -1, so a thread that stopped before counting is told apart from one that
  // counted 0.
  int seenThere = -1;
  std::thread other([&] {
    JNIEnv* env = nullptr;
    // Attaching through the library's VM gives this thread a counting environment. A failed
    // assertion leaves only the lambda, not the test.
    ASSERT_EQ(LibraryVm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
    {
      // This thread does not run inside CallNative, so it opens a tracked frame itself; the block
      // closes it before the thread detaches.
      TrackedNativeFrame frame(kNativeFrameCapacity);
      for (int i = 0; i < 5; ++i) env->NewStringUTF("there");
      seenThere = LiveLocalRefs();
    }
    LibraryVm()->DetachCurrentThread();
  });
  CallNative([&] {
    GetJniEnv()->NewStringUTF("here");
    // Joining inside the call means the other thread has finished its five references before this
    // thread's count is read, and that its write to seenThere is complete before the check at the
    // end.
    other.join();
    EXPECT_EQ(LiveLocalRefs(), 1);
  });
  EXPECT_EQ(seenThere, 5);
}

TEST(JvmHarness, JniCallWithoutExceptionCheckIsReported) {
  LocalFrame frame;
  jobject settings = NewTestSettings();
  jclass cls = FindClass("com/velmor/tarnel/capture/VCaptureSettings");
  jmethodID getFrameRate = MethodId(cls, "getFrameRate", "()I");
  Env()->CallIntMethod(settings, getFrameRate);
  // The second call follows the first with no exception check between them, which is what the
  // JVM's JNI checking warns about.
  Env()->CallIntMethod(settings, getFrameRate);
  EXPECT_THAT(TakeJvmOutput(), HasSubstr("without checking exceptions"));
  // The second call is still unchecked too; this settles it, so that the next JNI call does not
  // bring another warning.
  Env()->ExceptionCheck();
}

TEST(JvmHarness, CallNativeFailsOnAPendingException) {
  jobject settings = NewTestSettings();
  SetSettingsFault(settings, "getBounds", Fault::Throw);
  jclass cls = FindClass("com/velmor/tarnel/capture/VCaptureSettings");
  jmethodID getBounds = MethodId(cls, "getBounds", "()Ljava/awt/Rectangle;");
  // The lambda returns with the injected exception still pending. CallNative has to turn it into a
  // test failure and also clear it, which the check below confirms, or it would disturb the JNI
  // calls that follow.
  EXPECT_NONFATAL_FAILURE(CallNative([&] { return Env()->CallObjectMethod(settings, getBounds); }),
                          "fault injected into getBounds");
  EXPECT_FALSE(Env()->ExceptionCheck());
}

TEST(JvmHarness, CallNativeCarriesTheResultOutOfItsFrame) {
  // The string is made in the frame of the native call and its reference would end with that
  // frame; it can be read here only because CallNative carries the result out.
  jstring text = CallNative([] { return NewJavaString(std::string("kept")); });
  EXPECT_EQ(ToUtf8(text), "kept");
}

TEST(JvmHarness, StringsRoundTripThroughJava) {
  // Empty, ASCII, and characters of two, three and four bytes in UTF-8. The last needs a surrogate
  // pair in Java, which JNI's modified UTF-8 encodes differently from standard UTF-8.
  const std::string texts[] = {"", "abc", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  for (const std::string& text : texts) {
    EXPECT_EQ(ToUtf8(NewJavaString(text)), text);
  }
  // The four bytes are one character, U+1F600, which Java stores as two UTF-16 units.
  EXPECT_EQ(Env()->GetStringLength(NewJavaString(std::string("\xf0\x9f\x98\x80"))), 2);
  // A lone surrogate has no UTF-8 form, and the byte 0xff never occurs in UTF-8. Both come back as
  // U+FFFD, the bytes ef bf bd, with the text around them kept.
  EXPECT_EQ(ToUtf8(NewJavaString(std::u16string(u"a\xD800z"))), "a\xef\xbf\xbdz");
  EXPECT_EQ(ToUtf8(NewJavaString(std::string("a\xff"))), "a\xef\xbf\xbd");
}

TEST(JvmHarness, LogCollectorSeesLinesOfTheLibraryLogger) {
  LogCollector log;
  jobject logger = LibraryLogger();
  CallVoid(logger, "debug", "(Ljava/lang/Object;)V", NewJavaString(std::string("one")));
  CallVoid(logger, "error", "(Ljava/lang/Object;)V", NewJavaString(std::string("two")));
  // ElementsAre checks number and order as well, so a logger that dropped debug lines would fail
  // here.
  EXPECT_THAT(log.Lines(), ElementsAre(LogLine{Level::Debug, "one"}, LogLine{Level::Error, "two"}));
  EXPECT_THAT(SessionLogLines(), HasError("two"));
  log.Clear();
  EXPECT_EQ(log.Count(), 0u);
}

TEST(JvmHarness, EventCollectorSeesEventsFiredThroughTheManager) {
  // The listener is registered by the constructor, so the collector has to exist before the first
  // event is fired.
  EventCollector events;
  constexpr const char* kInit = "(Ljava/lang/Object;Lcom/velmor/tarnel/capture/VCaptureState;)V";
  constexpr const char* kFire = "(Lcom/velmor/tarnel/capture/VCaptureEvent;)V";
  jobject manager = CallStaticObject("com/velmor/tarnel/capture/VCaptureManager", "getInstance",
                                     "()Lcom/velmor/tarnel/capture/VCaptureManager;");
  jobject paused = StaticField("com/velmor/tarnel/capture/VCaptureState", "PAUSED",
                               "Lcom/velmor/tarnel/capture/VCaptureState;");
  jobject fromManager =
      NewObject("com/velmor/tarnel/capture/VCaptureEvent", kInit, manager, paused);
  CallVoid(fromManager, "setScreenCount", "(I)V", 3);
  CallVoid(fromManager, "setCaptureTime", "(I)V", 150);
  CallVoid(fromManager, "setElapsedTime", "(I)V", 250);
  CallVoid(manager, "fireCaptureEvent", kFire, fromManager);
  // The first argument is the event's source. Any object other than the manager will do, so the
  // state constant serves as both, and the record's last member must be false. The counts and
  // times are not set and are expected as 0.
  jobject fromElsewhere =
      NewObject("com/velmor/tarnel/capture/VCaptureEvent", kInit, paused, paused);
  CallVoid(manager, "fireCaptureEvent", kFire, fromElsewhere);
  EXPECT_THAT(events.Events(), ElementsAre(CaptureEventRecord{1, 3, 150, 250, true},
                                           CaptureEventRecord{1, 0, 0, 0, false}));
}

TEST(JvmHarness, TestSettingsCountCallsAndInjectFaults) {
  SettingsSpec plan;
  plan.bounds = {1, 2, 3, 4};
  jobject settings = NewTestSettings(plan);
  jobject bounds = CallObject(settings, "getBounds", "()Ljava/awt/Rectangle;");
  ASSERT_NE(bounds, nullptr);
  // Rectangle computes its hash from position and size, so equal hashes stand in for comparing the
  // four values one by one.
  EXPECT_EQ(CallInt(bounds, "hashCode", "()I"),
            CallInt(NewObject("java/awt/Rectangle", "(IIII)V", 1, 2, 3, 4), "hashCode", "()I"));
  SetSettingsFault(settings, "getBounds", Fault::ReturnNull);
  EXPECT_EQ(CallObject(settings, "getBounds", "()Ljava/awt/Rectangle;"), nullptr);
  SetSettingsFault(settings, "isTrayIconBlinks", Fault::Throw);
  EXPECT_NONFATAL_FAILURE(CallBoolean(settings, "isTrayIconBlinks", "()Z"),
                          "fault injected into isTrayIconBlinks");
  // The call that was made to return null counts like the first one, and the one that threw is in
  // the sequence too: a fault changes the answer, not the record of the call.
  EXPECT_EQ(JavaCalls::Count("VCaptureSettings.getBounds"), 2);
  EXPECT_THAT(JavaCalls::Sequence(),
              ElementsAre("VCaptureSettings.getBounds", "VCaptureSettings.getBounds",
                          "VCaptureSettings.isTrayIconBlinks"));
}

TEST(JvmHarness, ForgedModeAnswersItsOrdinal) {
  jclass modeClass = FindClass("com/velmor/tarnel/capture/VCaptureSettings$Mode");
  for (int value : {0, 1, 2, 7}) {
    jobject mode = ModeWithOrdinal(value);
    ASSERT_NE(mode, nullptr);
    // The ordinal alone could come from an object of another class, so the forged mode must also
    // be an instance of the enum type.
    EXPECT_TRUE(Env()->IsInstanceOf(mode, modeClass));
    EXPECT_EQ(CallInt(mode, "ordinal", "()I"), value);
  }
}

TEST(JvmHarness, TestBundleServesAndCountsTexts) {
  TestBundle bundle({{"a.key", "text"}});
  jobject manager = CallStaticObject("com/velmor/tarnel/resource/VResourceManager", "getInstance",
                                     "()Lcom/velmor/tarnel/resource/VResourceManager;");
  constexpr const char* kGetString = "(Ljava/lang/String;)Ljava/lang/String;";
  auto text = static_cast<jstring>(
      CallObject(manager, "getString", kGetString, NewJavaString(std::string("a.key"))));
  EXPECT_EQ(ToUtf8(text), "text");
  // A key the bundle lacks gives null, yet the lookup is counted below like a successful one, so
  // tests can see which texts were asked for.
  EXPECT_EQ(CallObject(manager, "getString", kGetString, NewJavaString(std::string("missing"))),
            nullptr);
  EXPECT_EQ(JavaCalls::Count("ResourceBundle:a.key"), 1);
  EXPECT_EQ(JavaCalls::Count("ResourceBundle:missing"), 1);
}

TEST(JvmHarness, CountingVmForwardsAndCounts) {
  CountingJavaVM counting(Vm());
  JNIEnv* env = nullptr;
  ASSERT_EQ(counting.vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2), JNI_OK);
  // The environment is the real one of this thread, as the call was forwarded, and a total of 1
  // shows that this single request touched no other counter.
  EXPECT_EQ(env, Env());
  EXPECT_EQ(counting.getEnvCalls, 1);
  EXPECT_EQ(counting.lastGetEnvVersion, JNI_VERSION_1_2);
  EXPECT_EQ(counting.Total(), 1);
}

}  // namespace
}  // namespace capture::test
