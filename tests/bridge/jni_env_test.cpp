// JNI_OnLoad and the environment every bridge operation starts from.
#include <thread>

#include "bridge/JniEnv.h"
#include "bridge/VLogger.h"
#include "capture_test.h"

namespace capture::test {
namespace {

// Puts the harness's real VM back whatever a test saved instead.
class JniEnvTest : public ::testing::Test {
protected:
  // The counting VMs are locals of the test bodies and already destroyed when this runs. Without a
  // second JNI_OnLoad the library would keep a pointer to a dead object into the next test.
  ~JniEnvTest() override { JNI_OnLoad(Vm(), nullptr); }
};

TEST_F(JniEnvTest, OnLoadAnswersVersion12AndMakesNoJavaCall) {
  LogCollector log;
  CountingJavaVM counting(Vm());
  // JNI packs the major version in the upper 16 bits and the minor in the lower, so 0x00010002 is
  // 1.2.
  EXPECT_EQ(JNI_OnLoad(counting.vm(), nullptr), 0x00010002);
  EXPECT_EQ(counting.Total(), 0) << "JNI_OnLoad asked the VM for something";
  EXPECT_EQ(JavaCalls::Total(), 0);
  EXPECT_EQ(log.Count(), 0u);
}

TEST_F(JniEnvTest, EnvironmentComesFromTheSavedVmAtVersion12) {
  CountingJavaVM counting(Vm());
  JNI_OnLoad(counting.vm(), nullptr);
  EXPECT_EQ(GetJniEnv(), Env());
  EXPECT_EQ(counting.getEnvCalls, 1);
  EXPECT_EQ(counting.lastGetEnvVersion, 0x00010002);
  EXPECT_EQ(counting.attachCalls, 0);
}

TEST_F(JniEnvTest, LoggingGoesThroughTheSavedVm) {
  LogCollector log;
  CountingJavaVM counting(Vm());
  JNI_OnLoad(counting.vm(), nullptr);
  CallNative([] { VLogger::Debug("through the saved VM"); });
  EXPECT_GE(counting.getEnvCalls, 1);
  EXPECT_EQ(counting.attachCalls, 0);
  EXPECT_THAT(log.Lines(), HasDebug("through the saved VM"));
}

TEST_F(JniEnvTest, ThreadUnknownToTheVmGetsNoEnvironmentAndIsNotAttached) {
  CountingJavaVM counting(Vm());
  JNI_OnLoad(counting.vm(), nullptr);
  // Starts non-null, so the null expected below must have been stored by the thread; join makes
  // that store visible before it is read.
  JNIEnv* seen = Env();
  std::thread([&] { seen = GetJniEnv(); }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(counting.attachCalls, 0);
}

}  // namespace
}  // namespace capture::test
