// The control calls as another application's Java side makes them, and as
// many as a person can make while a session starts, on the real DLL.
#include <algorithm>

#include "session_harness.h"

namespace {

using namespace vcs;

// The Java side this project ships, back for the scenarios after.
class JavaSideOfAnotherMaking {
public:
  JavaSideOfAnotherMaking(JniHost& host, const JniHost::JavaSide& side) : host(host) {
    host.SetJavaSide(side);
  }
  ~JavaSideOfAnotherMaking() { host.SetJavaSide(JniHost::JavaSide()); }

private:
  JniHost& host;
};

// The natives declared as instance methods of a VCaptureSession that has
// nothing beyond the library's contract: the library uses neither the
// instance nor the member it may do without, and leaves no exception
// pending for the missing one.
TEST_F(SessionTest, InstanceNativesOfAContractOnlyJavaSide) {
  JniHost::JavaSide side;
  side.instanceNatives = true;
  side.contractOnly = true;
  JavaSideOfAnotherMaking javaSide(host, side);
  SessionRun run(host, natives.createSession, BaseSettings(MODE_MANUAL), FilePath(), u"slides");
  if (StartSession(run)) {
    WaitForEvents(1, 2.0);
    Request(natives.pause);
    const bool paused = WaitForEvents(2, 2.0);
    Request(natives.resume);
    const bool resumed = WaitForEvents(3, 2.0);
    EXPECT_TRUE(paused && resumed) << "no paused or no resumed event within 2 s";
  }
  Request(natives.stop);
  Finish(run);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  EXPECT_TRUE(EventsAre({STATE_CAPTURING, STATE_PAUSED, STATE_CAPTURING, STATE_IDLE}));
  EXPECT_TRUE(JniUsedCleanly());
  // The logger looks for the collector of a session's errors once, at the
  // process's first line: here only when this scenario runs first.
  std::vector<std::string> absent = host.AbsentMembers();
  absent.erase(
      std::remove(absent.begin(), absent.end(), "com/velmor/tarnel/capture/SessionErrorLines"),
      absent.end());
  EXPECT_EQ(absent, std::vector<std::string>{
                        "com/velmor/tarnel/capture/VCaptureSession.sessionStarting()V"});
  CaptureFile file = ReadBack(run);
  EXPECT_TRUE(TypesAre(file, {TAG_END}));
}

// Forty pause and resume pairs, then a stop, all made from the first event,
// before the session takes messages: every one is taken, and the session
// goes through each in order and stops.
TEST_F(SessionTest, FortyHeldPairsThenAStop) {
  const int PAIRS = 40;
  int refused = 0;
  bool made = false;
  const Natives& calls = natives;
  // On the session thread, inside the event: the natives need nothing of
  // the thread's Java environment.
  host.onEvent = [&](const HostCaptureEvent&) {
    if (made) return;
    made = true;
    for (int i = 0; i < PAIRS; i++) {
      if (!calls.pause.fn(nullptr, nullptr)) refused++;
      if (!calls.resume.fn(nullptr, nullptr)) refused++;
    }
    if (!calls.stop.fn(nullptr, nullptr)) refused++;
  };
  SessionRun run(host, natives.createSession, BaseSettings(MODE_MANUAL), FilePath(), u"slides");
  host.ClearRecords();
  ASSERT_TRUE(run.Start());
  Finish(run);
  host.onEvent = nullptr;
  EXPECT_EQ(refused, 0);
  EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
  std::vector<int> states = {STATE_CAPTURING};
  for (int i = 0; i < PAIRS; i++) {
    states.push_back(STATE_PAUSED);
    states.push_back(STATE_CAPTURING);
  }
  states.push_back(STATE_IDLE);
  EXPECT_TRUE(EventsAre(states));
  EXPECT_TRUE(JniUsedCleanly());
  CaptureFile file = ReadBack(run);
  EXPECT_TRUE(TypesAre(file, {TAG_END}));
}

}  // namespace
