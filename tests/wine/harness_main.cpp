// The Wine harness: GoogleTest scenarios that drive the real Capture.dll the
// way the Java side does, with the JNI host standing in for the JVM.
//
// Usage: capture_wine_harness.exe [GoogleTest flags] [path\to\Capture.dll] [output folder]
// The output folder receives each scenario's capture file, named after it.
// FullDiskTest needs a file size limit of 100 KiB on the process
// (scripts/wine-tests runs it on its own so); leave it out elsewhere.
// InputDelayMeasurement measures rather than checks, and is skipped without
// CAPTURE_MEASURE_SECONDS in the environment (scripts/wine-input-delay).
#include <cstdio>
#include <string>

#include "session_harness.h"

namespace {

std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ::testing::InitGoogleTest(&argc, argv);
  std::string dll = argc > 1 ? argv[1] : ExeFolder() + "\\Capture.dll";
  std::string out = argc > 2 ? argv[2] : ExeFolder() + "\\wine-output";
  ::testing::AddGlobalTestEnvironment(new Harness(dll, out));
  return RUN_ALL_TESTS();
}
