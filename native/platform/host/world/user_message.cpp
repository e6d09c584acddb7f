// Message queues and timers on virtual time. A thread's GetMessageA looks, in
// Windows' order, for a posted message, the quit flag, due scripted input
// (which runs the low-level hooks), a window to paint, and a due timer; with
// nothing to do it moves virtual time on (Auto) or waits (RealTime).
#include "platform/host/world/world_state.h"

#include "platform/host/control/vd_fault.h"

#include <stdio.h>

#include <algorithm>

using namespace vdesk;
using namespace vdesk::detail;

namespace {

// A window may be handed this many WM_PAINT messages without validating; at look 1001 TryGet
// clears its dirty flag instead of returning another.
const int PAINT_SPIN_LIMIT = 1000;
const HWND THREAD_MESSAGES_ONLY = reinterpret_cast<HWND>(-1);

enum class Got { Message, Quit, Nothing };

// Climbs the parent chain starting at hwnd itself, so a window counts as its own descendant and a
// filter on it also lets its children's messages through.
bool IsDescendant(HWND hwnd, HWND ancestor) {
  for (Window* win = FindLive(hwnd); win != nullptr; win = FindLive(win->parent))
    if (win->handle == ancestor) return true;
  return false;
}

// A null filter accepts any window as well as thread messages. The range test is inclusive, and 0
// to 0 means no range at all, so min 0 with max 0 accepts WM_TIMER while min 0 with max 15 refuses
// it.
bool Matches(HWND hwnd, UINT message, HWND filter, UINT min, UINT max) {
  if (filter == THREAD_MESSAGES_ONLY) {
    if (hwnd != nullptr) return false;
  } else if (filter != nullptr && !IsDescendant(hwnd, filter)) {
    return false;
  }
  return (min == 0 && max == 0) || (message >= min && message <= max);
}

MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return MSG{hwnd, message, wParam, lParam, Low(Now64()), TheWorld().pointer};
}

// Picks the timer that has been due longest, and on a tie the one created first: with two timers
// due at 100 and orders 3 and 5, order 3 wins. The result points into the world's timer list, so
// use it before that list changes.
Timer* DueTimer(DWORD threadId, HWND filter, UINT min, UINT max) {
  Time64 now = Now64();
  Timer* best = nullptr;
  for (Timer& timer : TheWorld().timers) {
    if (timer.threadId != threadId || timer.due > now) continue;
    if (!Matches(timer.hwnd, WM_TIMER, filter, min, max)) continue;
    if (best == nullptr || timer.due < best->due ||
        (timer.due == best->due && timer.order < best->order))
      best = &timer;
  }
  return best;
}

// Returns the first match in the order of the window map, which is not the z-order. Hidden windows
// keep their dirty flag and are painted once shown.
Window* WindowToPaint(DWORD threadId, HWND filter, UINT min, UINT max) {
  for (auto& entry : TheWorld().windows) {
    Window& win = entry.second;
    if (win.ours && win.threadId == threadId && win.dirty && win.visible && !win.destroying &&
        Matches(win.handle, WM_PAINT, filter, min, max))
      return &win;
  }
  return nullptr;
}

