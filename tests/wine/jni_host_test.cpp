// The stand-in JVM must catch what a real JVM would refuse, and pass values
// through the variadic, va_list and jvalue-array call forms exactly: the
// harness's verdicts on Capture.dll rest on it.
#include "jni_host.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

// Class names use slashes, as FindClass expects, and the trailing slash lets Cls append the simple
// name directly.
const char PKG[] = "com/velmor/tarnel/capture/";

std::string Cls(const char* name) { return std::string(PKG) + name; }

// Gives each test a fresh host with the current thread attached and one native call open, so local
// references have a frame to live in. Problems are not checked at the end; a test that expects
// none has to say so itself.
class JniHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    env = host.AttachCurrentThread();
    // Needs the env from AttachCurrentThread, so the two lines cannot be swapped.
    host.BeginNativeCall(env);
  }

  void TearDown() override { host.DetachCurrentThread(); }

  // Matches any part of any problem recorded so far, so a test can name just the slot or the
  // telling words. It cannot tell which call recorded the problem; order the checks accordingly.
  bool HasProblem(const std::string& part) {
    for (const std::string& p : host.Problems()) {
      if (p.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Fetches the constant as native code would, by calling values() and indexing the array. Each
  // use leaves several local references in the current frame, which matters to a test that counts
  // them.
  jobject StateConstant(jint ordinal) {
    jclass cls = env->FindClass(Cls("VCaptureState").c_str());
    jmethodID values =
        env->GetStaticMethodID(cls, "values", "()[Lcom/velmor/tarnel/capture/VCaptureState;");
    jobjectArray all = static_cast<jobjectArray>(env->CallStaticObjectMethod(cls, values));
    return env->GetObjectArrayElement(all, ordinal);
  }

  JniHost host;
  JNIEnv* env = nullptr;
};

// One member lookup and its expected outcome. The kind of lookup, static or instance, is part of
// the question: the same name and signature can be found one way and refused the other.
struct Lookup {
  const char* cls;
  const char* name;
  const char* sig;
  bool isStatic;
  bool found;
};

class JniHostLookupTest : public JniHostTest, public ::testing::WithParamInterface<Lookup> {};

// The host-interface members are found with their exact signatures; a
// near-miss is refused like a JVM refuses it, with NoSuchMethodError pending.
TEST_P(JniHostLookupTest, FindsExactlyTheDeclaredMembers) {
  const Lookup& l = GetParam();
  jclass cls = env->FindClass(l.cls);
  ASSERT_NE(cls, nullptr) << l.cls;
  // Only the matching lookup function is called, so a row with the wrong isStatic tests the
  // refusal by kind.
  jmethodID id = l.isStatic ? env->GetStaticMethodID(cls, l.name, l.sig)
                            : env->GetMethodID(cls, l.name, l.sig);
  EXPECT_EQ(id != nullptr, l.found) << l.cls << "." << l.name << l.sig;
  // The ID and the exception must exclude each other: a found member leaves nothing pending, and a
  // refused one returns null with an exception.
  EXPECT_EQ(env->ExceptionCheck() == JNI_TRUE, !l.found);
  // Builds the opening of the expected text, such as (org/apache/log4j/Logger, "debug", so the
  // problem must name both the class and the member.
  EXPECT_EQ(HasProblem(std::string("(") + l.cls + ", \"" + l.name + "\""), !l.found);
  env->ExceptionClear();
}

// The refused rows are each wrong in one respect: isTrayIconVisible in its return type,
// getFrameRate and the second getInstance in being static or not, the second constructor in a
// parameter. Logger.debug is declared with Object, so asking for String fails even though a String
// could be passed to it.
INSTANTIATE_TEST_SUITE_P(
    HostInterface, JniHostLookupTest,
    ::testing::Values(
        Lookup{"com/velmor/tarnel/capture/VCaptureSettings", "getMode",
               "()Lcom/velmor/tarnel/capture/VCaptureSettings$Mode;", false, true},
        Lookup{"com/velmor/tarnel/capture/VCaptureSettings$Mode", "ordinal", "()I", false, true},
        Lookup{"com/velmor/tarnel/capture/VCaptureSettings", "getBounds", "()Ljava/awt/Rectangle;",
               false, true},
        Lookup{"com/velmor/tarnel/capture/VCaptureSettings", "isTrayIconVisible", "()Z", false,
               true},
        Lookup{"com/velmor/tarnel/capture/VCaptureSettings", "isTrayIconVisible", "()I", false,
               false},
        Lookup{"com/velmor/tarnel/capture/VCaptureSettings", "getFrameRate", "()I", true, false},
        Lookup{"com/velmor/tarnel/capture/VCaptureEvent", "<init>",
               "(Ljava/lang/Object;Lcom/velmor/tarnel/capture/VCaptureState;)V", false, true},
        Lookup{"com/velmor/tarnel/capture/VCaptureEvent", "<init>", "(Ljava/lang/Object;I)V", false,
               false},
        Lookup{"com/velmor/tarnel/capture/VCaptureManager", "getInstance",
               "()Lcom/velmor/tarnel/capture/VCaptureManager;", true, true},
        Lookup{"com/velmor/tarnel/capture/VCaptureManager", "getInstance",
               "()Lcom/velmor/tarnel/capture/VCaptureManager;", false, false},
        Lookup{"com/velmor/tarnel/capture/VCaptureSession$Status", "values",
               "()[Lcom/velmor/tarnel/capture/VCaptureSession$Status;", true, true},
        Lookup{"com/velmor/tarnel/resource/VResourceManager", "getString",
               "(Ljava/lang/String;)Ljava/lang/String;", false, true},
        Lookup{"org/apache/log4j/LogManager", "getLogger",
               "(Ljava/lang/String;)Lorg/apache/log4j/Logger;", true, true},
        Lookup{"org/apache/log4j/Logger", "debug", "(Ljava/lang/String;)V", false, false},
        Lookup{"org/apache/log4j/Logger", "error", "(Ljava/lang/Object;)V", false, true}));

TEST_F(JniHostTest, UnknownClassIsAProblemWithNoClassDefFoundError) {
  // A nested class needs a dollar sign in its binary name; the dot here makes the name unknown.
  EXPECT_EQ(env->FindClass("com/velmor/tarnel/capture/VCaptureSettings.Mode"), nullptr);
  // ExceptionOccurred returns a reference but leaves the exception pending, so the test has to
  // clear it separately.
  jthrowable pending = env->ExceptionOccurred();
  ASSERT_NE(pending, nullptr);
  EXPECT_TRUE(env->IsInstanceOf(pending, env->FindClass("java/lang/NoClassDefFoundError")));
  env->ExceptionClear();
  EXPECT_TRUE(HasProblem("no such class"));
}

// A va_list can only be started inside a variadic function, so this wrapper exists to reach
// CallVoidMethodV. The caller of the V form keeps ownership of the list and ends it.
void CallVoidV(JNIEnv* env, jobject obj, jmethodID m, ...) {
  va_list ap;
  va_start(ap, m);
  env->CallVoidMethodV(obj, m, ap);
  va_end(ap);
}

// An event built and fired through all three argument forms arrives with
// every value in place: the source, the state and the three numbers.
TEST_F(JniHostTest, EventReachesTheManagerThroughEveryCallForm) {
  jclass managerClass = env->FindClass(Cls("VCaptureManager").c_str());
  jobject manager = env->CallStaticObjectMethod(
      managerClass, env->GetStaticMethodID(managerClass, "getInstance",
                                           "()Lcom/velmor/tarnel/capture/VCaptureManager;"));
  jclass eventClass = env->FindClass(Cls("VCaptureEvent").c_str());
  jmethodID init = env->GetMethodID(
      eventClass, "<init>", "(Ljava/lang/Object;Lcom/velmor/tarnel/capture/VCaptureState;)V");
  // The variadic constructor call carries two references, the manager as source and the state with
  // ordinal 1; both are checked in the recorded event.
  jobject event = env->NewObject(eventClass, init, manager, StateConstant(1));
  ASSERT_NE(event, nullptr);

  // The cast fixes the type that goes through the ellipsis, where no prototype would convert it to
  // jint.
  env->CallVoidMethod(event, env->GetMethodID(eventClass, "setScreenCount", "(I)V"), jint(7));
  jvalue time;
  time.i = -123456;
  // The A form takes a pointer to an array of jvalue, and one argument makes the address of a
  // single jvalue enough. The negative number shows that the sign survives.
  env->CallVoidMethodA(event, env->GetMethodID(eventClass, "setCaptureTime", "(I)V"), &time);
  // The largest jint goes through the va_list form, so a lost high bit or a shortened value would
  // show.
  CallVoidV(env, event, env->GetMethodID(eventClass, "setElapsedTime", "(I)V"), jint(0x7FFFFFFF));
  env->CallVoidMethod(manager,
                      env->GetMethodID(managerClass, "fireCaptureEvent",
                                       "(Lcom/velmor/tarnel/capture/VCaptureEvent;)V"),
                      event);

  std::vector<HostCaptureEvent> events = host.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].state, 1);
  EXPECT_EQ(events[0].screenCount, 7);
  EXPECT_EQ(events[0].captureTime, -123456);
  EXPECT_EQ(events[0].elapsedTime, 0x7FFFFFFF);
  EXPECT_TRUE(events[0].sourceIsManager);
  EXPECT_TRUE(events[0].settersCalled);
  // Right values are not enough: none of the three call forms may have recorded a problem on the
  // way.
  EXPECT_TRUE(host.Problems().empty());
}

