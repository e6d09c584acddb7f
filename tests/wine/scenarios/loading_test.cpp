// The DLL as a JVM first meets it, and the picture the sessions capture.
#include "session_harness.h"

namespace {

// Checks what the shared harness recorded about the DLL and its picture window: each test reads
// the results from Harness::Get() and makes no call into the DLL itself. A fatal assertion opens
// each test, because without a loaded DLL, a JNI_OnLoad or a created window the checks after it
// would say nothing new.
TEST(DllLoading, ExportsTheNativesByTheNamesTheJvmLooksUp) {
  const Harness& h = Harness::Get();
  ASSERT_NE(h.dll, nullptr) << "LoadLibraryA(\"" << h.dllPath << "\") failed with error "
                            << h.loadError;
  for (const std::string& name : h.missingExports) {
    // Does not end the loop, so one run names all the missing exports.
    ADD_FAILURE() << name << " is not exported";
  }
}

TEST(DllLoading, OnLoadAnswersJni12WithoutCallingJava) {
  const Harness& h = Harness::Get();
  ASSERT_NE(h.natives.onLoad, nullptr) << "no JNI_OnLoad to call";
  EXPECT_EQ(h.onLoadVersion, JNI_VERSION_1_2) << Format("returned 0x%08lx", long(h.onLoadVersion));
  EXPECT_EQ(h.onLoadJniCalls, 0u) << "JNI calls during JNI_OnLoad";
  EXPECT_EQ(h.onLoadGetEnvCalls, 0u) << "GetEnv calls during JNI_OnLoad";
}

TEST(TestPicture, IsOnScreenInFrontWithTheFocus) {
  const Harness& h = Harness::Get();
  ASSERT_TRUE(h.pictureShown) << "the harness could not create its picture window";
  EXPECT_TRUE(h.pictureVisible)
      << "the screen does not show the harness's picture (is the X server 24-bit?)";
  EXPECT_TRUE(h.pictureInFront) << "the picture window did not become the foreground window";
  EXPECT_TRUE(h.pictureFocused) << "the picture window does not have the keyboard focus";
}

}  // namespace
