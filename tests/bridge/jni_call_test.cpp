// The bridge's way into Java: failed look-ups and Java exceptions are
// cleared and logged with the caller's line, and an operation's local frame
// keeps only what it hands back.
#include <string>
#include <utility>
#include <vector>

#include "bridge/JniCall.h"
#include "bridge/JniEnv.h"
#include "capture_test.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the bridge's JNI helpers inside native calls and checks three things afterwards: the
// result, the log lines and the number of live local references. The table of failing look-ups
// feeds one parameterized test, in which LookedUp must turn each failure into the caller's own log
// line. ClearJavaException and VLocalFrame are tested against the real VM first. FullEnvironment
// then stands in for a JNIEnv whose frames cannot be pushed, a failure that is hard to bring about
// in a real VM.
struct LookUpCase {
  const char* name;
  // Looks up through the library's environment; null when not found.
  bool (*lookUp)(JNIEnv* env, jclass string);
  const char* line;
};

void PrintTo(const LookUpCase& c, std::ostream* out) { *out << c.name; }

const LookUpCase kMissing[] = {
    {"Class",
     [](JNIEnv* env, jclass) {
       // The arguments after the format fill its placeholders, as in printf; the table's expected
       // line is the finished text.
       return LookedUp(env, env->FindClass("com/example/Missing"), "Op class %s not found",
                       "com/example/Missing") != nullptr;
     },
     "Op class com/example/Missing not found"},
    {"Method",
     [](JNIEnv* env, jclass string) {
       return LookedUp(env, env->GetMethodID(string, "missing", "()I"), "Op method %s%s not found",
                       "missing", "()I") != nullptr;
     },
     "Op method missing()I not found"},
    {"StaticMethod",
     [](JNIEnv* env, jclass string) {
       // String does have length()I, but as an instance method, so the static look-up fails all
       // the same.
       return LookedUp(env, env->GetStaticMethodID(string, "length", "()I"),
                       "%s Unable to find method %s", "Op", "length") != nullptr;
     },
     "Op Unable to find method length"},
    {"Field",
     [](JNIEnv* env, jclass string) {
       return LookedUp(env, env->GetFieldID(string, "missing", "I"),
                       "Op field missing not found") != nullptr;
     },
     "Op field missing not found"},
};

class LookedUpTest : public ::testing::TestWithParam<LookUpCase> {
protected:
  LogCollector log;
};

// The look-up's own error is cleared (CallNative fails on one left pending)
// and leaves no local reference behind.
TEST_P(LookedUpTest, MissingMemberLogsTheCallersLineOnly) {
  const LookUpCase& c = GetParam();
  // A count cannot be -1, so a value that was never set stands out in a failure message.
  int before = -1;
  int after = -1;
  bool found = CallNative([&] {
    JNIEnv* env = GetJniEnv();
    jclass string = env->FindClass("java/lang/String");
    // Counted after FindClass, so the reference to the String class is in both counts and only the
    // look-up can make them differ.
    before = LiveLocalRefs();
    bool result = c.lookUp(env, string);
    after = LiveLocalRefs();
    return result;
  });
  EXPECT_FALSE(found);
  EXPECT_EQ(after, before);
  // ElementsAre asks for exactly one line, so an extra message from the bridge itself would fail
  // the test too.
  EXPECT_THAT(log.Lines(), ElementsAre(LogLine{Level::Error, c.line}));
}

INSTANTIATE_TEST_SUITE_P(Missing, LookedUpTest, ::testing::ValuesIn(kMissing),
                         [](const ::testing::TestParamInfo<LookUpCase>& info) {
                           return info.param.name;
                         });