TEST_F(JniHostTest, SettingsObjectAnswersWhatItWasGiven) {
  HostSettings s;
  s.modeOrdinal = 1;
  // A negative left edge must come back unchanged through GetIntField.
  s.x = -1280;
  s.y = 20;
  s.width = 640;
  s.height = 480;
  // The first number is the key code and the second the modifiers, as the getCode and getModifiers
  // checks below show. Two different values reveal a swap.
  s.pauseHotKey = {0x50, 0x80};
  s.trayIconBlinks = true;
  jobject settings = host.NewSettings(env, s);
  jclass cls = env->FindClass(Cls("VCaptureSettings").c_str());

  jobject mode = env->CallObjectMethod(
      settings,
      env->GetMethodID(cls, "getMode", "()Lcom/velmor/tarnel/capture/VCaptureSettings$Mode;"));
  jclass modeClass = env->FindClass(Cls("VCaptureSettings$Mode").c_str());
  // The mode comes back as an enum object, so its ordinal method is called to compare it with
  // modeOrdinal.
  EXPECT_EQ(env->CallIntMethod(mode, env->GetMethodID(modeClass, "ordinal", "()I")), 1);

  jclass rectClass = env->FindClass("java/awt/Rectangle");
  jobject bounds =
      env->CallObjectMethod(settings, env->GetMethodID(cls, "getBounds", "()Ljava/awt/Rectangle;"));
  EXPECT_EQ(env->GetIntField(bounds, env->GetFieldID(rectClass, "x", "I")), -1280);
  EXPECT_EQ(env->GetIntField(bounds, env->GetFieldID(rectClass, "height", "I")), 480);

  jclass keyClass = env->FindClass(Cls("VKeyStroke").c_str());
  jobject pause = env->CallObjectMethod(
      settings,
      env->GetMethodID(cls, "getPauseHotKey", "()Lcom/velmor/tarnel/capture/VKeyStroke;"));
  EXPECT_EQ(env->CallIntMethod(pause, env->GetMethodID(keyClass, "getCode", "()I")), 0x50);
  EXPECT_EQ(env->CallIntMethod(pause, env->GetMethodID(keyClass, "getModifiers", "()I")), 0x80);

  // Only the blinking flag was set, so the pair of checks fails if the two tray icon getters read
  // the same setting.
  EXPECT_EQ(env->CallBooleanMethod(settings, env->GetMethodID(cls, "isTrayIconBlinks", "()Z")),
            JNI_TRUE);
  EXPECT_EQ(env->CallBooleanMethod(settings, env->GetMethodID(cls, "isTrayIconVisible", "()Z")),
            JNI_FALSE);
  EXPECT_TRUE(host.Problems().empty());
}

