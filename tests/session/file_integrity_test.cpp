// The capture file of a whole session when the disk fills and frees: every
// record on the disk as soon as it is made, whole or not at all; the counts
// Java is told are the screenshots in the file; a file that could not be
// finished fails the session and keeps what it holds.
#include <memory>

#include "file_size_limit.h"
#include "session/VCaptureController.h"
#include "session/VCaptureWindow.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;

std::vector<int> Types(const vcs::CaptureFile& file) {
  std::vector<int> types;
  for (const vcs::Tag& tag : file.tags) types.push_back(tag.type);
  return types;
}

int Screenshots(const vcs::CaptureFile& file) {
  int count = 0;
  for (const vcs::Tag& tag : file.tags) count += tag.type == vcs::TAG_SCREENSHOT;
  return count;
}

// A hot-key screenshot; Manual mode adds the pointer position.
void ScreenshotAt(DWORD t) {
  vdesk::At(t, [] { PostMessageA(captureWindow, WM_CAPTURE_SCREENSHOT, 0, 0); });
}

const char* const END_TAG_FAILED =
    "VCaptureWindow::CloseCaptureFile Unable to write end tag to file";

class FileIntegrityTest : public SessionTest {
protected:
  // From now on the file cannot grow by more than `room` bytes.
  void LimitAt(DWORD t, const std::string& path, rlim_t room) {
    vdesk::At(t, [this, path, room] {
      limit.reset(new FileSizeLimit(static_cast<rlim_t>(Read(path).fileSize) + room));
    });
  }
  void LiftAt(DWORD t) {
    vdesk::At(t, [this] { limit.reset(); });
  }

  std::unique_ptr<FileSizeLimit> limit;
};

// The second screenshot meets a full disk; the third comes after space has
// returned. Each event counts what is in the file, and the file, read while
// the session still runs, holds every record made so far.
TEST_F(FileIntegrityTest, CountsToldToJavaAreTheScreenshotsInTheFile) {
  const std::string path = FilePath();
  vcs::CaptureFile duringSession;
  ScreenshotAt(kStart + 20);
  vdesk::At(kStart + 25, [&] { duringSession = Read(path); });
  LimitAt(kStart + 30, path, 10);
  ScreenshotAt(kStart + 40);
  LiftAt(kStart + 50);
  ScreenshotAt(kStart + 60);
  vdesk::At(kStart + 100, [] { StopCapture(); });

  EXPECT_EQ(Run(QuietSettings(), path), kStopped);

  EXPECT_EQ(duringSession.problem, vcs::Problem::MissingEnd) << duringSession.error;
  EXPECT_THAT(Types(duringSession), ElementsAre(vcs::TAG_PNG_IMAGE, vcs::TAG_SCREENSHOT,
                                                vcs::TAG_CURSOR, vcs::TAG_MOUSE_MOVE));
  std::vector<int> counts;
  for (const CaptureEventRecord& event : events.Events()) counts.push_back(event.screenCount);
  EXPECT_THAT(counts, ElementsAre(0, 1, 1, 2, 2));
  EXPECT_THAT(log.Lines(), HasLineContaining("VScreenCapturer::CaptureScreenshot Failed"));

  vcs::CaptureFile f = Read(path);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_THAT(Types(f), ElementsAre(vcs::TAG_PNG_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_CURSOR,
                                    vcs::TAG_MOUSE_MOVE, vcs::TAG_PNG_IMAGE, vcs::TAG_SCREENSHOT,
                                    vcs::TAG_MOUSE_MOVE, vcs::TAG_END));
  EXPECT_EQ(Screenshots(f), counts.back());
  EXPECT_EQ(f.tags[5].backgroundId, f.tags[4].id);
}

struct UnfinishedCase {
  const char* name;
  bool cancel;
  int status;
};

void PrintTo(const UnfinishedCase& c, std::ostream* out) { *out << c.name; }

class UnfinishedFileTest : public FileIntegrityTest,
                           public ::testing::WithParamInterface<UnfinishedCase> {};

// The disk is full from the first screenshot on, to the end: the end tag
// cannot be written. A stopped session says it failed; what the file holds
// stays and reads back.
TEST_P(UnfinishedFileTest, IsNotReportedAsStopped) {
  const UnfinishedCase& c = GetParam();
  const std::string path = FilePath();
  ScreenshotAt(kStart + 20);
  LimitAt(kStart + 30, path, 4);
  ScreenshotAt(kStart + 40);
  vdesk::At(kStart + 100, [&c] { c.cancel ? CancelCapture() : StopCapture(); });

  EXPECT_EQ(Run(QuietSettings(), path), c.status);
  limit.reset();

  EXPECT_THAT(log.Lines(), HasError(END_TAG_FAILED));
  vcs::CaptureFile f = Read(path);
  EXPECT_EQ(f.problem, vcs::Problem::MissingEnd) << f.error;
  EXPECT_THAT(Types(f), ElementsAre(vcs::TAG_PNG_IMAGE, vcs::TAG_SCREENSHOT, vcs::TAG_CURSOR,
                                    vcs::TAG_MOUSE_MOVE));
  EXPECT_EQ(events.Events().back().screenCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, UnfinishedFileTest,
                         ::testing::Values(UnfinishedCase{"Stopped", false, kFailed},
                                           // Not wanted anyway: the cancel stands.
                                           UnfinishedCase{"Cancelled", true, kCancelled}),
                         [](const ::testing::TestParamInfo<UnfinishedCase>& info) {
                           return info.param.name;
                         });

// A device that takes no bytes at all: no session on it is reported as
// a success.
TEST_F(FileIntegrityTest, DeviceThatTakesNoBytesFails) {
  vdesk::At(kStart + 100, [] { StopCapture(); });
  EXPECT_EQ(Run(QuietSettings(), "/dev/full"), kFailed);
}

}  // namespace
}  // namespace capture::test
