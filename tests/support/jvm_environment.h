// One embedded JVM per test process, set up the way the library meets a
// real one: -Xcheck:jni on, all JVM output captured, JNI_OnLoad called once.
#pragma once

#include <jni.h>

#include <functional>
#include <string>
#include <vector>

namespace capture::test {

// What the JVM is started with. A test program changes it before main()
// through a JvmConfigurer at namespace scope.
struct JvmConfig {
  bool withLog4j = true;   // log4j on the class path
  bool callOnLoad = true;  // call the library's JNI_OnLoad after start-up
  std::vector<std::string> extraOptions;
};

struct JvmConfigurer {
  explicit JvmConfigurer(std::function<void(JvmConfig&)> change);
};

const JvmConfig& Config();

// The JVM and the environment of the test thread (the thread that created it).
JavaVM* Vm();
JNIEnv* Env();

// The VM the library is given by JNI_OnLoad: Vm() behind a LocalRefVm, so
// every environment the library asks for counts its local references. It is
// given again before every test, whatever a test saved instead.
JavaVM* LibraryVm();

// Text the JVM printed (through its vfprintf hook) since the last take or
// the start of the test: JNI warnings of -Xcheck:jni land here. After every
// test the harness fails the test on any text not taken.
std::string TakeJvmOutput();
void ExpectNoJvmOutput();

// Installs the environment and the per-test checks; called by main().
void InstallJvmEnvironment();

}  // namespace capture::test
