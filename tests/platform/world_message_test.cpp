// The message queue and window timers on virtual time, as a session's
// message loop sees them.
#include "platform/vdesk.h"
#include "world_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

const UINT WM_TEST_A = WM_USER + 1;
const UINT WM_TEST_B = WM_USER + 2;
const UINT WM_TEST_C = WM_USER + 3;

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  DWORD time;  // GetTickCount inside the procedure
};
std::vector<Seen> seen;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_USER || msg == WM_TIMER || msg == WM_DESTROY)
    seen.push_back({hwnd, msg, wParam, GetTickCount()});
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class MessageLoop : public ::testing::Test {
protected:
  void SetUp() override {
    world_test::StartAutoTime();
    vdesk::SetTime(START);
    seen.clear();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = vdesk::LibraryModule();
    wc.lpszClassName = "CoreMessageTest";
    // Classes outlive Reset(): registered by the first test of the process.
    if (RegisterClassA(&wc) == 0) {
      ASSERT_EQ(static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS), GetLastError());
    }
    hwnd = CreateWindowExA(WS_EX_TOPMOST, "CoreMessageTest", "", WS_POPUP, 0, 0, 10, 10, nullptr,
                           nullptr, vdesk::LibraryModule(), nullptr);
    ASSERT_NE(nullptr, hwnd);
  }

  void TearDown() override { EXPECT_FALSE(vdesk::LimitReached()); }

  // Runs the loop as the library does, until GetMessageA returns 0.
  std::vector<MSG> RunLoop() {
    std::vector<MSG> got;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      got.push_back(msg);
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    lastQuit = msg;
    return got;
  }

  void QuitAt(DWORD t) {
    vdesk::At(t, [] { PostQuitMessage(0); });
  }

  static constexpr DWORD START = 50000;
  HWND hwnd = nullptr;
  MSG lastQuit = {};
};

std::vector<UINT> Messages(const std::vector<MSG>& msgs) {
  std::vector<UINT> ids;
  for (const MSG& m : msgs) ids.push_back(m.message);
  return ids;
}

TEST_F(MessageLoop, PostedMessagesComeBeforeADueTimer) {
  SetTimer(hwnd, 1, 100, nullptr);
  vdesk::Advance(150);  // the timer is overdue
  PostMessageA(hwnd, WM_TEST_A, 0, 0);
  PostMessageA(hwnd, WM_TEST_B, 0, 0);
  MSG msg;
  std::vector<UINT> order;
  for (int i = 0; i < 3; ++i) {
    ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
    order.push_back(msg.message);
  }
  EXPECT_EQ((std::vector<UINT>{WM_TEST_A, WM_TEST_B, WM_TIMER}), order);
  EXPECT_EQ(1u, msg.wParam);
  EXPECT_EQ(hwnd, msg.hwnd);
}

// Asked for by its own range, a due timer comes although posted messages
// wait outside it; the quit flag comes whatever the range.
TEST_F(MessageLoop, ADueTimerAskedForByItsRangeComesBeforeWaitingPosts) {
  SetTimer(hwnd, 1, 100, nullptr);
  PostMessageA(hwnd, WM_TEST_A, 0, 0);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) << "not due yet";
  vdesk::Advance(100);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) << "one per period";
  PostQuitMessage(3);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_QUIT), msg.message);
  EXPECT_EQ(3u, msg.wParam);
  ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(static_cast<UINT>(WM_TEST_A), msg.message);
}

// A message posted while a timer is due still goes first, also when the
// procedure posts it during the timer's own dispatch.
TEST_F(MessageLoop, MessagesPostedFromATimerHandlerPrecedeTheNextTick) {
  SetTimer(hwnd, 7, 10, nullptr);
  std::vector<UINT> order;
  MSG msg;
  while (order.size() < 6 && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    order.push_back(msg.message);
    if (msg.message == WM_TIMER) {
      vdesk::Advance(50);  // the next tick is already due when the post arrives
      PostMessageA(hwnd, WM_TEST_A, 0, 0);
    }
  }
  EXPECT_EQ((std::vector<UINT>{WM_TIMER, WM_TEST_A, WM_TIMER, WM_TEST_A, WM_TIMER, WM_TEST_A}),
            order);
}

struct ElapseCase {
  UINT requested;
  UINT effective;
};

class TimerElapse : public MessageLoop, public ::testing::WithParamInterface<ElapseCase> {};