TEST(LookedUp, PresentMemberIsReturnedAndNothingLogged) {
  LogCollector log;
  bool found = CallNative([] {
    JNIEnv* env = GetJniEnv();
    jclass string = LookedUp(env, env->FindClass("java/lang/String"), "Op class not found");
    // The method look-up needs a valid class, so it is skipped when the class was not found.
    return string != nullptr &&
           LookedUp(env, env->GetMethodID(string, "length", "()I"), "Op method not found");
  });
  EXPECT_TRUE(found);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST(ClearJavaException, HandsThePendingExceptionsDescriptionToTheCaller) {
  std::string described;
  int refs = -1;
  bool cleared = CallNative([&] {
    JNIEnv* env = GetJniEnv();
    jclass failure = env->FindClass("java/lang/IllegalStateException");
    env->ThrowNew(failure, "broken getter");
    // DeleteLocalRef is among the few JNI calls allowed while an exception is pending. Dropping
    // the class here lets the count below start from nothing.
    env->DeleteLocalRef(failure);
    // The text is copied into a std::string within the callback, so the test needs the pointer
    // only while the callback runs.
    bool result = ClearJavaException(env, [&](const char* thrown) { described = thrown; });
    refs = LiveLocalRefs();
    return result;
  });
  EXPECT_TRUE(cleared);
  EXPECT_EQ(described, "java.lang.IllegalStateException: broken getter");
  // Zero means that the references used to fetch and describe the exception were released as well.
  EXPECT_EQ(refs, 0);
}

TEST(ClearJavaException, WithoutAnExceptionTheCallerLogsNothing) {
  bool called = false;
  bool cleared = CallNative(
      [&] { return ClearJavaException(GetJniEnv(), [&](const char*) { called = true; }); });
  EXPECT_FALSE(cleared);
  // The callback must stay unused, since callers do their logging in it.
  EXPECT_FALSE(called);
}

TEST(VLocalFrame, PopKeepsOnlyTheResult) {
  int inside = -1;
  int outside = -1;
  jstring kept = nullptr;
  std::string text;
  CallNative([&] {
    JNIEnv* env = GetJniEnv();
    {
      // Room for the three strings made below.
      VLocalFrame frame(env, 3);
      // A failed ASSERT leaves only this lambda, not the test; the counts would then still be -1
      // and fail the checks below.
      ASSERT_TRUE(frame.Pushed());
      env->NewStringUTF("dropped");
      jstring result = env->NewStringUTF("kept");
      env->NewStringUTF("dropped too");
      inside = LiveLocalRefs();
      // The reference in result dies with the frame. Pop hands back a new one to the same string
      // that belongs to the surrounding frame, and only that one may be used from here on.
      kept = frame.Pop(result);
    }
    outside = LiveLocalRefs();
    // Converted while still inside the native call, because the kept local reference ends with it.
    text = ToUtf8(kept);
  });
  EXPECT_EQ(inside, 3);
  // Of the three references counted inside, only the one handed to Pop is left.
  EXPECT_EQ(outside, 1);
  EXPECT_EQ(text, "kept");
}

TEST(VLocalFrame, EndingWithoutPopDropsEverything) {
  int outside = -1;
  CallNative([&] {
    JNIEnv* env = GetJniEnv();
    {
      VLocalFrame frame(env, 2);
      env->NewStringUTF("one");
      // The frame's destructor runs at the closing brace and has to pop the frame, as nothing
      // called Pop.
      env->NewStringUTF("two");
    }
    outside = LiveLocalRefs();
  });
  EXPECT_EQ(outside, 0);
}

// An environment whose PushLocalFrame fails as a VM out of memory does:
// JNI_ERR with an OutOfMemoryError pending.
struct FullEnvironment {
  // The counters are static because the JNI table holds plain function pointers, which get the
  // JNIEnv but no FullEnvironment object.
  static int cleared;
  static int popped;
  static jint JNICALL PushLocalFrame(JNIEnv*, jint) { return JNI_ERR; }
  static jobject JNICALL PopLocalFrame(JNIEnv*, jobject) {
    ++popped;
    return nullptr;
  }
  static void JNICALL ExceptionClear(JNIEnv*) { ++cleared; }

  FullEnvironment() {
    // Static counters outlive the object, so each new environment starts them again from zero.
    cleared = popped = 0;
    table.PushLocalFrame = &PushLocalFrame;
    table.PopLocalFrame = &PopLocalFrame;
    table.ExceptionClear = &ExceptionClear;
    env.functions = &table;
  }

  // Entries not set in the constructor stay null, so the frame code may call only the three
  // functions filled in there.
  JNINativeInterface_ table = {};
  JNIEnv env;
};
int FullEnvironment::cleared;
int FullEnvironment::popped;

// Popping a frame that was never pushed would end the caller's frame instead.
TEST(VLocalFrame, FrameThatCannotBePushedIsLoggedClearedAndNotPopped) {
  // Each pair gives a caller's name and the lines expected for it; a null name selects the plain
  // Pushed check, which must log nothing.
  const std::pair<const char*, std::vector<LogLine>> cases[] = {
      {"FireCaptureEvent", {{Level::Error, "FireCaptureEvent out of local references"}}},
      {nullptr, {}},
  };
  for (const auto& [caller, lines] : cases) {
    LogCollector log;
    FullEnvironment full;
    {
      // The inner block ends the frame before the counters are read, so a pop made by its
      // destructor would be counted.
      VLocalFrame frame(&full.env, 4);
      // The frame itself logs nothing; a caller that names itself does.
      EXPECT_FALSE(caller ? FramePushed(frame, caller) : frame.Pushed());
    }
    // Exactly one clear: the pending error must not reach the caller, whether or not the caller
    // gave a name.
    EXPECT_EQ(FullEnvironment::cleared, 1);
    EXPECT_EQ(FullEnvironment::popped, 0);
    EXPECT_EQ(log.Lines(), lines) << (caller ? caller : "no caller");
  }
}

}  // namespace
}  // namespace capture::test
