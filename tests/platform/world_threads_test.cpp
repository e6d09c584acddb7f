// Threads made with CreateThread: handles that can be waited for, and a
// follower's low-level hooks run from inside its creator's message loop, so
// that two pumping threads stay on one deterministic order of virtual time;
// screen copies that take virtual time while the follower's input goes on.
#include "platform/vdesk.h"
#include "world_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

const DWORD START = 50000;
const UINT WM_SEEN = WM_APP + 1;   // posted to the creator for each key
const UINT WM_LEAVE = WM_APP + 2;  // ends the follower's loop

struct Seen {
  DWORD thread;
  DWORD vk;
  DWORD eventTime;  // KBDLLHOOKSTRUCT::time
  DWORD now;        // GetTickCount inside the hook
};

std::vector<Seen> seen;
std::atomic<DWORD> creatorThread{0};

LRESULT CALLBACK Keyboard(int code, WPARAM wParam, LPARAM lParam) {
  const KBDLLHOOKSTRUCT* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  seen.push_back(Seen{GetCurrentThreadId(), k->vkCode, k->time, GetTickCount()});
  PostThreadMessageA(creatorThread, WM_SEEN, k->vkCode, wParam == WM_KEYUP);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Installs the keyboard hook and pumps until told to leave.
DWORD WINAPI FollowerMain(LPVOID ready) {
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, Keyboard, vdesk::LibraryModule(), 0);
  static_cast<std::atomic<int>*>(ready)->store(hook != nullptr ? 1 : -1);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0 && msg.message != WM_LEAVE) {
  }
  UnhookWindowsHookEx(hook);
  return 0;
}

class Threads : public ::testing::Test {
protected:
  void SetUp() override {
    world_test::StartAutoTime();
    vdesk::SetTime(START);
    seen.clear();
    creatorThread = GetCurrentThreadId();
  }

  void TearDown() override {
    StopFollower();
    EXPECT_FALSE(vdesk::LimitReached());
  }

  void StartFollower() {
    std::atomic<int> ready{0};
    follower = CreateThread(nullptr, 0, FollowerMain, &ready, 0, &followerId);
    ASSERT_NE(nullptr, follower);
    while (ready == 0) std::this_thread::yield();
    ASSERT_EQ(1, ready);
  }

  void StopFollower() {
    if (follower == nullptr) return;
    PostThreadMessageA(followerId, WM_LEAVE, 0, 0);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(follower, INFINITE));
    EXPECT_TRUE(CloseHandle(follower));
    follower = nullptr;
  }

  // The creator's loop until its scripted quit: the keys' posts, with their
  // message times.
  std::vector<MSG> Pump() {
    std::vector<MSG> got;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_SEEN) got.push_back(msg);
    }
    return got;
  }

  static void QuitAt(DWORD t) {
    vdesk::At(t, [] { PostQuitMessage(0); });
  }

  HANDLE follower = nullptr;
  DWORD followerId = 0;
};

TEST_F(Threads, FollowerHooksRunOnItsThreadInsideTheCreatorsLoopAtTheEventsTime) {
  StartFollower();
  DWORD actionThread = 0;
  vdesk::KeyDown(START + 10, 'A');
  vdesk::At(START + 20, [&] { actionThread = GetCurrentThreadId(); });
  vdesk::KeyUp(START + 30, 'A');
  QuitAt(START + 50);
  std::vector<MSG> got = Pump();

  ASSERT_EQ(2u, seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(followerId, seen[i].thread);
    EXPECT_EQ(START + 10 + 20 * i, seen[i].eventTime);
    EXPECT_EQ(seen[i].eventTime, seen[i].now);
  }
  // Scripted actions stay with the creator; its loop moved time.
  EXPECT_EQ(GetCurrentThreadId(), actionThread);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(START + 10, got[0].time);
  EXPECT_EQ(START + 30, got[1].time);
  EXPECT_EQ(1, got[1].lParam);
  EXPECT_EQ(START + 50, vdesk::Now());
}

TEST_F(Threads, FollowerAloneNeverMovesVirtualTime) {
  StartFollower();
  vdesk::KeyDown(START + 10, 'A');
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(START, vdesk::Now());
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(1u, vdesk::Pending());
  QuitAt(START + 20);
  EXPECT_EQ(1u, Pump().size());
}

