// The scripted world of the virtual desktop: virtual time, windows of other
// applications, pointer and keyboard input at given times, timed actions, and
// what the library did (windows, timers, hooks, foreground requests, posted
// messages). Thread-safe; scripted events and actions run on the thread that
// waits in GetMessageA.
//
// Threads made with CreateThread follow their creator. Such a follower runs
// no scripted actions and moves no virtual time, except in a costly screen
// copy of its own (below); input for its low-level
// hooks is delivered from inside its creator's GetMessageA (or a costly
// screen copy, below), at the point where the creator would have run those
// hooks itself: the creator hands the event over and waits until the
// follower's loop has run the hooks. So a session thread with a hook thread
// sees every event, post and timer in the same order and at the same virtual
// time as one thread running its own hooks, and tests stay deterministic. A
// follower whose creator never pumps gets no input. Other threads (e.g.
// std::thread) stay on their own, as below.
#pragma once

#include "platform/host/win32/w32_base.h"

#include <functional>
#include <string>
#include <vector>

namespace vdesk {

// ---- World ----

// Back to the default world: RealTime mode, time 100000, no application windows,
// pointer at the screen centre, no input or actions scheduled, nothing
// observed, no faults, default versions, and the default screen (gdi half).
// Windows, timers and hooks the library still holds are dropped, without
// messages. Registered window classes stay: like the library's own record
// of having registered its class, they belong to the process.
void Reset();

// The library's module instance handle: fixed, non-null. Resources are
// registered under it; on the host the library uses it as its HINSTANCE.
HMODULE LibraryModule();

// ---- Virtual time ----

enum class TimeMode {
  Auto,      // an idle GetMessageA jumps straight to the next due thing
  RealTime,  // an idle GetMessageA sleeps until it is due; time follows the clock
};

// Sets the tick count (e.g. 0xFFFFF000, just before the 32-bit wrap). Timers
// and scripted items already pending keep their distance from now; the
// Auto-mode time limit counts from here.
void SetTime(DWORD now);
// What GetTickCount gives.
DWORD Now();
void SetTimeMode(TimeMode mode);
TimeMode GetTimeMode();
// Advances virtual time without delivering anything (what is due is delivered
// by the next GetMessageA/PeekMessageA).
void Advance(DWORD ms);

// Safety limits of Auto mode, so that a broken test fails instead of hanging.
// When GetMessageA would move virtual time more than `ms` past the time of the
// last SetTime/Reset, it prints a diagnostic to stderr, stops delivering and
// returns 0 (as for WM_QUIT) on that and every later idle call. Default
// 6 hours of virtual time.
void SetMaxTime(DWORD ms);
// An Auto-mode GetMessageA with nothing queued and nothing scheduled waits in
// real time for another thread; after `ms` real milliseconds it gives up the
// same way. Default 20000.
void SetMaxIdleWait(DWORD ms);
// True once either limit stopped a loop (tests assert it stays false).
bool LimitReached();

// ---- Work taking time ----

// Auto mode: every BitBlt from the screen or a window DC takes `ms` of
// virtual time, passed after the copy (which holds the screen as it was when
// it began). Meanwhile, in order and each at its own time, input due for the
// hooks of a follower of the copying thread is delivered and actions run (on
// the copying thread, before BitBlt returns), up to the first input for
// hooks of the copying thread itself or for no hook: that and the rest wait
// for the thread's next GetMessageA. Timers and posted messages wait too.
// A follower's copy (a copy thread of the session thread) runs the actions
// due meanwhile, on itself, but delivers no input. A thread that waits for
// such a copy and stops waiting early (an action raised a request) goes on
// while the copy's time still passes: a test that looks at the time then
// holds the copy inside the action.
// 0 (the default, also after Reset) costs nothing. Ignored in RealTime mode.
void SetScreenCopyCost(DWORD ms);

// ---- Application windows ----
// Thread ids of applications are fictitious: pick any value in 1..0xFFEF
// (the threads of this process get ids from 0x10000 up).

struct AppWindowSpec {
  RECT rect = {0, 0, 0, 0};  // screen coordinates, also for child windows
  std::string title;
  DWORD threadId = 0;        // ignored for a child: it belongs to the parent's thread
  HCURSOR cursor = nullptr;  // shown while the pointer is over it; null: the arrow
  LONG captionHeight = 0;    // top band that is not client area
  HWND parent = nullptr;     // a child window (e.g. an edit control)
  bool visible = true;
  // GetClassNameA's answer; empty: "AppWindow", or "Edit" for a child.
  std::string className;
  DWORD style = 0;  // added to WS_OVERLAPPEDWINDOW, or to WS_CHILD
};

// Adds a window on top of the other application windows (below topmost ones).
HWND AddWindow(const AppWindowSpec& desc);
HWND AddAppWindow(const RECT& rect, const std::string& title, DWORD threadId,
                  HCURSOR cursor = nullptr);
HWND AddChildWindow(HWND parent, const RECT& rect, HCURSOR cursor = nullptr);
// Removes the window and its children (the focus/caret that named them go too).
void RemoveWindow(HWND hwnd);
void MoveWindow(HWND hwnd, const RECT& rect);
void SetWindowCursor(HWND hwnd, HCURSOR cursor);
void SetWindowVisible(HWND hwnd, bool visible);
// A window that does not answer holds every WM_GETOBJECT sent to it (the
// accessibility's first question) until it answers again or goes.
void SetWindowAnswering(HWND hwnd, bool answering);
// SendMessageA calls that window holds now.
int WaitingSenders(HWND hwnd);
// The program of an application thread's process, as OpenProcess and
// QueryFullProcessImageNameA give it ("editor.exe").
void SetExecutable(DWORD threadId, const std::string& executable);
// Brings an application window to the front of its band and makes it the
// foreground window (the user did it: not logged as a library request).
void SetForeground(HWND hwnd);
// The keyboard focus window of an application thread (GetGUIThreadInfo's
// hwndFocus; hwndActive is its root).
void SetThreadFocus(DWORD threadId, HWND focus);
// The caret of an application thread: window and rectangle in its client
// coordinates. ClearCaret removes it.
void SetCaret(DWORD threadId, HWND hwnd, const RECT& rectInClient);
void ClearCaret(DWORD threadId);
// The cursor that an application thread has set (what GetCursor gives on a
// thread attached to it). Null: the cursor of its window under the pointer,
// else the arrow.
void SetThreadCursor(DWORD threadId, HCURSOR cursor);
// CURSORINFO.flags: CURSOR_SHOWING unless hidden here.
void SetCursorShowing(bool showing);

// ---- Pointer and input ----

// Moves the pointer at once, without an input event.
void SetPointer(LONG x, LONG y);
POINT Pointer();

enum class Button { Left, Right, Middle, X1, X2 };

// Events are delivered at virtual time `t` (a time already past is delivered
// at once), in the order of t, then of scheduling, through the installed
// low-level hooks inside GetMessageA on each hook's thread (or its creator's,
// for a follower: see the top of this file).
// Keys: generic VK_SHIFT/VK_CONTROL/VK_MENU are sent as their left variants,
// as a low-level hook sees them. Auto-repeat is KeyDown again.
void KeyDown(DWORD t, DWORD vk);
void KeyUp(DWORD t, DWORD vk);
// KeyDown at t, KeyUp at t + holdMs.
void KeyPress(DWORD t, DWORD vk, DWORD holdMs = 30);
// Full control of one key event (message WM_KEYDOWN/WM_SYSKEYDOWN/..., 0 to
// choose as the system would; flags LLKHF_*; the up flag is added for ups).
void KeyEvent(DWORD t, DWORD vk, bool up, UINT message = 0, DWORD scanCode = 0, DWORD flags = 0);

// Mouse events move the pointer to (x, y) first, as the hardware would.
void MouseMove(DWORD t, LONG x, LONG y);
void MouseDown(DWORD t, Button button, LONG x, LONG y);
void MouseUp(DWORD t, Button button, LONG x, LONG y);
// Down at t, up at t + holdMs.
void Click(DWORD t, Button button, LONG x, LONG y, DWORD holdMs = 50);
// Down, up, down, up, 40 ms apart from t: a double click as a hook sees it.
void DoubleClick(DWORD t, Button button, LONG x, LONG y);
// Wheel rotation; delta in WHEEL_DELTA units of 120 per notch, negative
// toward the user. mouseData carries delta << 16.
void Wheel(DWORD t, LONG x, LONG y, int delta, bool horizontal = false);
// Any low-level mouse message the test chooses, with its mouseData.
void MouseEvent(DWORD t, UINT message, LONG x, LONG y, DWORD mouseData = 0, DWORD flags = 0);

// Runs `action` at virtual time t on the thread inside GetMessageA.
void At(DWORD t, std::function<void()> action);
// Drops every input event and action not yet delivered.
void ClearSchedule();
// Input events and actions not yet delivered.
size_t Pending();

// ---- Observation ----
// Logs keep their first 2^20 entries; Reset() empties them.

// One input event after the hooks ran: delivered to the application (the
// focus window for keys, the window under the pointer for the mouse) or
// swallowed by a hook.
struct InputRecord {
  DWORD time = 0;
  bool keyboard = false;
  UINT message = 0;  // WM_KEYDOWN.., WM_MOUSEMOVE..
  DWORD vkCode = 0;  // keys
  DWORD scanCode = 0;
  DWORD flags = 0;    // LLKHF_* / LLMHF_*
  POINT pt = {0, 0};  // mouse
  DWORD mouseData = 0;
  bool swallowed = false;
  HWND target = nullptr;  // who received it (null when swallowed or nobody)
  int hookCalls = 0;      // hook procedures that saw it (0: no hook installed)
};
std::vector<InputRecord> InputLog();
// Only the events that reached an application.
std::vector<InputRecord> DeliveredInput();
void ClearInputLog();

struct TimerRecord {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;  // after raising to USER_TIMER_MINIMUM
  DWORD nextDue = 0;
};
// Timers armed now; hwnd null: all windows.
std::vector<TimerRecord> Timers(HWND hwnd = nullptr);
bool HasTimer(HWND hwnd, UINT_PTR id, TimerRecord* out = nullptr);

struct WindowRecord {
  HWND hwnd = nullptr;
  std::string className;
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect = {0, 0, 0, 0};  // screen coordinates
  HRGN region = nullptr;     // owned by the window; null once destroyed
  bool visible = false;
  bool activated = false;  // ever made foreground/active
  bool destroyed = false;
  DWORD threadId = 0;
  HWND parent = nullptr;
  int paintCount = 0;  // WM_PAINT messages sent to it
};
// Every window the library created, in creation order, destroyed ones too.
std::vector<WindowRecord> CreatedWindows();
bool FindWindowRecord(HWND hwnd, WindowRecord* out);

// Every SetForegroundWindow call of the library, in order (also failed ones).
std::vector<HWND> ForegroundRequests();
HWND Foreground();

struct HookRecord {
  HHOOK hook = nullptr;
  int idHook = 0;
  DWORD threadId = 0;  // the installing thread, which runs the procedure
  HINSTANCE module = nullptr;
  bool removed = false;
};
// Every hook installed, in order, removed ones too.
std::vector<HookRecord> Hooks();
// Hooks of that kind installed now.
int LiveHookCount(int idHook);

struct PostRecord {
  DWORD time = 0;
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD fromThread = 0;
  bool succeeded = false;
};
// Every PostMessageA/PostThreadMessageA/PostQuitMessage, in order.
std::vector<PostRecord> PostedMessages();

// AttachThreadInput calls, as (from, to, attach) with the result.
struct AttachRecord {
  DWORD from = 0;
  DWORD to = 0;
  bool attach = false;
  bool succeeded = false;
};
std::vector<AttachRecord> AttachCalls();
// Threads currently attached (from -> to pairs still in effect).
int LiveAttachCount();

// Threads made with CreateThread that have not returned yet.
int RunningThreads();

// Blocks of HeapAlloc not yet given back with HeapFree (Reset keeps them).
size_t HeapBlockCount();
// The blocks HeapAlloc gave out since the last MarkHeap (or since the process
// started; Reset keeps them), and the size of the largest in bytes: what a
// test holds against "no allocation the size of an image, per image".
struct HeapUse {
  size_t blocks = 0;
  size_t largest = 0;
};
void MarkHeap();
HeapUse HeapSinceMark();
// LoadLibraryA("comctl32.dll") calls not yet matched by FreeLibrary.
int LoadedComctlCount();

// ---- Versions ----

// What GetVersionExA reports. Default: NT 5.1 build 2600 "Service Pack 2".
void SetOsVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build = 2600,
                  const char* csdVersion = "Service Pack 2");
// What comctl32's DllGetVersion reports. Default 6.0 build 2600.
void SetComctlVersion(DWORD major, DWORD minor, DWORD build = 2600);

}  // namespace vdesk
