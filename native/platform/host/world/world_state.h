// State of the virtual world behind the kernel/user half of the host layer,
// shared by its source files. Everything here is guarded by the world mutex.
#pragma once

#include "platform/host/win32/w32_base.h"
#include "platform/host/win32/w32_kernel.h"
#include "platform/host/win32/w32_user.h"
#include "platform/host/vd_internal.h"
#include "platform/host/control/vd_world.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vdesk {
namespace detail {

// Virtual time never wraps inside the layer; GetTickCount shows its low 32 bits.
using Time64 = uint64_t;

// Threads of this process get ids from here up; scripted application threads
// use smaller ids.
const DWORD FIRST_REAL_THREAD_ID = 0x10000;
const DWORD DESKTOP_THREAD_ID = 0xFFF0;
const DWORD OUR_PROCESS_ID = 0x0F00;
const DWORD DESKTOP_PROCESS_ID = 0x0004;
// An application thread's process id is this plus the thread id.
const DWORD APP_PROCESS_BASE = 0x00100000;
const LONG CAPTION_NONE = 0;
// Windows refuses posts to a queue holding this many messages.
const size_t POSTED_MESSAGE_LIMIT = 10000;
// Observation logs keep their first entries only, so that a long real-time
// session cannot grow them without bound.
const size_t LOG_LIMIT = 1u << 20;

struct WindowClass {
  std::string name;
  WNDCLASSA wc;
  ATOM atom;
};

struct Window {
  HWND handle = nullptr;
  bool ours = false;
  std::string className;
  std::string title;
  WNDPROC proc = nullptr;
  HCURSOR cursor = nullptr;  // class cursor (ours) or the scripted one
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect = {0, 0, 0, 0};  // screen coordinates
  LONG captionHeight = CAPTION_NONE;
  HWND parent = nullptr;
  std::vector<HWND> children;  // creation order: later ones on top
  DWORD threadId = 0;
  bool visible = false;
  HRGN region = nullptr;
  bool dirty = false;  // has an update region
  int paintCount = 0;
  int paintSpin = 0;  // WM_PAINTs generated in a row without validation
  bool destroying = false;
  size_t record = SIZE_MAX;  // index into World::created (ours only)
  bool answering = true;     // WM_GETOBJECT returns (application windows)
  int waitingSenders = 0;    // SendMessageA calls held while it does not
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  Time64 due = 0;
  TIMERPROC proc = nullptr;
  DWORD threadId = 0;
  uint64_t order = 0;  // creation order breaks ties between equal due times
};

struct ScheduledItem;

struct ThreadState {
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
  DWORD lastMessageTime = 0;
  // What a scripted application thread shows.
  HWND focus = nullptr;
  HWND caretWindow = nullptr;
  RECT caret = {0, 0, 0, 0};
  HCURSOR cursor = nullptr;
  std::string executable;  // of the thread's process; empty: none known
  // Threads this one's input is attached to, most recent last.
  std::vector<DWORD> attachedTo;
  // A thread made with CreateThread: its creator, until it ends.
  DWORD creator = 0;
  // Inside a message loop: from the first GetMessageA until one returns
  // FALSE or -1, or the thread ends.
  bool inLoop = false;
  // An item the creator handed over for this thread's hooks; `handedDone`
  // tells the creator it ran.
  std::shared_ptr<ScheduledItem> handed;
  bool handedDone = false;
};

struct Hook {
  HHOOK handle = nullptr;
  int idHook = 0;
  HOOKPROC proc = nullptr;
  DWORD threadId = 0;
  HINSTANCE module = nullptr;
  size_t record = 0;
};

enum class ItemKind { Key, Mouse, Action };

struct ScheduledItem {
  Time64 due = 0;
  uint64_t seq = 0;
  ItemKind kind = ItemKind::Action;
  UINT message = 0;
  KBDLLHOOKSTRUCT key = {0, 0, 0, 0, 0};
  MSLLHOOKSTRUCT mouse = {{0, 0}, 0, 0, 0, 0};
  bool autoMessage = false;  // choose WM_KEYDOWN/WM_SYSKEYDOWN at delivery
  bool autoFlags = false;    // add LLKHF_ALTDOWN/EXTENDED at delivery
  std::function<void()> action;
};

struct World {
  std::recursive_mutex mutex;
  std::condition_variable_any wake;

  // Clock.
  TimeMode mode = TimeMode::RealTime;
  Time64 virtualNow = 0;  // Auto mode: the time; RealTime: the time at realBase
  std::chrono::steady_clock::time_point realBase;
  Time64 limitStart = 0;
  DWORD maxTime = 0;
  DWORD maxIdleWait = 0;
  bool limitReached = false;

  // Windows, top-level stacking (topmost first) and classes.
  std::map<HWND, Window> windows;
  std::vector<HWND> zOrder;
  std::vector<WindowClass> classes;
  HWND foreground = nullptr;
  std::vector<WindowRecord> created;

