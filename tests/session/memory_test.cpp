// Many sessions in one process, as a Java application runs them one after
// another all day: what a session takes, it gives back when it ends.
#include <stdio.h>
#include <unistd.h>

#include "session_fixture.h"

// Under AddressSanitizer freed blocks wait in a quarantine of up to 256 MB
// before they go back to the system, which would hide whether they were
// freed at all.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0"; }
#endif

namespace capture::test {
namespace {

// The process's resident size in bytes, 0 if it cannot be read.
size_t ResidentBytes() {
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = fscanf(statm, "%lu %lu", &size, &resident);
  fclose(statm);
  return read == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// 200 Smart sessions of 640x480, each with its first screenshot in the
// file: the resident size after the last stays within 20 MB of what it was
// after the first ten, once the JVM and the libraries have settled.
TEST_F(SessionTest, ResidentSizeStaysFlatOverManySessions) {
  const int sessions = 200;
  const int settled = 10;
  const size_t allowance = size_t(20) << 20;
  SettingsSpec plan = QuietSettings();
  plan.mode = 1;
  plan.bounds = {100, 100, 640, 480};
  const std::string path = FilePath();
  size_t afterSettling = 0;
  for (int i = 0; i < sessions; i++) {
    LocalFrame frame;
    vdesk::At(vdesk::Now() + 800, [] { StopCapture(); });
    ASSERT_EQ(Run(plan, path), kStopped) << "session " << i;
    if (i == 0) {
      vcs::CaptureFile file = Read(path);
      ASSERT_TRUE(file.ok) << file.error;
      ASSERT_FALSE(file.tags.empty());
      EXPECT_EQ(file.tags[0].width, 640) << "the session recorded no whole screen image";
    }
    if (i + 1 == settled) afterSettling = ResidentBytes();
  }
  const size_t atTheEnd = ResidentBytes();
  RecordProperty("resident_kb_after_settling", static_cast<int>(afterSettling >> 10));
  RecordProperty("resident_kb_at_the_end", static_cast<int>(atTheEnd >> 10));
  ASSERT_GT(afterSettling, 0u) << "/proc/self/statm could not be read";
  EXPECT_LE(atTheEnd, afterSettling + allowance)
      << "resident " << (afterSettling >> 20) << " MB after " << settled << " sessions, "
      << (atTheEnd >> 20) << " MB after " << sessions;
  EXPECT_TRUE(LiveWindows().empty());
}

}  // namespace
}  // namespace capture::test
