// main() of every JVM test program: GoogleTest with the embedded JVM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jvm_environment.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  capture::test::InstallJvmEnvironment();
  return RUN_ALL_TESTS();
}