// One look for something to return, without moving time. Runs what the
// creator handed over and, unless `postedOnly`, due scripted items on the way
// (with the lock released while their code runs).
Got TryGet(DWORD threadId, MSG* msg, HWND filter, UINT min, UINT max, bool remove,
           bool postedOnly = false) {
  for (;;) {
    // Restart after running an item: its code may have posted messages, set the quit flag or
    // destroyed windows, so nothing looked up earlier may be reused.
    if (RunHandedItem(threadId)) continue;
    ThreadState& thread = ThreadOf(threadId);
    auto posted = std::find_if(thread.posted.begin(), thread.posted.end(), [&](const MSG& m) {
      return Matches(m.hwnd, m.message, filter, min, max);
    });
    if (posted != thread.posted.end()) {
      *msg = *posted;
      if (remove) thread.posted.erase(posted);
      return Got::Message;
    }
    // The quit flag is tested without the filter, so WM_QUIT gets through any window or range
    // filter, but only once no matching posted message is left.
    if (thread.quit) {
      *msg = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(thread.quitCode), 0);
      if (remove) thread.quit = false;
      return Got::Quit;
    }
    if (postedOnly) return Got::Nothing;
    if (RunDueItem(threadId)) continue;
    if (Window* win = WindowToPaint(threadId, filter, min, max)) {
      // WM_PAINT stays until validated; a procedure that never validates
      // would otherwise keep the loop busy for ever.
      if (++win->paintSpin > PAINT_SPIN_LIMIT) {
        fprintf(stderr, "vdesk: window %p never validates its WM_PAINT; painting it stops\n",
                static_cast<void*>(win->handle));
        // Clearing the flag makes WindowToPaint pass over this window, so the next turn can reach
        // other windows and timers. A later InvalidateRect makes it paintable again with a fresh
        // count.
        win->dirty = false;
        win->paintSpin = 0;
        continue;
      }
      *msg = MakeMsg(win->handle, WM_PAINT, 0, 0);
      return Got::Message;
    }
    if (Timer* timer = DueTimer(threadId, filter, min, max)) {
      *msg = MakeMsg(timer->hwnd, WM_TIMER, timer->id, reinterpret_cast<LPARAM>(timer->proc));
      if (remove) {
        // Missed periods coalesce into one WM_TIMER, as on Windows.
        Time64 now = Now64();
        // The next due time keeps to the timer's grid unless a whole period was missed. Due 100,
        // period 50: taken at 120 it becomes 150; taken at 260, 150 is already past, so it becomes
        // 310.
        timer->due += timer->elapse;
        if (timer->due <= now) timer->due = now + timer->elapse;
      }
      return Got::Message;
    }
    return Got::Nothing;
  }
}

// Gives the earlier of the next scripted item and the thread's next matching timer: item at 500
// and timer at 300 yield 300. *due has a meaning only when the result is true.
bool NextDue(DWORD threadId, HWND filter, UINT min, UINT max, Time64* due) {
  bool have = NextItemDue(threadId, due);
  for (const Timer& timer : TheWorld().timers) {
    if (timer.threadId != threadId || !Matches(timer.hwnd, WM_TIMER, filter, min, max)) continue;
    if (!have || timer.due < *due) *due = timer.due;
    have = true;
  }
  return have;
}

// Lets through the two special filter values as well as live windows; otherwise sets the error for
// the caller, which reports failure in its own way.
bool CheckFilter(HWND filter) {
  if (filter == nullptr || filter == THREAD_MESSAGES_ONLY || FindLive(filter) != nullptr)
    return true;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

// Logs an attempt, failed ones included, under the calling thread's id rather than the receiver's.
// Once LOG_LIMIT entries are held, further ones are dropped and the earliest stay.
void Record(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool succeeded) {
  if (TheWorld().posts.size() >= LOG_LIMIT) return;
  TheWorld().posts.push_back(
      PostRecord{Low(Now64()), hwnd, msg, wParam, lParam, GetCurrentThreadId(), succeeded});
}

BOOL Enqueue(DWORD threadId, const MSG& msg) {
  ThreadState& thread = ThreadOf(threadId);
  if (thread.posted.size() >= POSTED_MESSAGE_LIMIT) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  thread.posted.push_back(msg);
  // One condition variable serves all waiting threads, so all are woken and each looks again for
  // something of its own; waking a single one could pick the wrong thread.
  TheWorld().wake.notify_all();
  return TRUE;
}

}  // namespace

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WorldLock lock;
  // An injected failure is logged as unsuccessful and leaves the queue untouched, and it comes
  // before the handle check, so it also hides an invalid handle.
  if (ShouldFail(Fault::PostMessage)) {
    Record(hWnd, Msg, wParam, lParam, false);
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  BOOL ok;
  if (hWnd == nullptr) {
    ok = Enqueue(GetCurrentThreadId(), MakeMsg(nullptr, Msg, wParam, lParam));
  } else if (Window* win = FindLive(hWnd)) {
    // Other applications' queues are not modelled: their posts just succeed.
    ok = win->ours ? Enqueue(win->threadId, MakeMsg(hWnd, Msg, wParam, lParam)) : TRUE;
  } else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    ok = FALSE;
  }
  Record(hWnd, Msg, wParam, lParam, ok != FALSE);
  return ok;
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WorldLock lock;
  BOOL ok = FALSE;
  if (ShouldFail(Fault::PostThreadMessage)) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
  } else if (!IsRealThread(idThread)) {
    SetLastError(ERROR_INVALID_THREAD_ID);
  } else {
    // The message carries a null window, so a filter on a window skips it, while
    // THREAD_MESSAGES_ONLY or a null filter finds it.
    ok = Enqueue(idThread, MakeMsg(nullptr, Msg, wParam, lParam));
  }
  Record(nullptr, Msg, wParam, lParam, ok != FALSE);
  return ok;
}