TEST_P(TimerElapse, IsRaisedToTheMinimumAndFiresOnTime) {
  const ElapseCase& c = GetParam();
  ASSERT_EQ(3u, SetTimer(hwnd, 3, c.requested, nullptr));
  vdesk::TimerRecord timer;
  ASSERT_TRUE(vdesk::HasTimer(hwnd, 3, &timer));
  EXPECT_EQ(c.effective, timer.elapse);
  EXPECT_EQ(START + c.effective, timer.nextDue);
  MSG msg;
  for (DWORD tick = 1; tick <= 3; ++tick) {
    ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
    EXPECT_EQ(START + tick * c.effective, msg.time);
    EXPECT_EQ(START + tick * c.effective, GetTickCount());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TimerElapse,
                         ::testing::Values(ElapseCase{0, 10}, ElapseCase{1, 10}, ElapseCase{9, 10},
                                           ElapseCase{10, 10}, ElapseCase{11, 11},
                                           ElapseCase{500, 500}, ElapseCase{60000, 60000}));

TEST_F(MessageLoop, SetTimerOnAnExistingIdReplacesItAndRestartsThePeriod) {
  SetTimer(hwnd, 1, 100, nullptr);
  vdesk::Advance(60);
  SetTimer(hwnd, 1, 100, nullptr);
  EXPECT_EQ(1u, vdesk::Timers(hwnd).size());
  MSG msg;
  ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
  EXPECT_EQ(START + 160, msg.time);
  // A new elapse takes effect as well.
  SetTimer(hwnd, 1, 30, nullptr);
  ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(START + 190, msg.time);
}

TEST_F(MessageLoop, KillTimerStopsOnlyThatTimer) {
  SetTimer(hwnd, 1, 100, nullptr);
  SetTimer(hwnd, 2, 150, nullptr);
  EXPECT_TRUE(KillTimer(hwnd, 1));
  EXPECT_FALSE(KillTimer(hwnd, 1));
  QuitAt(START + 400);
  std::vector<MSG> got = RunLoop();
  ASSERT_EQ(2u, got.size());
  for (const MSG& m : got) {
    EXPECT_EQ(static_cast<UINT>(WM_TIMER), m.message);
    EXPECT_EQ(2u, m.wParam);
  }
  EXPECT_EQ(START + 150, got[0].time);
  EXPECT_EQ(START + 300, got[1].time);
}

TEST_F(MessageLoop, TimersDieWithTheirWindow) {
  SetTimer(hwnd, 1, 100, nullptr);
  SetTimer(hwnd, 2, 200, nullptr);
  ASSERT_EQ(2u, vdesk::Timers().size());
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_TRUE(vdesk::Timers().empty());
  EXPECT_FALSE(KillTimer(hwnd, 1));
  EXPECT_EQ(0u, SetTimer(hwnd, 3, 100, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
  QuitAt(START + 1000);
  EXPECT_TRUE(RunLoop().empty());
}

TEST_F(MessageLoop, PostsToADestroyedWindowFailAndPendingOnesAreDropped) {
  PostMessageA(hwnd, WM_TEST_A, 0, 0);
  ASSERT_TRUE(DestroyWindow(hwnd));
  SetLastError(0);
  EXPECT_FALSE(PostMessageA(hwnd, WM_TEST_B, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
  QuitAt(START + 10);
  EXPECT_TRUE(RunLoop().empty());
}

// Auto mode: a ten-minute session of a 500 ms timer runs without waiting.
TEST_F(MessageLoop, AutoModeJumpsStraightToEachDueThing) {
  SetTimer(hwnd, 1, 500, nullptr);
  QuitAt(START + 10 * 60 * 1000 + 250);
  auto began = std::chrono::steady_clock::now();
  std::vector<MSG> got = RunLoop();
  auto spent = std::chrono::steady_clock::now() - began;
  ASSERT_EQ(1200u, got.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(START + 500 * (i + 1), got[i].time) << i;
  EXPECT_EQ(START + 600250, vdesk::Now());
  // Not a timing assertion: ten real minutes would mean no jump at all.
  EXPECT_LT(spent, std::chrono::minutes(1));
}

TEST_F(MessageLoop, TicksCrossTheThirtyTwoBitWrap) {
  const DWORD nearWrap = 0xFFFFF000;
  vdesk::SetTime(nearWrap);
  SetTimer(hwnd, 1, 1000, nullptr);
  std::vector<DWORD> actionTimes;
  vdesk::At(0x00000100, [&] { actionTimes.push_back(GetTickCount()); });  // after the wrap
  QuitAt(nearWrap + 5500);                                                // wraps to 0x0000057C
  std::vector<MSG> got = RunLoop();
  std::vector<DWORD> times;
  for (const MSG& m : got) times.push_back(m.time);
  EXPECT_EQ((std::vector<DWORD>{0xFFFFF3E8, 0xFFFFF7D0, 0xFFFFFBB8, 0xFFFFFFA0, 0x00000388}),
            times);
  // The action named a time after the wrap: it ran between the 4th and 5th tick.
  EXPECT_EQ((std::vector<DWORD>{0x00000100}), actionTimes);
  EXPECT_EQ(0x0000057Cu, GetTickCount());
}

TEST_F(MessageLoop, PostQuitMessageWaitsForEveryPostedMessage) {
  PostMessageA(hwnd, WM_TEST_A, 0, 0);
  PostQuitMessage(7);
  PostMessageA(hwnd, WM_TEST_B, 0, 0);
  SetTimer(hwnd, 1, 10, nullptr);
  vdesk::Advance(20);
  std::vector<MSG> got = RunLoop();
  // Posted messages, also later ones, come first; the quit beats the timer.
  EXPECT_EQ((std::vector<UINT>{WM_TEST_A, WM_TEST_B}), Messages(got));
  EXPECT_EQ(static_cast<UINT>(WM_QUIT), lastQuit.message);
  EXPECT_EQ(7u, lastQuit.wParam);
}

TEST_F(MessageLoop, PostFromAnotherThreadWakesAWaitingGetMessage) {
  DWORD before = vdesk::Now();
  std::atomic<BOOL> posted{FALSE};
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    posted = PostMessageA(hwnd, WM_TEST_C, 42, 0);
  });
  MSG msg;
  BOOL got = GetMessageA(&msg, nullptr, 0, 0);  // nothing scheduled: a real wait
  poster.join();
  EXPECT_TRUE(posted);
  ASSERT_GT(got, 0);
  EXPECT_EQ(static_cast<UINT>(WM_TEST_C), msg.message);
  EXPECT_EQ(42u, msg.wParam);
  EXPECT_EQ(before, vdesk::Now());  // virtual time did not move
  std::vector<vdesk::PostRecord> posts = vdesk::PostedMessages();
  ASSERT_EQ(1u, posts.size());
  EXPECT_NE(GetCurrentThreadId(), posts[0].fromThread);
}

TEST_F(MessageLoop, ManyThreadsPostingLoseNothing) {
  const int threads = 4, each = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) PostMessageA(hwnd, WM_TEST_A, t, i);
    });
  std::vector<int> next(threads, 0);
  MSG msg;
  for (int n = 0; n < threads * each; ++n) {
    ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
    ASSERT_EQ(static_cast<UINT>(WM_TEST_A), msg.message);
    // Each thread's messages arrive in the order it posted them.
    ASSERT_EQ(next[msg.wParam]++, msg.lParam);
  }
  for (std::thread& t : posters) t.join();
  MSG extra;
  EXPECT_FALSE(PeekMessageA(&extra, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageLoop, PostMessageFaultFailsAndIsRecorded) {
  vdesk::FailNext(vdesk::Fault::PostMessage);
  EXPECT_FALSE(PostMessageA(hwnd, WM_TEST_A, 1, 2));
  EXPECT_TRUE(PostMessageA(hwnd, WM_TEST_B, 3, 4));
  std::vector<vdesk::PostRecord> posts = vdesk::PostedMessages();
  ASSERT_EQ(2u, posts.size());
  EXPECT_FALSE(posts[0].succeeded);
  EXPECT_TRUE(posts[1].succeeded);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_TEST_B), msg.message);
}

TEST_F(MessageLoop, PeekMessageNeitherWaitsNorMovesTime) {
  MSG msg;
  SetTimer(hwnd, 1, 100, nullptr);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(START, vdesk::Now());
  PostMessageA(hwnd, WM_TEST_A, 0, 0);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_TEST_A), msg.message);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // Once the timer is due, a peek without removing leaves it due.
  vdesk::Advance(100);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageLoop, MessageFiltersSelectByRangeAndWindow) {
  PostMessageA(hwnd, WM_TEST_A, 0, 0);
  PostMessageA(nullptr, WM_TEST_B, 0, 0);  // a thread message
  PostMessageA(hwnd, WM_TEST_C, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_TEST_C, WM_TEST_C, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_TEST_C), msg.message);
  ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_TEST_B), msg.message);
  EXPECT_EQ(nullptr, msg.hwnd);
  ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_TEST_A), msg.message);
}