// One wrong use of JNI. The act is a plain function pointer, so its lambda cannot capture and has
// only the env to work with; problem is a part of the expected text, and what is printed on
// failure.
struct Misuse {
  const char* what;
  void (*act)(JNIEnv* env);
  const char* problem;
};

class JniHostMisuseTest : public JniHostTest, public ::testing::WithParamInterface<Misuse> {};

// Each misuse is recorded with the slot that saw it.
TEST_P(JniHostMisuseTest, IsRecorded) {
  // The act runs inside the native call opened by SetUp, and the problem is looked up straight
  // after, before TearDown detaches the thread.
  GetParam().act(env);
  EXPECT_TRUE(HasProblem(GetParam().problem)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, JniHostMisuseTest,
    ::testing::Values(
        Misuse{"an int call of a void method",
               [](JNIEnv* env) {
                 jclass cls = env->FindClass("com/velmor/tarnel/capture/VCaptureEvent");
                 jclass mgr = env->FindClass("com/velmor/tarnel/capture/VCaptureManager");
                 jobject m = env->CallStaticObjectMethod(
                     mgr, env->GetStaticMethodID(mgr, "getInstance",
                                                 "()Lcom/velmor/tarnel/capture/VCaptureManager;"));
                 // A method whose signature ends in V is called through the int slot; the expected
                 // text is that slot's name.
                 env->CallIntMethod(m, env->GetMethodID(cls, "setScreenCount", "(I)V"), jint(1));
               },
               "CallIntMethod"},
        Misuse{"a static method called as an instance method",
               [](JNIEnv* env) {
                 jclass mgr = env->FindClass("com/velmor/tarnel/capture/VCaptureManager");
                 jmethodID get = env->GetStaticMethodID(
                     mgr, "getInstance", "()Lcom/velmor/tarnel/capture/VCaptureManager;");
                 jobject m = env->CallStaticObjectMethod(mgr, get);
                 // The same ID was used correctly one line earlier to get the object, so only the
                 // kind of call is wrong here.
                 env->CallObjectMethod(m, get);
               },
               "called as an instance method"},
        Misuse{"a method called on null",
               [](JNIEnv* env) {
                 jclass logger = env->FindClass("org/apache/log4j/Logger");
                 // The first null is the object under test; the last one is merely the message
                 // argument of debug.
                 env->CallVoidMethod(
                     nullptr, env->GetMethodID(logger, "debug", "(Ljava/lang/Object;)V"), nullptr);
                 env->ExceptionClear();
               },
               "called on null"},
        Misuse{"a JNI call with an exception pending",
               [](JNIEnv* env) {
                 // This lookup is meant to fail: it leaves NoClassDefFoundError pending for the
                 // next call. The expected text names NewStringUTF, so the failed lookup's own
                 // problem cannot satisfy the row.
                 env->FindClass("no/such/Class");
                 env->NewStringUTF("after the exception");
                 env->ExceptionClear();
               },
               "NewStringUTF: called with a Java exception pending"},
        Misuse{"an argument of the wrong class",
               [](JNIEnv* env) {
                 jclass mgr = env->FindClass("com/velmor/tarnel/capture/VCaptureManager");
                 jobject m = env->CallStaticObjectMethod(
                     mgr, env->GetStaticMethodID(mgr, "getInstance",
                                                 "()Lcom/velmor/tarnel/capture/VCaptureManager;"));
                 // The signature asks for a VCaptureEvent and gets a String. The ellipsis hides
                 // this from the C++ compiler, so only the host can notice.
                 env->CallVoidMethod(
                     m,
                     env->GetMethodID(mgr, "fireCaptureEvent",
                                      "(Lcom/velmor/tarnel/capture/VCaptureEvent;)V"),
                     env->NewStringUTF("not an event"));
               },
               "is a java/lang/String"},
        Misuse{"an array index out of bounds",
               [](JNIEnv* env) {
                 jclass cls = env->FindClass("com/velmor/tarnel/capture/VCaptureState");
                 jobject all = env->CallStaticObjectMethod(
                     cls, env->GetStaticMethodID(cls, "values",
                                                 "()[Lcom/velmor/tarnel/capture/VCaptureState;"));
                 // Index 3 is the first one past an array of three constants, whose valid indexes
                 // are 0 to 2.
                 env->GetObjectArrayElement(static_cast<jobjectArray>(all), 3);
                 env->ExceptionClear();
               },
               "index 3 out of bounds"}));

// A local reference dies with its native frame; one kept past it (say, a
// jclass cached in a static without NewGlobalRef) is caught at its next use.
TEST_F(JniHostTest, LocalReferencesDieWithTheirNativeCall) {
  // FindClass returns a local reference, which is why the cached class goes stale while the global
  // one made from it stays usable.
  jclass cached = env->FindClass("java/lang/String");
  jobject global = env->NewGlobalRef(cached);
  jstring a = env->NewStringUTF("a");
  env->DeleteLocalRef(a);
  NativeFrameStats stats = host.EndNativeCall(env);
  // Two local references, the class and the string, were alive together, so the peak is 2;
  // deleting the string leaves 1. The global reference counts in neither number.
  EXPECT_EQ(stats.liveAtReturn, 1u);
  EXPECT_EQ(stats.peak, 2u);

  host.BeginNativeCall(env);
  // Makes a new local reference in the second frame before the stale one is used, so the host must
  // still tell the old reference from a new one.
  env->NewStringUTF("b");
  EXPECT_TRUE(host.Problems().empty());
  // The global reference is valid here, so the problem can only come from the cached one. The
  // empty check above shows that nothing earlier recorded it.
  env->IsInstanceOf(global, cached);
  EXPECT_TRUE(HasProblem("IsInstanceOf: local reference used after its frame ended"));
}

TEST_F(JniHostTest, PopLocalFrameKeepsOnlyItsResult) {
  ASSERT_EQ(env->PushLocalFrame(4), JNI_OK);
  jstring inner = env->NewStringUTF("kept");
  env->NewStringUTF("dropped");
  // PopLocalFrame ends the inner frame and returns a new reference to the same string in the outer
  // one. From here on inner is dead and only kept may be used.
  jstring kept = static_cast<jstring>(env->PopLocalFrame(inner));
  EXPECT_EQ(env->GetStringLength(kept), 4);
  EXPECT_TRUE(host.Problems().empty());
  env->GetStringLength(inner);
  EXPECT_TRUE(HasProblem("GetStringLength: local reference used after its frame ended"));
  // Of the references made in this test only kept is still alive: inner and the dropped string
  // went with their frame.
  EXPECT_EQ(host.EndNativeCall(env).liveAtReturn, 1u);
}

// Leaves three things behind at once: a pushed frame, an unreleased character buffer and a pending
// exception. EndNativeCall must report each of them, not stop at the first.
TEST_F(JniHostTest, NativeLeftoversAreReportedAtReturn) {
  env->PushLocalFrame(2);
  jstring s = env->NewStringUTF("x");
  env->GetStringChars(s, nullptr);
  // The failing lookup comes last, since any later call such as GetStringChars would run with its
  // exception pending and record a problem of its own.
  env->FindClass("no/such/Class");
  host.EndNativeCall(env);
  EXPECT_TRUE(HasProblem("frame of PushLocalFrame still pushed"));
  EXPECT_TRUE(HasProblem("without releasing GetStringChars(\"x\")"));
  EXPECT_TRUE(HasProblem("exception pending: java/lang/NoClassDefFoundError"));
}

// Strings are UTF-16 inside; NewStringUTF takes modified UTF-8.
TEST_F(JniHostTest, StringsConvertBetweenModifiedUtf8AndUtf16) {
  // Nine bytes make five units: sequences of one, two, three, two and one byte. The NUL is written
  // as C0 80, because a raw zero would end the input early.
  jstring s = env->NewStringUTF("a\xC3\xA9\xE2\x82\xAC\xC0\x80z");  // a, e-acute, euro sign, NUL, z
  ASSERT_EQ(env->GetStringLength(s), 5);
  jboolean isCopy = JNI_FALSE;
  const jchar* chars = env->GetStringChars(s, &isCopy);
  EXPECT_EQ(chars[0], u'a');
  EXPECT_EQ(chars[1], 0x00E9);
  EXPECT_EQ(chars[2], 0x20AC);
  EXPECT_EQ(chars[3], 0);
  EXPECT_EQ(chars[4], u'z');
  env->ReleaseStringChars(s, chars);
  const char* utf = env->GetStringUTFChars(s, nullptr);
  // STREQ stops at the first zero byte, yet compares the whole text, because the embedded NUL
  // comes back as C0 80.
  EXPECT_STREQ(utf, "a\xC3\xA9\xE2\x82\xAC\xC0\x80z");
  env->ReleaseStringUTFChars(s, utf);
  EXPECT_TRUE(host.Problems().empty());
  // This address was released two lines earlier and is now only a key to look up. It is no longer
  // in the map, so the call records a problem and frees nothing.
  env->ReleaseStringChars(s, reinterpret_cast<const jchar*>(utf));
  EXPECT_TRUE(HasProblem("ReleaseStringChars: not a buffer"));

  const jchar units[] = {0xD83D, 0xDE00, u'!'};  // a surrogate pair stays two units
  jstring wide = env->NewString(units, 3);
  EXPECT_EQ(env->GetStringLength(wide), 3);
  const char* wideUtf = env->GetStringUTFChars(wide, nullptr);
  // Each half of the pair takes three bytes of its own, D83D as ED A0 BD and DE00 as ED B8 80,
  // where plain UTF-8 would use four for both.
  EXPECT_STREQ(wideUtf, "\xED\xA0\xBD\xED\xB8\x80!");
  env->ReleaseStringUTFChars(wide, wideUtf);
}

TEST_F(JniHostTest, LoggerRecordsLevelNameAndText) {
  jclass manager = env->FindClass("org/apache/log4j/LogManager");
  jclass loggerClass = env->FindClass("org/apache/log4j/Logger");
  jobject logger = env->CallStaticObjectMethod(
      manager,
      env->GetStaticMethodID(manager, "getLogger", "(Ljava/lang/String;)Lorg/apache/log4j/Logger;"),
      env->NewStringUTF("NativeScreenCapture"));
  // The String is passed where the signature says Object, which the host must accept since every
  // class derives from it.
  env->CallVoidMethod(logger, env->GetMethodID(loggerClass, "error", "(Ljava/lang/Object;)V"),
                      env->NewStringUTF("Unable to hook mouse"));
  std::vector<HostLogLine> lines = host.LogLines();
  ASSERT_EQ(lines.size(), 1u);
  // The level comes from which method was called, the name from the getLogger argument and the
  // text from the message, so one line checks three separate paths.
  EXPECT_EQ(lines[0].level, "ERROR");
  EXPECT_EQ(lines[0].logger, "NativeScreenCapture");
  EXPECT_EQ(lines[0].text, "Unable to hook mouse");
}

TEST_F(JniHostTest, StatusConstantsAreKnownByOrdinal) {
  jclass cls = env->FindClass(Cls("VCaptureSession$Status").c_str());
  jobject all = env->CallStaticObjectMethod(
      cls, env->GetStaticMethodID(cls, "values",
                                  "()[Lcom/velmor/tarnel/capture/VCaptureSession$Status;"));
  ASSERT_EQ(env->GetArrayLength(static_cast<jarray>(all)), 3);
  EXPECT_EQ(host.StatusOrdinal(env, env->GetObjectArrayElement(static_cast<jobjectArray>(all), 1)),
            1);
  // A state constant has ordinal 1 too, so -1 shows that StatusOrdinal looks at the class and not
  // just the number.
  EXPECT_EQ(host.StatusOrdinal(env, StateConstant(1)), -1);
}

// Runs on a thread that is never attached and reports through its exit code: 1 if GetEnv answered
// as expected, 0 otherwise.
DWORD WINAPI AskForEnv(void* param) {
  JniHost* host = static_cast<JniHost*>(param);
  // Starts as a non-null dummy, so a null afterwards proves that GetEnv cleared the result even
  // though it failed.
  void* env = reinterpret_cast<void*>(1);
  jint rc = host->Vm()->GetEnv(&env, JNI_VERSION_1_2);
  return rc == JNI_EDETACHED && env == nullptr ? 1 : 0;
}

TEST_F(JniHostTest, GetEnvAnswersOnlyAttachedThreads) {
  void* mine = nullptr;
  EXPECT_EQ(host.Vm()->GetEnv(&mine, JNI_VERSION_1_2), JNI_OK);
  EXPECT_EQ(mine, env);

  HANDLE thread = CreateThread(nullptr, 0, &AskForEnv, &host, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread uses the fixture's host, so it is waited for before the test goes on. If it were
  // still running after five seconds, its exit code would read as STILL_ACTIVE (259) and the check
  // for 1 would fail.
  WaitForSingleObject(thread, 5000);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 1u) << "GetEnv on a thread never attached must give JNI_EDETACHED and no env";
  EXPECT_TRUE(HasProblem("is not attached to the JVM"));
}

// A slot the host does not provide ends the process, naming the slot.
TEST(JniHostDeathTest, MissingSlotEndsTheProcessNamingIt) {
  // The block runs in a child process, which the missing slot ends, so the host is created inside
  // it and not taken from the fixture. Code 3 is the one Fatal passes to TerminateProcess, and the
  // pattern is matched against what Fatal wrote to stderr.
  EXPECT_EXIT(
      {
        JniHost host;
        JNIEnv* env = host.AttachCurrentThread();
        env->GetVersion();
      },
      ::testing::ExitedWithCode(3), "JNIEnv function GetVersion");
}

}  // namespace