// Procedures are called directly, also for a window of another thread of
// this process: the library only sends to its own windows.
LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  {
    WorldLock lock;
    Window* win = FindLive(hWnd);
    if (win == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (!win->ours) {
      // An application's thread that has stopped answering keeps the sender
      // waiting, until it answers again or its window goes.
      World& w = TheWorld();
      bool counted = false;
      while ((win = FindLive(hWnd)) != nullptr && !win->answering) {
        if (!counted) ++win->waitingSenders;
        counted = true;
        FullRelease release;
        w.wake.wait_for(release, std::chrono::milliseconds(20));
      }
      if (counted && win != nullptr) --win->waitingSenders;
      if (win == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  return SendToProc(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  DWORD threadId = GetCurrentThreadId();
  WorldLock lock;
  World& w = TheWorld();
  if (!CheckFilter(hWnd)) {
    LeaveLoop(threadId);
    return -1;
  }
  if (!ThreadOf(threadId).inLoop) {
    // A creator may be waiting for its follower to get here.
    ThreadOf(threadId).inLoop = true;
    w.wake.notify_all();
  }
  bool idleTimedOut = false;
  for (;;) {
    // Everything deliverable now is tried before any waiting. This runs again after each wake-up,
    // so a wake-up meant for another thread does no harm.
    Got got = TryGet(threadId, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true);
    if (got == Got::Message) {
      ThreadOf(threadId).lastMessageTime = lpMsg->time;
      return TRUE;
    }
    if (got == Got::Quit) {
      // The thread counts as in its loop between messages too; it leaves on quit, a reached limit
      // or a bad filter, not on an ordinary return.
      LeaveLoop(threadId);
      return FALSE;
    }
    if (IsFollower(threadId)) {
      // Time and its limits belong to the creator's loop.
      FullRelease release;
      w.wake.wait(release);
      continue;
    }
    bool autoMode = w.mode == TimeMode::Auto;
    // The idle flag is acted on here, after another TryGet, so a message that arrives just as the
    // wait runs out is still delivered.
    if (autoMode && (w.limitReached || idleTimedOut)) {
      if (idleTimedOut) {
        char why[112];
        snprintf(why, sizeof why, "nothing to deliver for %u ms of real time in Auto mode",
                 w.maxIdleWait);
        StopForLimit(why);
      }
      *lpMsg = MakeMsg(nullptr, WM_QUIT, 0, 0);
      LeaveLoop(threadId);
      return FALSE;
    }
    Time64 due = 0;
    bool have = NextDue(threadId, hWnd, wMsgFilterMin, wMsgFilterMax, &due);
    FullRelease release;
    if (autoMode) {
      if (have && due > Now64()) {
        // Virtual time jumps straight to the next due moment; the following TryGet then finds the
        // item or timer. A false result ends the loop with WM_QUIT.
        if (!AdvanceTo(due)) {
          *lpMsg = MakeMsg(nullptr, WM_QUIT, 0, 0);
          LeaveLoop(threadId);
          return FALSE;
        }
        continue;
      }
      auto limit = std::chrono::milliseconds(w.maxIdleWait);
      if (w.wake.wait_for(release, limit) == std::cv_status::timeout) idleTimedOut = true;
    } else if (have) {
      Time64 now = Now64();
      // Sleeps for just the remaining time, and for 0 ms if the moment has passed meanwhile; a
      // post or a new timer cuts the sleep short.
      auto wait = std::chrono::milliseconds(due > now ? due - now : 0);
      w.wake.wait_for(release, wait);
    } else {
      w.wake.wait(release);
    }
  }
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD threadId = GetCurrentThreadId();
  WorldLock lock;
  if (!CheckFilter(hWnd)) return FALSE;
  bool remove = (wRemoveMsg & PM_REMOVE) != 0;
  // PM_QS_* flags that leave out input and sent messages: the queue alone,
  // no hooks called.
  UINT kinds = wRemoveMsg >> 16;
  // A high word of 0 means no restriction. Even in the posted-only case the quit flag is still
  // reported and handed-over items still run.
  bool postedOnly = kinds != 0 && (kinds & (QS_INPUT | QS_SENDMESSAGE)) == 0;
  Got got = TryGet(threadId, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, remove, postedOnly);
  if (got == Got::Nothing) return FALSE;
  ThreadOf(threadId).lastMessageTime = lpMsg->time;
  return TRUE;
}

// Only reports whether the message is a keystroke; no WM_CHAR is posted.
BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  if (lpMsg == nullptr) return FALSE;
  switch (lpMsg->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: return TRUE;
    default: return FALSE;
  }
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (lpMsg == nullptr) return 0;
  // A timer with a procedure bypasses the window procedure. If it was killed after its message was
  // fetched, the search finds nothing and the message is dropped with 0.
  if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
    TIMERPROC proc = nullptr;
    DWORD now;
    {
      WorldLock lock;
      // Only a procedure of a live timer is called: lParam is not trusted.
      for (const Timer& timer : TheWorld().timers)
        if (timer.hwnd == lpMsg->hwnd && timer.id == lpMsg->wParam &&
            reinterpret_cast<LPARAM>(timer.proc) == lpMsg->lParam)
          proc = timer.proc;
      now = Low(Now64());
    }
    // Called after the lock's block has ended, so the procedure can itself call SetTimer or
    // KillTimer.
    if (proc != nullptr) proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, now);
    return 0;
  }
  if (lpMsg->hwnd == nullptr) return 0;
  {
    WorldLock lock;
    if (FindLive(lpMsg->hwnd) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  return SendToProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

void WINAPI PostQuitMessage(int nExitCode) {
  WorldLock lock;
  ThreadState& thread = ThreadOf(GetCurrentThreadId());
  // Quit is a flag, not a queued message, so messages posted later still come out before it. A
  // second call before it is taken replaces the exit code.
  thread.quit = true;
  thread.quitCode = nExitCode;
  Record(nullptr, WM_QUIT, static_cast<WPARAM>(nExitCode), 0, true);
  TheWorld().wake.notify_all();
}

DWORD WINAPI GetMessageTime(void) {
  WorldLock lock;
  return ThreadOf(GetCurrentThreadId()).lastMessageTime;
}

// ---- Timers ----

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  if (ShouldFail(Fault::SetTimer)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  WorldLock lock;
  World& w = TheWorld();
  DWORD threadId = GetCurrentThreadId();
  if (hWnd != nullptr) {
    Window* win = FindLive(hWnd);
    if (win == nullptr || win->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (!win->ours || win->threadId != threadId) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  // Out-of-range periods are clamped, not refused: 0 becomes USER_TIMER_MINIMUM.
  UINT elapse = std::min<UINT>(std::max<UINT>(uElapse, USER_TIMER_MINIMUM), USER_TIMER_MAXIMUM);
  Timer* existing = nullptr;
  for (Timer& timer : w.timers)
    if (timer.hwnd == hWnd && timer.id == nIDEvent &&
        (hWnd != nullptr || timer.threadId == threadId))
      existing = &timer;
  // A thread timer that matches no existing one gets a fresh id and the caller's is ignored, so
  // callers must keep the returned value for KillTimer.
  if (existing == nullptr && hWnd == nullptr) nIDEvent = w.nextThreadTimerId++;
  if (existing == nullptr) {
    w.timers.push_back(Timer());
    existing = &w.timers.back();
    existing->order = w.timerOrder++;
  }
  // Setting an existing timer again overwrites its period and procedure and restarts its countdown
  // from now, but it keeps its order and so its place in ties.
  existing->hwnd = hWnd;
  existing->id = nIDEvent;
  existing->elapse = elapse;
  existing->due = Now64() + elapse;
  existing->proc = lpTimerFunc;
  existing->threadId = threadId;
  w.wake.notify_all();
  // A window timer may have id 0, but a return of 0 means failure, so 1 is returned for it;
  // KillTimer still needs 0.
  return hWnd != nullptr && nIDEvent == 0 ? 1 : nIDEvent;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  WorldLock lock;
  World& w = TheWorld();
  DWORD threadId = GetCurrentThreadId();
  auto it = std::find_if(w.timers.begin(), w.timers.end(), [&](const Timer& t) {
    return t.hwnd == hWnd && t.id == uIDEvent && (hWnd != nullptr || t.threadId == threadId);
  });
  if (it == w.timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // WM_TIMER is made on demand and not queued by the timer, so erasing the entry also cancels an
  // expiry that has not been fetched.
  w.timers.erase(it);
  return TRUE;
}