TEST_F(MessageLoop, DispatchCallsTheWindowProcedureOrTheTimerProcedure) {
  static std::vector<UINT_PTR> procIds;
  procIds.clear();
  TIMERPROC timerProc = [](HWND, UINT, UINT_PTR id, DWORD) { procIds.push_back(id); };
  SetTimer(hwnd, 5, 10, timerProc);
  SetTimer(hwnd, 6, 15, nullptr);
  PostMessageA(nullptr, WM_TEST_B, 0, 0);
  QuitAt(START + 20);
  std::vector<MSG> got = RunLoop();
  EXPECT_EQ((std::vector<UINT_PTR>{5}), procIds);
  // The window procedure saw timer 6 only; the thread message went nowhere.
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), seen[0].message);
  EXPECT_EQ(6u, seen[0].wParam);
  // A forged WM_TIMER naming a procedure that no timer has is not called.
  MSG forged = {hwnd, WM_TIMER, 5, reinterpret_cast<LPARAM>(&RecordingProc), 0, {0, 0}};
  DispatchMessageA(&forged);
  EXPECT_EQ(1u, procIds.size());
}

// Scripted input and actions are processed before a timer due at the same
// moment, as Windows handles input before generating WM_TIMER.
TEST_F(MessageLoop, AnActionDueWithATimerRunsFirst) {
  SetTimer(hwnd, 1, 100, nullptr);
  QuitAt(START + 100);
  EXPECT_TRUE(RunLoop().empty());
}

