// Log lines to log4j: levels, formatting, the 1023-character limit, and
// what happens when the Java side misbehaves.
#include "bridge/VLogger.h"
#include "capture_test.h"
#include "platform/vdesk.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class VLoggerTest : public ::testing::Test {
protected:
  LogCollector log;
};

TEST_F(VLoggerTest, DebugAndErrorReachTheirLevels) {
  CallNative([] {
    VLogger::Debug("Write MouseMove");
    VLogger::Error("Time to write: %d", 42);
  });
  EXPECT_THAT(log.Lines(), ElementsAre(LogLine{Level::Debug, "Write MouseMove"},
                                       LogLine{Level::Error, "Time to write: 42"}));
}

TEST_F(VLoggerTest, FormatsWithPrintfRules) {
  CallNative([] {
    VLogger::Debug("%s Failed: %s %d 0x%x", "VScreenCapturer::CaptureScreenshot", "BitBlt", -3,
                   0x7B);
  });
  EXPECT_THAT(log.Lines(),
              ElementsAre(LogLine{Level::Debug,
                                  "VScreenCapturer::CaptureScreenshot Failed: BitBlt -3 0x7b"}));
}

struct LengthCase {
  size_t length;
  size_t arrives;
};

void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.length << " characters"; }

class VLoggerLengthTest : public VLoggerTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(VLoggerLengthTest, LongLinesAreCutTo1023Characters) {
  std::string text;
  for (size_t i = 0; i < GetParam().length; ++i) text += char('a' + i % 26);
  CallNative([&] { VLogger::Error("%s", text.c_str()); });
  EXPECT_THAT(log.Lines(), ElementsAre(LogLine{Level::Error, text.substr(0, GetParam().arrives)}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, VLoggerLengthTest,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{1022, 1022},
                                           LengthCase{1023, 1023}, LengthCase{1024, 1023},
                                           LengthCase{1500, 1023}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) {
                           return "Length" + std::to_string(info.param.length);
                         });

TEST_F(VLoggerTest, NonAsciiTextArrivesUnchanged) {
  CallNative([] {
    VLogger::Error("VCaptureWindow::CreateCaptureFile %s", "C:\\\xc3\x85sa\\\xe2\x82\xac.vcs");
  });
  EXPECT_THAT(log.Lines(),
              HasError("VCaptureWindow::CreateCaptureFile C:\\\xc3\x85sa\\\xe2\x82\xac.vcs"));
}

// Inside one native call, as in a long session: nothing may pile up in the
// frame (-Xcheck:jni reports a frame that outgrows its capacity).
TEST_F(VLoggerTest, ThousandsOfLinesLeaveNoLocalReferences) {
  CallNative([] {
    for (int i = 0; i < 5000; ++i) {
      if (i % 2)
        VLogger::Debug("Write MouseMove %d", i);
      else
        VLogger::Error("Time to write: %d", i);
    }
  });
  // Each line's three references go with the frame the logger pushes for it.
  EXPECT_GT(LocalRefPeak(), 0) << "none of the logger's local references were counted";
  EXPECT_LE(LocalRefPeak(), 3);
  ExpectNoJvmOutput();
  std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 5000u);
  EXPECT_EQ(lines.back(), (LogLine{Level::Debug, "Write MouseMove 4999"}));
}

TEST_F(VLoggerTest, ThrowingAppenderLeavesNoExceptionAndTheLineGoesToTheConsole) {
  log.SetThrowing(true);
  ::testing::internal::CaptureStderr();
  CallNative([] { VLogger::Error("Writing MouseMove Tag Failed"); });
  std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(console, HasSubstr("NativeScreenCapture ERROR Writing MouseMove Tag Failed"));

  log.SetThrowing(false);
  CallNative([] { VLogger::Debug("after the failure"); });
  EXPECT_THAT(log.Lines(), ElementsAre(LogLine{Level::Debug, "after the failure"}));
}

