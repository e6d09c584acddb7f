// The control calls' requests: counted while on their way to a live
// session and taken back when they cannot be posted; held from the first
// moment of createSession until the session captures, and dropped with a
// start that fails.
#include <gtest/gtest.h>

#include <vector>

#include "platform/vdesk.h"
#include "recording/VCaptureInterrupt.h"
#include "session/VCaptureController.h"
#include "session/VSessionRequests.h"

namespace {

class SessionRequestsTest : public ::testing::Test {
protected:
  void SetUp() override {
    vdesk::Reset();
    VCaptureInterrupt::Clear();
    window = vdesk::AddAppWindow({0, 0, 100, 100}, "session", 0x300);
  }

  // The requests posted to `to`, in order.
  static std::vector<UINT> PostedTo(HWND to) {
    std::vector<UINT> messages;
    for (const vdesk::PostRecord& post : vdesk::PostedMessages()) {
      if (post.hwnd == to && post.succeeded) messages.push_back(post.message);
    }
    return messages;
  }

  HWND window = nullptr;
};

TEST_F(SessionRequestsTest, WithoutASessionNothingIsTaken) {
  for (UINT message : {WM_CAPTURE_PAUSE, WM_CAPTURE_RESUME, WM_CAPTURE_STOP, WM_CAPTURE_CANCEL})
    EXPECT_FALSE(VSessionRequests::Request(message));
  EXPECT_TRUE(vdesk::PostedMessages().empty());
  EXPECT_FALSE(VCaptureInterrupt::Pending());
}

// Each pause, stop or cancel counts from the moment it is on its way until
// the session thread takes it; a resume is no reason to cut a capture step
// short.
TEST_F(SessionRequestsTest, EachInterruptingRequestCountsUntilItArrives) {
  VSessionRequests::Starting();
  VSessionRequests::Live(window);
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_RESUME));
  EXPECT_FALSE(VCaptureInterrupt::Pending());
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_PAUSE));
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_PAUSE));
  VSessionRequests::Arrived(WM_CAPTURE_PAUSE);
  EXPECT_TRUE(VCaptureInterrupt::Pending()) << "one pause arrived, the other is still on its way";
  VSessionRequests::Arrived(WM_CAPTURE_PAUSE);
  EXPECT_FALSE(VCaptureInterrupt::Pending());
  EXPECT_EQ(PostedTo(window),
            (std::vector<UINT>{WM_CAPTURE_RESUME, WM_CAPTURE_PAUSE, WM_CAPTURE_PAUSE}));
  VSessionRequests::Left(true);
}

// A request whose post fails is taken back at once: false, and the session
// is not left interrupted; the next one goes as usual.
TEST_F(SessionRequestsTest, AFailedPostIsTakenBack) {
  VSessionRequests::Starting();
  VSessionRequests::Live(window);
  for (UINT message : {WM_CAPTURE_PAUSE, WM_CAPTURE_STOP, WM_CAPTURE_CANCEL}) {
    vdesk::FailNext(vdesk::Fault::PostMessage);
    EXPECT_FALSE(VSessionRequests::Request(message));
    EXPECT_FALSE(VCaptureInterrupt::Pending());
  }
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_PAUSE));
  EXPECT_TRUE(VCaptureInterrupt::Pending());
  EXPECT_EQ(PostedTo(window), (std::vector<UINT>{WM_CAPTURE_PAUSE}));
  VSessionRequests::Left(true);
}

// Requests held during the start are handed to the session thread when it
// goes live, never posted into its queue, and count for nothing meanwhile.
TEST_F(SessionRequestsTest, HeldRequestsAreNotPosted) {
  VSessionRequests::Starting();
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_RESUME));
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_PAUSE));
  EXPECT_FALSE(VCaptureInterrupt::Pending());
  EXPECT_TRUE(vdesk::PostedMessages().empty());
  VSessionRequests::Left(true);
  EXPECT_FALSE(VSessionRequests::Request(WM_CAPTURE_STOP));
}

// A start that fails takes its held requests with it: the next session does
// not stop because of a click meant for the one before.
TEST_F(SessionRequestsTest, AFailedStartDropsWhatWasHeld) {
  VSessionRequests::Starting();
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_STOP));
  VSessionRequests::Left(true);

  VSessionRequests::Starting();
  VSessionRequests::Live(window);
  EXPECT_TRUE(PostedTo(window).empty());
  VSessionRequests::Left(true);
}

// A call refused while a session runs leaves that session's window to it.
TEST_F(SessionRequestsTest, ARefusedCallLeavesTheRunningSessionAlone) {
  VSessionRequests::Starting();
  VSessionRequests::Live(window);
  VSessionRequests::Starting();
  VSessionRequests::Left(false);
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_STOP));
  EXPECT_EQ(PostedTo(window), (std::vector<UINT>{WM_CAPTURE_STOP}));
  VSessionRequests::Left(true);
}

// The session has ended and closes its file while the next one starts, as
// when a listener of the last event starts another recording: a stop now is
// for the new session.
TEST_F(SessionRequestsTest, AfterTheSessionEndedRequestsWaitForTheNextSession) {
  VSessionRequests::Starting();
  VSessionRequests::Live(window);
  VSessionRequests::Ended();
  EXPECT_FALSE(VSessionRequests::Request(WM_CAPTURE_STOP));
  VSessionRequests::Starting();
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_PAUSE));
  EXPECT_TRUE(PostedTo(window).empty());
  VSessionRequests::Left(true);
  VSessionRequests::Left(true);
}

// A live session whose window no longer takes messages (destroyed from
// outside): the request is refused, not kept for a session after it.
TEST_F(SessionRequestsTest, ARequestTheLiveSessionCannotTakeIsNotKept) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = vdesk::LibraryModule();
  windowClass.lpszClassName = "FirstSession";
  RegisterClassA(&windowClass);
  HWND first = CreateWindowExA(0, "FirstSession", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               vdesk::LibraryModule(), nullptr);
  ASSERT_NE(first, nullptr);
  VSessionRequests::Starting();
  VSessionRequests::Live(first);
  ASSERT_TRUE(DestroyWindow(first));
  VSessionRequests::Starting();
  EXPECT_FALSE(VSessionRequests::Request(WM_CAPTURE_STOP));
  EXPECT_FALSE(VCaptureInterrupt::Pending());
  VSessionRequests::Left(true);
  VSessionRequests::Left(false);
  EXPECT_FALSE(VSessionRequests::Request(WM_CAPTURE_STOP));
}

}  // namespace
