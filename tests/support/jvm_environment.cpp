#include "jvm_environment.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "event_collector.h"
#include "java_calls.h"
#include "jni_helpers.h"
#include "local_refs.h"
#include "log_collector.h"

namespace capture::test {

namespace {

// Room for whatever a test creates itself; library calls made through
// CallNative get a frame of their own with what the JVM guarantees.
constexpr jint kTestFrameCapacity = 512;

JavaVM* theVm = nullptr;
JNIEnv* theEnv = nullptr;
LocalRefVm* libraryVm = nullptr;

JvmConfig& MutableConfig() {
  static JvmConfig config;
  return config;
}

void GiveLibraryItsVm() {
  if (MutableConfig().callOnLoad && libraryVm) JNI_OnLoad(libraryVm->vm(), nullptr);
}

std::mutex outputMutex;
std::string& Output() {
  static std::string output;
  return output;
}

// The JVM prints everything (-Xcheck:jni warnings, fatal errors, VM
// warnings) through this hook; it still reaches the console, and a copy is
// kept so that a test can fail on it.
jint JNICALL CaptureVfprintf(FILE* stream, const char* format, va_list args) {
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return length;
  std::string text;
  if (static_cast<size_t>(length) < sizeof small) {
    text.assign(small, length);
  } else {
    text.resize(length + 1);
    va_copy(copy, args);
    vsnprintf(&text[0], text.size(), format, copy);
    va_end(copy);
    text.resize(length);
  }
  {
    std::lock_guard<std::mutex> lock(outputMutex);
    Output() += text;
  }
  fwrite(text.data(), 1, text.size(), stream ? stream : stderr);
  return length;
}

std::string ClassPath() {
  std::string path = CAPTURE_TEST_CAPTURE_JAR;
  path += ":";
  path += CAPTURE_TEST_SUPPORT_JAR;
  if (MutableConfig().withLog4j) {
    path += ":";
    path += CAPTURE_TEST_LOG4J_JAR;
  }
  return path;
}

// Records every line of "NativeScreenCapture" for the whole process, so a
// failing test can show what the library said.
GlobalRef* sessionRecorder = nullptr;

void AttachSessionRecorder() {
  LocalFrame frame(32);
  jobject appender = NewRecordingAppender();
  jobject logger = LibraryLogger();
  if (!appender || !logger) return;
  CallVoid(logger, "setLevel", "(Lorg/apache/log4j/Level;)V",
           StaticField("org/apache/log4j/Level", "DEBUG", "Lorg/apache/log4j/Level;"));
  CallVoid(logger, "setAdditivity", "(Z)V", jboolean(JNI_FALSE));
  CallVoid(logger, "addAppender", "(Lorg/apache/log4j/Appender;)V", appender);
  sessionRecorder = new GlobalRef(appender);
}

// The VM's options: the class path, JNI checks, a small VM, and what the
// test program added.
std::vector<std::string> VmOptionTexts() {
  std::vector<std::string> texts = {
      "-Djava.class.path=" + ClassPath(),
      "-Xcheck:jni",
      "-Djava.awt.headless=true",
      // Start-up is paid by every test process: keep the VM small.
      "-XX:+UseSerialGC",
      "-XX:TieredStopAtLevel=1",
      "-XX:-UsePerfData",
      "-Xss1m",
      "-Xmx256m",
  };
  for (const std::string& extra : MutableConfig().extraOptions) texts.push_back(extra);
  return texts;
}

// Starts the JVM with these options and the output hook; JNI_CreateJavaVM's
// result.
jint CreateVm(std::vector<std::string>& texts) {
  std::vector<JavaVMOption> options;
  for (std::string& text : texts) options.push_back({&text[0], nullptr});
  options.push_back({const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&CaptureVfprintf)});

  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  args.ignoreUnrecognized = JNI_FALSE;
  void* env = nullptr;
  jint result = JNI_CreateJavaVM(&theVm, &env, &args);
  theEnv = static_cast<JNIEnv*>(env);
  return result;
}

class JvmEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    std::vector<std::string> texts = VmOptionTexts();
    ASSERT_EQ(CreateVm(texts), JNI_OK) << "JNI_CreateJavaVM failed";
    libraryVm = new LocalRefVm(theVm);

    if (MutableConfig().withLog4j) AttachSessionRecorder();
    GiveLibraryItsVm();
    // Whatever the VM said while starting is not a test's fault.
    TakeJvmOutput();
  }
};

// Before each test: clean counters and output, and a local frame for the
// test itself. After it: no exception left pending, no JVM output.
class JvmChecks : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo&) override {
    if (!theEnv) return;
    TakeJvmOutput();
    // A test that gave the library a VM of its own put back Vm() at best.
    GiveLibraryItsVm();
    JavaCalls::Reset();
    if (sessionRecorder) ClearRecorder();
    frameOpen = theEnv->PushLocalFrame(kTestFrameCapacity) == JNI_OK;
  }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (!theEnv) return;
    std::string pending = TakeJavaException(theEnv);
    if (!pending.empty())
      ADD_FAILURE() << "Java exception left pending at the end of the test: " << pending;
    if (frameOpen) theEnv->PopLocalFrame(nullptr);
    frameOpen = false;
    ExpectNoJvmOutput();
    if (info.result()->Failed()) PrintSessionLog();
  }

private:
  static void ClearRecorder() {
    LocalFrame frame;
    CallVoid(sessionRecorder->get(), "clear", "()V");
  }

  static void PrintSessionLog() {
    std::vector<LogLine> lines = SessionLogLines();
    if (lines.empty()) return;
    constexpr size_t kShown = 200;
    size_t first = lines.size() > kShown ? lines.size() - kShown : 0;
    fprintf(stderr, "--- %s lines of this test (%zu, last %zu shown)\n", kLoggerName, lines.size(),
            lines.size() - first);
    for (size_t i = first; i < lines.size(); ++i) {
      fprintf(stderr, "%-5s %s\n", LevelName(lines[i].level), lines[i].text.c_str());
    }
  }

  bool frameOpen = false;
};

}  // namespace

JvmConfigurer::JvmConfigurer(std::function<void(JvmConfig&)> change) { change(MutableConfig()); }

const JvmConfig& Config() { return MutableConfig(); }

JavaVM* Vm() { return theVm; }
JavaVM* LibraryVm() { return libraryVm ? libraryVm->vm() : nullptr; }
JNIEnv* Env() { return theEnv; }

std::string TakeJvmOutput() {
  std::lock_guard<std::mutex> lock(outputMutex);
  std::string taken;
  taken.swap(Output());
  return taken;
}

void ExpectNoJvmOutput() {
  std::string output = TakeJvmOutput();
  EXPECT_TRUE(output.empty()) << "the JVM printed (JNI warnings?):\n" << output;
}

void InstallJvmEnvironment() {
  ::testing::AddGlobalTestEnvironment(new JvmEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new JvmChecks);
}

namespace detail {
jobject SessionRecorder() { return sessionRecorder ? sessionRecorder->get() : nullptr; }
}  // namespace detail

}  // namespace capture::test
