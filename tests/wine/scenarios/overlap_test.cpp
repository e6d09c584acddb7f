// One session at a time: createSession called from other threads while a
// session captures fails at once and leaves that session and its file
// alone; a call made from a session's last event waits, and its session
// runs whole after it, on another thread.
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

// A second call into another file and a third into the running session's
// own file, both while the first session captures.
TEST_F(SessionTest, CallsWhileASessionRunsAreRefused) {
  const std::string other = FilePath("-other");
  DeleteFileA(other.c_str());
  SessionRun running(host, natives.createSession, ManualAt(CAPTURE_X), FilePath(), u"slides");
  if (StartSession(running)) {
    // The header is written once the session has everything it needs, by
    // its first event.
    WaitForEvents(1, 2.0);
    const long long sizeBefore = FileSize(running.path);
    struct Call {
      const char* what;
      std::string path;
    };
    const Call calls[] = {{"a call into another file", other},
                          {"a call into the running file", running.path}};
    for (const Call& call : calls) {
      SCOPED_TRACE(call.what);
      SessionRun refused(host, natives.createSession, ManualAt(OTHER_X), call.path, u"slides");
      ASSERT_TRUE(refused.Start()) << "CreateThread failed";
      EXPECT_TRUE(refused.Wait(5.0)) << "createSession still running after 5 s";
      Finish(refused, 5.0);
      EXPECT_TRUE(StatusIs(refused, STATUS_FAILED));
    }
    EXPECT_EQ(FileSize(other), -1) << other << " exists after the refused call";
    EXPECT_TRUE(sizeBefore == 20 && FileSize(running.path) == sizeBefore) << Format(
        "the running session's file: %lld bytes before the calls, %lld after; expected the "
        "header's 20",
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

// The next call comes while the first session is inside its last event, as
// a listener starting the next recording makes it: it waits until the first
// session has closed its file, then runs whole, on its own thread.
TEST_F(SessionTest, CallFromTheLastEventRunsWholeAfterTheSession) {
  SessionRun first(host, natives.createSession, ManualAt(CAPTURE_X), FilePath(), u"slides");
  SessionRun next(host, natives.createSession, ManualAt(OTHER_X), FilePath("-next"), u"slides");
  DeleteFileA(next.path.c_str());
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(go, nullptr) << "CreateEventA failed";
  next.go = go;
  ASSERT_TRUE(next.Start()) << "CreateThread failed";
  // Called with the host locked, which serialises it with every JNI call.
  bool held = false;
  host.onEvent = [&](const HostCaptureEvent& e) {
    if (e.state != STATE_IDLE || held) {
      return;
    }
    held = true;
    // The next call makes no JNI call before its turn: it gets there while
    // this event is still held.
    SetEvent(go);
    Sleep(200);
  };
  StartSession(first);
  Request(natives.stop);
  Finish(first);
  SetEvent(go);
  EXPECT_TRUE(held) << "the first session fired no IDLE event";
  EXPECT_TRUE(StatusIs(first, STATUS_STOPPED)) << "first session";
  HWND window = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (window = BorderWindow()) != nullptr || next.Done(); }, 10.0) &&
              window)
      << "no border window of the next session within 10 s";
  if (window) {
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), next.threadId)
        << "the border window does not belong to the next session's thread";
    ++harness.sessionsShown;
  }
  Request(natives.stop);
  Finish(next);
  host.onEvent = nullptr;
  CloseHandle(go);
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