TEST_F(VLoggerTest, InstanceIsOneLogger) {
  VLogger* first = VLogger::Instance();
  EXPECT_EQ(VLogger::Instance(), first);
}

// ---- Repeated lines ----

// A disk that stays full fails every record the same way, many times a
// second: each kind of line is logged once, and its repeats within that
// second as one line with the count once the second is over.
class VLoggerRepeatTest : public VLoggerTest {
protected:
  void SetUp() override {
    vdesk::Reset();
    vdesk::SetTime(50000);
    // Nothing left over from an earlier test of the process.
    VLogger::AllRepeats();
    log.Clear();
  }

  static void At(DWORD t, const char* line, int times = 1) {
    vdesk::SetTime(t);
    CallNative([&] {
      for (int i = 0; i < times; i++) VLogger::Error("%s", line);
    });
  }
};

TEST_F(VLoggerRepeatTest, RepeatsWithinASecondAreCountedAndToldWhenItEnds) {
  At(50000, "Writing MouseMove Tag Failed", 100);
  At(50100, "Writing ScreenShot Tag Failed", 3);
  At(50999, "Writing MouseMove Tag Failed", 2);
  EXPECT_THAT(log.Lines(), ElementsAre(LogLine{Level::Error, "Writing MouseMove Tag Failed"},
                                       LogLine{Level::Error, "Writing ScreenShot Tag Failed"}));
  log.Clear();
  // The second of the first line is over: its count comes before the next
  // line, and the line itself starts a new second.
  At(51000, "Writing MouseMove Tag Failed");
  EXPECT_THAT(
      log.Lines(),
      ElementsAre(LogLine{Level::Error, "Writing MouseMove Tag Failed (repeated 101 more times)"},
                  LogLine{Level::Error, "Writing MouseMove Tag Failed"}));
  log.Clear();
  vdesk::SetTime(51100);
  CallNative([] { VLogger::EndedRepeats(); });
  EXPECT_THAT(
      log.Lines(),
      ElementsAre(LogLine{Level::Error, "Writing ScreenShot Tag Failed (repeated 2 more times)"}));
}

// Writing works again: the counts are told at once, and the next failure is
// a first one again.
TEST_F(VLoggerRepeatTest, CountsAreToldAtOnceWhenWritingSucceedsAgain) {
  At(50000, "Writing MouseMove Tag Failed", 5);
  CallNative([] { VLogger::AllRepeats(); });
  At(50001, "Writing MouseMove Tag Failed");
  EXPECT_THAT(
      log.Lines(),
      ElementsAre(LogLine{Level::Error, "Writing MouseMove Tag Failed"},
                  LogLine{Level::Error, "Writing MouseMove Tag Failed (repeated 4 more times)"},
                  LogLine{Level::Error, "Writing MouseMove Tag Failed"}));
}

// Only errors repeat this way; a line seen once has no count, and debug
// lines are logged as they come.
TEST_F(VLoggerRepeatTest, SingleLinesAndDebugLinesAreLoggedAsTheyCome) {
  At(50000, "Time to write: 1");
  CallNative([] {
    VLogger::Debug("Write MouseMove");
    VLogger::Debug("Write MouseMove");
  });
  vdesk::SetTime(52000);
  CallNative([] { VLogger::EndedRepeats(); });
  EXPECT_THAT(log.Lines(), ElementsAre(LogLine{Level::Error, "Time to write: 1"},
                                       LogLine{Level::Debug, "Write MouseMove"},
                                       LogLine{Level::Debug, "Write MouseMove"}));
}

// A line cut at the line limit keeps its count.
TEST_F(VLoggerRepeatTest, TheCountOfALongLineIsNotCutOff) {
  const std::string text(2000, 'x');
  At(50000, text.c_str(), 3);
  CallNative([] { VLogger::AllRepeats(); });
  std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text.size(), 1023u);
  EXPECT_THAT(lines[1].text, ::testing::EndsWith("x (repeated 2 more times)"));
}

}  // namespace
}  // namespace capture::test
