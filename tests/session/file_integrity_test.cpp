// The capture file of a whole session when the disk fills and frees: every
// record on the disk as soon as it is made, whole or not at all; the counts
// Java is told are the screenshots in the file; a file that could not be
// finished fails the session and keeps what it holds.
#include <map>
#include <memory>
#include <string>

#include "file_size_limit.h"
#include "session/VCaptureWindow.h"
#include "session/VSessionMessages.h"
#include "session_fixture.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;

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

// A disk that stays full for twelve seconds while a screenshot is asked for
// every 10 ms: each kind of failure is logged once a second at most, with
// the count of its repeats after it, and together the lines account for
// every failure. Once there is room again, the counts are told at once.
TEST_F(FileIntegrityTest, DiskThatStaysFullDoesNotFloodTheLog) {
  const std::string path = FilePath();
  ScreenshotAt(kStart + 20);
  LimitAt(kStart + 30, path, 0);
  for (DWORD t = kStart + 100; t < kStart + 12100; t += 10) ScreenshotAt(t);
  LiftAt(kStart + 12150);
  ScreenshotAt(kStart + 12200);
  vdesk::At(kStart + 12300, [] { StopCapture(); });
  SettingsSpec plan = QuietSettings();
  plan.bounds = {100, 100, 160, 120};  // small screenshots: 1200 of them
  EXPECT_EQ(Run(plan, path), kStopped);

  std::map<std::string, std::vector<unsigned>> kinds;  // line: 1 for itself, or its count
  size_t errors = 0;
  const std::string counted = " (repeated ";
  for (const LogLine& line : log.Lines()) {
    if (line.level != Level::Error) continue;
    errors++;
    size_t at = line.text.rfind(counted);
    if (at == std::string::npos) {
      kinds[line.text].push_back(1);
    } else {
      kinds[line.text.substr(0, at)].push_back(
          static_cast<unsigned>(std::stoul(line.text.substr(at + counted.size()))));
    }
  }
  ASSERT_FALSE(kinds.empty());
  for (const auto& [text, entries] : kinds) {
    SCOPED_TRACE(text);
    // A line and its count for each of the twelve seconds, and the last.
    EXPECT_LE(entries.size(), 2u * 13u);
    unsigned total = 0;
    for (unsigned n : entries) total += n;
    // One failure of each kind for each of the 1200 screenshots.
    if (text.find("Failed") != std::string::npos) {
      EXPECT_EQ(total, 1200u);
    }
  }
  EXPECT_LE(errors, kinds.size() * 26);
  vcs::CaptureFile f = Read(path);
  EXPECT_TRUE(f.ok) << f.error;
  EXPECT_EQ(Screenshots(f), 2);
}

}  // namespace
}  // namespace capture::test