  std::map<DWORD, ThreadState> threads;
  std::vector<Timer> timers;
  uint64_t timerOrder = 0;
  UINT_PTR nextThreadTimerId = 0x7F00;

  std::vector<Hook> hooks;  // installation order
  std::vector<HookRecord> hookRecords;

  std::vector<ScheduledItem> schedule;  // kept sorted by (due, seq)
  uint64_t nextSeq = 0;

  // Input state.
  POINT pointer = {0, 0};
  BYTE keys[256] = {0};
  bool cursorShowing = true;

  // Observation.
  std::vector<InputRecord> inputLog;
  std::vector<HWND> foregroundRequests;
  std::vector<PostRecord> posts;
  std::vector<AttachRecord> attaches;

  // Versions and modules.
  DWORD osPlatform = VER_PLATFORM_WIN32_NT;
  DWORD osMajor = 5;
  DWORD osMinor = 1;
  DWORD osBuild = 2600;
  std::string osCsd = "Service Pack 2";
  DWORD comctlMajor = 6;
  DWORD comctlMinor = 0;
  DWORD comctlBuild = 2600;
  int comctlRefs = 0;
};

World& TheWorld();

// Holds the world mutex; counts this thread's levels so that user code
// (window procedures, hooks, actions) can run with the mutex released.
class WorldLock {
public:
  WorldLock();
  ~WorldLock();
  WorldLock(const WorldLock&) = delete;
  WorldLock& operator=(const WorldLock&) = delete;
};

// Releases every level of the world mutex this thread holds, for the
// lifetime of the object: wrap each call into library or test code in it.
class Unlocked {
public:
  Unlocked();
  ~Unlocked();
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

private:
  int saved;
};

// Lockable for condition waits that releases all levels, like Unlocked.
class FullRelease {
public:
  void lock();
  void unlock();

private:
  int saved = 0;
};

// ---- Clock (world_clock.cpp) ----
// The clock of a new or reset world: real time, at the start time.
void ResetClock(World& w);
Time64 Now64();
inline DWORD Low(Time64 t) { return static_cast<DWORD>(t); }
// The moment a 32-bit time names: the next one at or after now, or now for
// a time in the recent past (up to 2^31 ms back).
Time64 FromTick(DWORD t);
// Auto mode: moves time to `t`; false (and a diagnostic) when that passes
// the safety limit.
bool AdvanceTo(Time64 t);
void StopForLimit(const char* why);

// ---- Lookups (world_lookup.cpp) ----
Window* FindLive(HWND hwnd);
ThreadState& ThreadOf(DWORD threadId);
HWND NewWindowHandle();
HHOOK NewHookHandle();
void SyncRecord(const Window& window);
bool IsRealThread(DWORD threadId);
bool IsKnownThread(DWORD threadId);
HWND RootOf(HWND hwnd);
HWND WindowAt(POINT pt);
// The cursor the system shows with the pointer at its position.
HCURSOR ShownCursor();
// The cursor a thread's GetCursor gives.
HCURSOR ThreadCursor(DWORD threadId);
// Removes a window's entry and everything that names it (no messages).
void DropWindow(HWND hwnd);
// After the foreground window goes away: the next visible application window.
void PickNewForeground(HWND leaving);

// ---- Windows (user_window.cpp) ----
// Calls the window procedure of one of our windows with the lock released;
// 0 for other windows.
LRESULT SendToProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Raises the window's root and makes it the foreground window.
void MakeForeground(HWND hwnd);

// ---- Input (world_input.cpp) ----
// A thread that takes its scripted input through its creator's loop: it
// runs no scripted actions, delivers only what its creator hands it and
// never moves virtual time.
bool IsFollower(DWORD threadId);
// Runs the item the creator handed to this thread, if any; true when it did.
bool RunHandedItem(DWORD threadId);
// The thread left its message loop or ended: a creator waiting on it stops.
void LeaveLoop(DWORD threadId);
// Processes the next due scheduled item this thread may handle; true when
// it did (the lock is released while hooks and actions run).
bool RunDueItem(DWORD threadId);
// Due time of the next item this thread may handle, if any.
bool NextItemDue(DWORD threadId, Time64* due);
void ScheduleItem(ScheduledItem item);
void ClearInputState();
// CallNextHookEx inside the chain this thread is calling.
LRESULT CallNextHook(int nCode, WPARAM wParam, LPARAM lParam);
SHORT KeyStateOf(int vk, bool async);

// ---- Cursor (user_input.cpp) ----
BOOL WINAPI AccCursorInfo(PCURSORINFO pci);

// ---- gdi half (world_gdi.cpp) ----
bool RegionContains(HRGN region, LONG x, LONG y);
void DeleteRegion(HRGN region);
void ForgetWindowPixels(HWND hwnd);
RECT PrimaryScreenRect();
RECT VirtualScreenRect();
int MonitorCount();
HCURSOR ArrowCursor();
void ResetGdiHalf();

}  // namespace detail
}  // namespace vdesk