TEST_F(MessageLoop, ScriptedActionsRunInsideGetMessageOnTheLoopThread) {
  DWORD loopThread = GetCurrentThreadId();
  std::vector<std::pair<DWORD, DWORD>> runs;  // (time, thread)
  vdesk::At(START + 300, [&] { runs.push_back({GetTickCount(), GetCurrentThreadId()}); });
  vdesk::At(START + 100, [&] { runs.push_back({GetTickCount(), GetCurrentThreadId()}); });
  vdesk::At(START + 100, [&] { PostMessageA(hwnd, WM_TEST_A, 0, 0); });
  QuitAt(START + 400);
  std::vector<MSG> got = RunLoop();
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ(START + 100, runs[0].first);
  EXPECT_EQ(START + 300, runs[1].first);
  EXPECT_EQ(loopThread, runs[0].second);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(START + 100, got[0].time);
}

// A broken test ends instead of hanging: a repeating timer with nothing to
// stop the loop runs into the virtual time limit.
TEST_F(MessageLoop, SafetyLimitsStopARunawayLoop) {
  vdesk::SetMaxTime(5000);
  SetTimer(hwnd, 1, 1000, nullptr);
  testing::internal::CaptureStderr();
  std::vector<MSG> got = RunLoop();
  std::string diagnostic = testing::internal::GetCapturedStderr();
  EXPECT_EQ(5u, got.size());
  EXPECT_TRUE(vdesk::LimitReached());
  EXPECT_NE(std::string::npos, diagnostic.find("virtual time limit"));
  EXPECT_EQ(0, GetMessageA(&lastQuit, nullptr, 0, 0));  // it stays stopped

  // Nothing scheduled at all: the real wait is bounded too.
  vdesk::SetTime(START);
  ASSERT_FALSE(vdesk::LimitReached());
  KillTimer(hwnd, 1);
  vdesk::SetMaxIdleWait(30);
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, GetMessageA(&lastQuit, nullptr, 0, 0));
  diagnostic = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(vdesk::LimitReached());
  EXPECT_NE(std::string::npos, diagnostic.find("nothing to deliver"));
  vdesk::SetTime(START);  // clears the flag for TearDown
}

TEST_F(MessageLoop, RealTimeModeWaitsForTheTimer) {
  vdesk::SetTimeMode(vdesk::TimeMode::RealTime);
  DWORD before = GetTickCount();
  auto began = std::chrono::steady_clock::now();
  SetTimer(hwnd, 1, 30, nullptr);
  MSG msg;
  ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(30));
  EXPECT_GE(msg.time - before, 30u);
}

TEST_F(MessageLoop, AFullQueueRefusesPosts) {
  int accepted = 0;
  while (accepted < 20000 && PostMessageA(hwnd, WM_TEST_A, 0, 0)) ++accepted;
  EXPECT_EQ(10000, accepted);
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA), GetLastError());
}

}  // namespace
