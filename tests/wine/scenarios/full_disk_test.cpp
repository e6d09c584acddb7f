// A disk that fills during a session, on the real DLL and its C runtime.
// The suite runs in a process of its own under a file size limit of
// 100 KiB, which stands for the full disk (scripts/wine-tests: ulimit -f 100
// with SIGXFSZ ignored, so that a write past it fails instead of ending the
// process); the other runs leave it out.
#include "session_harness.h"

namespace {

using namespace vcs;

const DWORD LIMIT_BYTES = 100 * 1024;

class FullDiskTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_TRUE(WritesStopAtTheLimit()) << "a file grew past 100 KiB: this suite runs under a file "
                                           "size limit (ulimit -f 100, SIGXFSZ ignored)";
  }

private:
  bool WritesStopAtTheLimit() const {
    const std::string probe = FilePath("-probe");
    HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return false;
    }
    std::vector<char> bytes(LIMIT_BYTES + 1, 'x');
    DWORD written = 0;
    bool whole = WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                 written == bytes.size();
    CloseHandle(h);
    DeleteFileA(probe.c_str());
    return !whole;
  }
};

// Screenshots by the hot key until one no longer fits: the file holds whole
// tags only, the count Java was told is the screenshots in the file, and
// the end tag follows the last whole tag.
TEST_F(FullDiskTest, ScreenshotThatNoLongerFitsLeavesAWholeFile) {
  // 161 x 121 uncompressed: each screenshot takes about 57 KiB, so the
  // first fits and the second does not.
  HostSettings settings = BaseSettings(MODE_MANUAL);
  settings.width = 161;
  settings.height = 121;
  SessionRun run(host, natives.createSession, settings, FilePath(), u"slides");
  const LogExpect screenshotFailed = {"ERROR", "VScreenCapturer::CaptureScreenshot Failed: ", true};
  if (StartSession(run)) {
    WaitForEvents(1, 2.0);
    bool failedOne = false;
    for (int i = 0; i < 4 && !failedOne; i++) {
      const size_t before = host.EventCount();
      SendKey(VK_SCREENSHOT_KEY);
      WaitForEvents(before + 1, 5.0);
      failedOne = Logged(screenshotFailed);
    }
    EXPECT_TRUE(failedOne) << "every screenshot fitted";
  }
  Request(natives.stop);
  Finish(run);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  EXPECT_FALSE(Logged({"ERROR", "VCaptureWindow::CloseCaptureFile", true}))
      << "the end tag or the close failed";
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  const size_t screenshots = TagsOf(file, TAG_SCREENSHOT).size();
  const std::vector<HostCaptureEvent> events = host.Events();
  const long told = events.empty() ? -1 : long(events.back().screenCount);
  EXPECT_TRUE(screenshots >= 1 && told == long(screenshots))
      << Format("told Java %ld screenshots, the file holds %u", told, unsigned(screenshots));
}

}  // namespace
