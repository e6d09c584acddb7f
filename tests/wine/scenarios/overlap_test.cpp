// One session at a time: createSession called from other threads while a
// session captures fails at once and leaves that session and its file
// alone; a call made as soon as a session has fired its last event waits,
// and its session runs whole after it, on another thread.
#include "session_harness.h"

namespace {

using namespace vcs;

const char ANOTHER_RUNNING[] = "createSession Another capture session is running";
const int OTHER_X = 500;

HostSettings ManualAt(int x) {
  HostSettings s = BaseSettings(MODE_MANUAL);
  s.x = x;
  return s;
}

bool IdleFired(JniHost& host) {
  for (const HostCaptureEvent& e : host.Events()) {
    if (e.state == STATE_IDLE) {
      return true;
    }
  }
  return false;
}

// A second call into another file and a third into the running session's
// own file, both while the first session captures.
TEST_F(SessionTest, CallsWhileASessionRunsAreRefused) {
  const std::string other = FilePath("-other");
  DeleteFileA(other.c_str());
  SessionRun running(host, natives.createSession, ManualAt(CAPTURE_X), FilePath(), u"slides");
  if (StartSession(running)) {
    const long long sizeBefore = FileSize(running.path);
    struct Call {
      const char* what;
      std::string path;
    };
    const Call calls[] = {{"a call into another file", other}, {"a call into the running file", running.path}};
    for (const Call& call : calls) {
      SCOPED_TRACE(call.what);
      SessionRun refused(host, natives.createSession, ManualAt(OTHER_X), call.path, u"slides");
      ASSERT_TRUE(refused.Start()) << "CreateThread failed";
      EXPECT_TRUE(refused.Wait(5.0)) << "createSession still running after 5 s";
      Finish(refused, 5.0);
      EXPECT_TRUE(StatusIs(refused, STATUS_FAILED));
    }
    EXPECT_EQ(FileSize(other), -1) << other << " exists after the refused call";
    EXPECT_TRUE(sizeBefore == 20 && FileSize(running.path) == sizeBefore)
        << Format("the running session's file: %lld bytes before the calls, %lld after; expected the header's 20",
                  sizeBefore, FileSize(running.path));
    EXPECT_NE(BorderWindow(), nullptr) << "the running session's border window is gone";
  }
  Request(natives.stop);
  Finish(running);
  EXPECT_TRUE(StatusIs(running, STATUS_STOPPED));
  EXPECT_TRUE(EventsAre({STATE_CAPTURING, STATE_IDLE})) << "the refused calls fire no event";
  EXPECT_TRUE(LogsAre({Error(ANOTHER_RUNNING), Error(ANOTHER_RUNNING)}));
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(running);
  EXPECT_TRUE(TypesAre(file, {TAG_END}));
}

// The next call comes as soon as the first session has fired its last
// event, before its createSession has returned.
TEST_F(SessionTest, CallAfterTheLastEventRunsWholeAfterTheSession) {
  SessionRun first(host, natives.createSession, ManualAt(CAPTURE_X), FilePath(), u"slides");
  SessionRun next(host, natives.createSession, ManualAt(OTHER_X),
                  FilePath("-next"), u"slides");
  DeleteFileA(next.path.c_str());
  StartSession(first);
  Request(natives.stop);
  EXPECT_TRUE(WaitFor([&] { return IdleFired(host); }, 10.0)) << "no IDLE event within 10 s of stopCapture";
  ASSERT_TRUE(next.Start()) << "CreateThread failed";
  Finish(first);
  EXPECT_TRUE(StatusIs(first, STATUS_STOPPED)) << "first session";
  HWND window = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (window = BorderWindow()) != nullptr; }, 10.0))
      << "no border window of the next session within 10 s";
  if (window) {
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), next.threadId)
        << "the border window does not belong to the next session's thread";
    ++harness.sessionsShown;
  }
  Request(natives.stop);
  Finish(next);
  EXPECT_TRUE(StatusIs(next, STATUS_STOPPED)) << "next session";
  EXPECT_TRUE(EventsAre({STATE_CAPTURING, STATE_IDLE, STATE_CAPTURING, STATE_IDLE}));
  EXPECT_TRUE(LogsAre({}, {Error(ANOTHER_RUNNING)}));
  EXPECT_TRUE(JniUsedCleanly());
  {
    SCOPED_TRACE("first file");
    EXPECT_TRUE(TypesAre(ReadBack(first), {TAG_END}));
  }
  {
    SCOPED_TRACE("next file");
    EXPECT_TRUE(TypesAre(ReadBack(next), {TAG_END}));
  }
}

}  // namespace
