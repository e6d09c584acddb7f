// The control calls' requests while a session starts: held from the first
// moment of createSession, posted in order once the session captures, and
// dropped with a start that fails.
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

// Record, then at once Pause, Resume and Stop: all three are taken, none
// goes anywhere (nor marks the capture) before the session captures, then
// all go in the order they came; a later one goes straight to the window.
TEST_F(SessionRequestsTest, HeldDuringTheStartAndPostedInOrderOnceLive) {
  VSessionRequests::Starting();
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_PAUSE));
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_RESUME));
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_STOP));
  EXPECT_TRUE(vdesk::PostedMessages().empty());
  EXPECT_FALSE(VCaptureInterrupt::Pending());

  VSessionRequests::Live(window);
  EXPECT_EQ(PostedTo(window),
            (std::vector<UINT>{WM_CAPTURE_PAUSE, WM_CAPTURE_RESUME, WM_CAPTURE_STOP}));
  EXPECT_TRUE(VCaptureInterrupt::Pending());

  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_CANCEL));
  EXPECT_EQ(PostedTo(window).size(), 4u);
  VSessionRequests::Left(true);
  EXPECT_FALSE(VSessionRequests::Request(WM_CAPTURE_STOP));
  EXPECT_EQ(PostedTo(window).size(), 4u);
}

// A resume alone is no reason to cut a capture step short.
TEST_F(SessionRequestsTest, OnlyPauseStopAndCancelMarkTheCapture) {
  VSessionRequests::Starting();
  VSessionRequests::Live(window);
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_RESUME));
  EXPECT_FALSE(VCaptureInterrupt::Pending());
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_PAUSE));
  EXPECT_TRUE(VCaptureInterrupt::Pending());
  VSessionRequests::Left(true);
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

// The session has ended and closes its file (its window is gone) while the
// next one starts, as when a listener of the last event starts another
// recording: a stop now is for the new session.
TEST_F(SessionRequestsTest, AfterTheWindowIsGoneRequestsWaitForTheNextSession) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = vdesk::LibraryModule();
  windowClass.lpszClassName = "FirstSession";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND first = CreateWindowExA(0, "FirstSession", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               vdesk::LibraryModule(), nullptr);
  ASSERT_NE(first, nullptr);
  VSessionRequests::Starting();
  VSessionRequests::Live(first);
  ASSERT_TRUE(DestroyWindow(first));
  VSessionRequests::Starting();
  EXPECT_TRUE(VSessionRequests::Request(WM_CAPTURE_STOP));
  VSessionRequests::Left(true);

  VSessionRequests::Live(window);
  EXPECT_EQ(PostedTo(window), (std::vector<UINT>{WM_CAPTURE_STOP}));
  VSessionRequests::Left(true);
  EXPECT_FALSE(VSessionRequests::Request(WM_CAPTURE_STOP));
}

}  // namespace