// A copy from the screen that takes virtual time: the follower's input due
// meanwhile is seen at its own time, and actions run, before BitBlt
// returns; what is due after the copy waits.
TEST_F(Threads, CostlyScreenCopyLetsFollowerInputGoOnMeanwhile) {
  struct Case {
    const char* name;
    DWORD cost;
    size_t seenDuringCopy;
  } cases[] = {{"free", 0, 0}, {"costly", 300, 2}};
  StartFollower();
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 64);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    const DWORD t = vdesk::Now();
    vdesk::SetScreenCopyCost(c.cost);
    DWORD actionAt = 0;
    vdesk::KeyDown(t + 100, 'B');
    vdesk::At(t + 150, [&] { actionAt = vdesk::Now(); });
    vdesk::KeyUp(t + 200, 'B');
    vdesk::KeyDown(t + 400, 'C');
    ASSERT_TRUE(BitBlt(memory, 0, 0, 64, 64, screen, 0, 0, SRCCOPY));
    EXPECT_EQ(t + c.cost, vdesk::Now());
    ASSERT_EQ(c.seenDuringCopy, seen.size());
    for (const Seen& s : seen) EXPECT_EQ(s.eventTime, s.now);
    if (c.cost != 0) {
      EXPECT_EQ(t + 150, actionAt);
    }
    // A copy between memory DCs costs nothing.
    ASSERT_TRUE(BitBlt(memory, 0, 0, 8, 8, memory, 8, 8, SRCCOPY));
    EXPECT_EQ(t + c.cost, vdesk::Now());
    QuitAt(t + 500);
    std::vector<MSG> got = Pump();
    ASSERT_EQ(3u, got.size());
    // Each post carries the time its hook ran, not when the creator got it.
    EXPECT_EQ(t + 100, got[0].time);
    EXPECT_EQ(t + 200, got[1].time);
    EXPECT_EQ(t + 400, got[2].time);
    EXPECT_EQ(t + 150, actionAt);
    vdesk::KeyUp(t + 500, 'C');
    QuitAt(t + 510);
    Pump();
  }
  vdesk::SetScreenCopyCost(0);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// Only the creator hands input over: the hooks of a thread of its own
// (std::thread) or of the creator itself run as before, and a creator's own
// hooks wait out its costly copy.
TEST_F(Threads, OwnHooksWaitForTheNextGetMessage) {
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, Keyboard, vdesk::LibraryModule(), 0);
  ASSERT_NE(nullptr, hook);
  vdesk::SetScreenCopyCost(100);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  vdesk::KeyDown(START + 50, 'D');
  ASSERT_TRUE(BitBlt(memory, 0, 0, 4, 4, screen, 0, 0, SRCCOPY));
  EXPECT_EQ(START + 100, vdesk::Now());
  EXPECT_TRUE(seen.empty());
  QuitAt(START + 120);
  std::vector<MSG> got = Pump();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(GetCurrentThreadId(), seen[0].thread);
  EXPECT_EQ(START + 100, seen[0].now);  // late, and its event time says so
  EXPECT_EQ(START + 50, seen[0].eventTime);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  UnhookWindowsHookEx(hook);
  vdesk::KeyUp(START + 130, 'D');
  vdesk::ClearSchedule();
}

// PM_QS_POSTMESSAGE looks at the queue alone: due input waits, no hook runs.
TEST_F(Threads, PeekForPostedMessagesOnlyRunsNoHook) {
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, Keyboard, vdesk::LibraryModule(), 0);
  ASSERT_NE(nullptr, hook);
  vdesk::KeyDown(START, 'E');
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_SEEN, WM_SEEN, PM_NOREMOVE | PM_QS_POSTMESSAGE));
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_SEEN, WM_SEEN, PM_NOREMOVE));
  EXPECT_EQ(1u, seen.size());
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_SEEN, WM_SEEN, PM_REMOVE | PM_QS_POSTMESSAGE));
  EXPECT_EQ('E', msg.wParam);
  UnhookWindowsHookEx(hook);
}

TEST_F(Threads, ThreadHandlesWaitAndClose) {
  std::atomic<bool> go{false};
  static std::atomic<bool>* gate;
  gate = &go;
  DWORD id = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        while (!gate->load()) std::this_thread::yield();
        return 0;
      },
      nullptr, 0, &id);
  ASSERT_NE(nullptr, thread);
  EXPECT_NE(GetCurrentThreadId(), id);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 0));
  go = true;
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, INFINITE));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 0));
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_FALSE(CloseHandle(thread));
  EXPECT_EQ(static_cast<DWORD>(WAIT_FAILED), WaitForSingleObject(thread, INFINITE));
  EXPECT_EQ(nullptr, CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
}

}  // namespace
