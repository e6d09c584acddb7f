// The world itself: its lock, the virtual clock, lookups shared by the user32
// calls, the scripting of application windows and the observation API.
#include "platform/host/world/world_state.h"

#include "platform/host/control/vd_fault.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>

namespace vdesk {
namespace detail {

namespace {

thread_local int lockDepth = 0;

const DWORD DEFAULT_START_TIME = 100000;
const DWORD DEFAULT_MAX_TIME = 6u * 60u * 60u * 1000u;
const DWORD DEFAULT_MAX_IDLE_WAIT = 20000;
const uintptr_t FIRST_WINDOW_HANDLE = 0x00020000;
const uintptr_t FIRST_HOOK_HANDLE = 0x00C00000;
const uintptr_t DESKTOP_HANDLE = 0x00010010;

// Handles are never reused, not even across Reset, so a stale one stays dead.
std::atomic<uintptr_t> nextWindowHandle{FIRST_WINDOW_HANDLE};
std::atomic<uintptr_t> nextHookHandle{FIRST_HOOK_HANDLE};

void ResetClock(World& w) {
  w.mode = TimeMode::RealTime;
  w.virtualNow = DEFAULT_START_TIME;
  w.realBase = std::chrono::steady_clock::now();
  w.limitStart = w.virtualNow;
  w.maxTime = DEFAULT_MAX_TIME;
  w.maxIdleWait = DEFAULT_MAX_IDLE_WAIT;
  w.limitReached = false;
}

// Shifts everything pending by the same amount as the clock.
void Rebase(World& w, Time64 from, Time64 to) {
  for (ScheduledItem& item : w.schedule) item.due = item.due - from + to;
  for (Timer& timer : w.timers) timer.due = timer.due - from + to;
}

bool Contains(const RECT& r, POINT pt) {
  return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

bool HitsWindow(const Window& win, POINT pt) {
  if (!win.visible || (win.style & WS_DISABLED) != 0 || !Contains(win.rect, pt)) return false;
  return win.region == nullptr ||
         RegionContains(win.region, pt.x - win.rect.left, pt.y - win.rect.top);
}

// Deepest visible child of `parent` under the point, or parent itself.
HWND DescendAt(World& w, HWND parent, POINT pt) {
  const Window& win = w.windows.at(parent);
  for (auto it = win.children.rbegin(); it != win.children.rend(); ++it) {
    auto child = w.windows.find(*it);
    if (child != w.windows.end() && HitsWindow(child->second, pt)) return DescendAt(w, *it, pt);
  }
  return parent;
}

}  // namespace

World& TheWorld() {
  static World* world = [] {
    World* w = new World();
    ResetClock(*w);
    RECT screen = {0, 0, 1920, 1080};
    w->pointer = {(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
    return w;
  }();
  return *world;
}

WorldLock::WorldLock() {
  TheWorld().mutex.lock();
  ++lockDepth;
}

WorldLock::~WorldLock() {
  --lockDepth;
  TheWorld().mutex.unlock();
}

Unlocked::Unlocked() : saved(lockDepth) {
  for (int i = 0; i < saved; ++i) TheWorld().mutex.unlock();
  lockDepth = 0;
}

Unlocked::~Unlocked() {
  for (int i = 0; i < saved; ++i) TheWorld().mutex.lock();
  lockDepth = saved;
}

void FullRelease::unlock() {
  saved = lockDepth;
  for (int i = 0; i < saved; ++i) TheWorld().mutex.unlock();
  lockDepth = 0;
}

void FullRelease::lock() {
  for (int i = 0; i < saved; ++i) TheWorld().mutex.lock();
  lockDepth = saved;
}

// ---- Clock ----

Time64 Now64() {
  World& w = TheWorld();
  if (w.mode == TimeMode::Auto) return w.virtualNow;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - w.realBase);
  return w.virtualNow + static_cast<Time64>(elapsed.count());
}

Time64 FromTick(DWORD t) {
  Time64 now = Now64();
  DWORD ahead = t - Low(now);
  return ahead < 0x80000000u ? now + ahead : now;
}

void StopForLimit(const char* why) {
  World& w = TheWorld();
  if (!w.limitReached) {
    fprintf(stderr, "vdesk: %s at virtual time %u; the message loop is stopped\n", why,
            Low(Now64()));
    fflush(stderr);
  }
  w.limitReached = true;
}

bool AdvanceTo(Time64 t) {
  World& w = TheWorld();
  if (t > w.limitStart + w.maxTime) {
    char why[96];
    snprintf(why, sizeof why, "virtual time limit of %u ms reached", w.maxTime);
    StopForLimit(why);
    return false;
  }
  if (t > w.virtualNow) w.virtualNow = t;
  return true;
}

// ---- Lookups ----

Window* FindLive(HWND hwnd) {
  World& w = TheWorld();
  auto it = w.windows.find(hwnd);
  return it == w.windows.end() ? nullptr : &it->second;
}

ThreadState& ThreadOf(DWORD threadId) { return TheWorld().threads[threadId]; }

HWND NewWindowHandle() { return reinterpret_cast<HWND>(nextWindowHandle.fetch_add(4)); }

HHOOK NewHookHandle() { return reinterpret_cast<HHOOK>(nextHookHandle.fetch_add(4)); }

void SyncRecord(const Window& win) {
  World& w = TheWorld();
  if (win.record >= w.created.size()) return;
  WindowRecord& rec = w.created[win.record];
  rec.title = win.title;
  rec.style = win.style;
  rec.exStyle = win.exStyle;
  rec.rect = win.rect;
  rec.region = win.region;
  rec.visible = win.visible;
  rec.paintCount = win.paintCount;
  rec.parent = win.parent;
}

bool IsRealThread(DWORD threadId) { return threadId >= FIRST_REAL_THREAD_ID; }

bool IsKnownThread(DWORD threadId) {
  if (threadId == 0) return false;
  if (IsRealThread(threadId) || threadId == DESKTOP_THREAD_ID) return true;
  World& w = TheWorld();
  if (w.threads.count(threadId) != 0) return true;
  for (const auto& entry : w.windows)
    if (entry.second.threadId == threadId) return true;
  return false;
}

HWND RootOf(HWND hwnd) {
  Window* win = FindLive(hwnd);
  while (win != nullptr && win->parent != nullptr) {
    hwnd = win->parent;
    win = FindLive(hwnd);
  }
  return win != nullptr ? hwnd : nullptr;
}

HWND WindowAt(POINT pt) {
  World& w = TheWorld();
  for (HWND top : w.zOrder) {
    auto it = w.windows.find(top);
    if (it != w.windows.end() && HitsWindow(it->second, pt)) return DescendAt(w, top, pt);
  }
  return Contains(VirtualScreenRect(), pt) ? internal::DesktopWindow() : nullptr;
}

HCURSOR ShownCursor() {
  World& w = TheWorld();
  HWND under = WindowAt(w.pointer);
  Window* win = FindLive(under);
  if (win == nullptr) return ArrowCursor();
  if (!win->ours) {
    auto thread = w.threads.find(win->threadId);
    if (thread != w.threads.end() && thread->second.cursor != nullptr) return thread->second.cursor;
  }
  return win->cursor != nullptr ? win->cursor : ArrowCursor();
}

HCURSOR ThreadCursor(DWORD threadId) {
  World& w = TheWorld();
  auto thread = w.threads.find(threadId);
  if (!IsRealThread(threadId) && thread != w.threads.end() && thread->second.cursor != nullptr)
    return thread->second.cursor;
  Window* win = FindLive(WindowAt(w.pointer));
  if (win != nullptr && win->threadId == threadId && win->cursor != nullptr) return win->cursor;
  return ArrowCursor();
}

void PickNewForeground(HWND leaving) {
  World& w = TheWorld();
  if (w.foreground != leaving) return;
  w.foreground = nullptr;
  // Our windows are never activated by the system on its own: the library
  // shows them without activation.
  for (HWND top : w.zOrder) {
    Window* win = FindLive(top);
    if (top != leaving && win != nullptr && !win->ours && win->visible && !win->destroying) {
      w.foreground = top;
      return;
    }
  }
}

void DropWindow(HWND hwnd) {
  World& w = TheWorld();
  auto it = w.windows.find(hwnd);
  if (it == w.windows.end()) return;
  std::vector<HWND> children = it->second.children;
  for (HWND child : children) DropWindow(child);
  it = w.windows.find(hwnd);
  Window& win = it->second;
  if (win.parent != nullptr) {
    Window* parent = FindLive(win.parent);
    if (parent != nullptr) {
      auto& siblings = parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
  }
  w.zOrder.erase(std::remove(w.zOrder.begin(), w.zOrder.end(), hwnd), w.zOrder.end());
  w.timers.erase(std::remove_if(w.timers.begin(), w.timers.end(),
                                [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                 w.timers.end());
  for (auto& entry : w.threads) {
    ThreadState& thread = entry.second;
    thread.posted.erase(std::remove_if(thread.posted.begin(), thread.posted.end(),
                                       [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                        thread.posted.end());
    if (thread.focus == hwnd) thread.focus = nullptr;
    if (thread.caretWindow == hwnd) thread.caretWindow = nullptr;
  }
  PickNewForeground(hwnd);
  if (win.record < w.created.size()) {
    WindowRecord& rec = w.created[win.record];
    SyncRecord(win);
    rec.destroyed = true;
    rec.visible = false;
    rec.region = nullptr;
  }
  HRGN region = win.region;
  w.windows.erase(it);
  if (region != nullptr) DeleteRegion(region);
}

}  // namespace detail

using namespace detail;

// ---- vd_internal.h ----

namespace internal {

std::recursive_mutex& WorldMutex() { return TheWorld().mutex; }

bool WindowExists(HWND hwnd) {
  WorldLock lock;
  return hwnd == DesktopWindow() || FindLive(hwnd) != nullptr;
}

bool WindowScreenRect(HWND hwnd, RECT* rect) {
  WorldLock lock;
  if (hwnd == DesktopWindow()) {
    *rect = PrimaryScreenRect();
    return true;
  }
  Window* win = FindLive(hwnd);
  if (win == nullptr) return false;
  *rect = win->rect;
  return true;
}

bool WindowClientScreenRect(HWND hwnd, RECT* rect) {
  WorldLock lock;
  if (!WindowScreenRect(hwnd, rect)) return false;
  Window* win = FindLive(hwnd);
  if (win != nullptr) rect->top = std::min(rect->bottom, rect->top + win->captionHeight);
  return true;
}

HRGN WindowRegion(HWND hwnd) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  return win == nullptr ? nullptr : win->region;
}

bool WindowVisible(HWND hwnd) {
  WorldLock lock;
  if (hwnd == DesktopWindow()) return true;
  Window* win = FindLive(hwnd);
  return win != nullptr && win->visible;
}

DWORD WindowThreadId(HWND hwnd) {
  WorldLock lock;
  if (hwnd == DesktopWindow()) return DESKTOP_THREAD_ID;
  Window* win = FindLive(hwnd);
  return win == nullptr ? 0 : win->threadId;
}

bool WindowIsOurs(HWND hwnd) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  return win != nullptr && win->ours;
}

std::vector<HWND> TopLevelWindowsTopFirst() {
  WorldLock lock;
  std::vector<HWND> result;
  for (HWND top : TheWorld().zOrder) {
    Window* win = FindLive(top);
    if (win != nullptr && win->visible) result.push_back(top);
  }
  return result;
}

HWND DesktopWindow() { return reinterpret_cast<HWND>(DESKTOP_HANDLE); }

POINT PointerPos() {
  WorldLock lock;
  return TheWorld().pointer;
}

}  // namespace internal

// ---- World ----

void Reset() {
  {
    WorldLock lock;
    World& w = TheWorld();
    w.windows.clear();
    w.zOrder.clear();
    w.foreground = nullptr;
    w.created.clear();
    w.threads.clear();
    w.timers.clear();
    w.hooks.clear();
    w.hookRecords.clear();
    w.schedule.clear();
    ClearInputState();
    w.cursorShowing = true;
    w.inputLog.clear();
    w.foregroundRequests.clear();
    w.posts.clear();
    w.attaches.clear();
    w.osPlatform = VER_PLATFORM_WIN32_NT;
    w.osMajor = 5;
    w.osMinor = 1;
    w.osBuild = 2600;
    w.osCsd = "Service Pack 2";
    w.comctlMajor = 6;
    w.comctlMinor = 0;
    w.comctlBuild = 2600;
    w.comctlRefs = 0;
    ResetClock(w);
    ClearFaults();
  }
  // The screen decides where the pointer starts, so the gdi half goes first.
  ResetGdiHalf();
  {
    WorldLock lock;
    RECT screen = PrimaryScreenRect();
    TheWorld().pointer = {(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
  }
  TheWorld().wake.notify_all();
}

// ---- Virtual time ----

void SetTime(DWORD now) {
  WorldLock lock;
  World& w = TheWorld();
  Time64 from = Now64();
  Time64 to = (from & ~static_cast<Time64>(0xFFFFFFFFu)) + now;
  Rebase(w, from, to);
  w.virtualNow = to;
  w.realBase = std::chrono::steady_clock::now();
  w.limitStart = to;
  w.limitReached = false;
  w.wake.notify_all();
}

DWORD Now() {
  WorldLock lock;
  return Low(Now64());
}

void SetTimeMode(TimeMode mode) {
  WorldLock lock;
  World& w = TheWorld();
  Time64 now = Now64();
  w.mode = mode;
  w.virtualNow = now;
  w.realBase = std::chrono::steady_clock::now();
  w.wake.notify_all();
}

TimeMode GetTimeMode() {
  WorldLock lock;
  return TheWorld().mode;
}

void Advance(DWORD ms) {
  WorldLock lock;
  TheWorld().virtualNow += ms;
  TheWorld().wake.notify_all();
}

void SetMaxTime(DWORD ms) {
  WorldLock lock;
  TheWorld().maxTime = ms;
}

void SetMaxIdleWait(DWORD ms) {
  WorldLock lock;
  TheWorld().maxIdleWait = ms;
}

bool LimitReached() {
  WorldLock lock;
  return TheWorld().limitReached;
}

// ---- Application windows ----

HWND AddWindow(const AppWindowSpec& desc) {
  WorldLock lock;
  World& w = TheWorld();
  Window win;
  win.handle = NewWindowHandle();
  win.ours = false;
  win.title = desc.title;
  win.className = desc.parent != nullptr ? "Edit" : "AppWindow";
  win.cursor = desc.cursor;
  win.rect = desc.rect;
  win.captionHeight = desc.captionHeight;
  win.visible = desc.visible;
  win.threadId = desc.threadId;
  if (desc.parent != nullptr) {
    Window* parent = FindLive(desc.parent);
    if (parent == nullptr) {
      fprintf(stderr, "vdesk: AddWindow with a parent that does not exist\n");
      return nullptr;
    }
    win.parent = desc.parent;
    win.threadId = parent->threadId;
    win.style = WS_CHILD;
    parent->children.push_back(win.handle);
  } else {
    win.style = WS_OVERLAPPEDWINDOW;
    // Below our topmost windows, above everything else.
    auto pos = std::find_if(w.zOrder.begin(), w.zOrder.end(), [&w](HWND h) {
      return (w.windows.at(h).exStyle & WS_EX_TOPMOST) == 0;
    });
    w.zOrder.insert(pos, win.handle);
  }
  if (win.visible) win.style |= WS_VISIBLE;
  HWND handle = win.handle;
  w.windows[handle] = win;
  ThreadOf(win.threadId);
  return handle;
}

HWND AddAppWindow(const RECT& rect, const std::string& title, DWORD threadId, HCURSOR cursor) {
  AppWindowSpec desc;
  desc.rect = rect;
  desc.title = title;
  desc.threadId = threadId;
  desc.cursor = cursor;
  return AddWindow(desc);
}

HWND AddChildWindow(HWND parent, const RECT& rect, HCURSOR cursor) {
  AppWindowSpec desc;
  desc.rect = rect;
  desc.parent = parent;
  desc.cursor = cursor;
  return AddWindow(desc);
}

void RemoveWindow(HWND hwnd) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  if (win != nullptr && !win->ours) DropWindow(hwnd);
}

void MoveWindow(HWND hwnd, const RECT& rect) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  if (win == nullptr) return;
  win->rect = rect;
  SyncRecord(*win);
}

void SetWindowCursor(HWND hwnd, HCURSOR cursor) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  if (win != nullptr) win->cursor = cursor;
}

void SetWindowVisible(HWND hwnd, bool visible) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  if (win == nullptr) return;
  win->visible = visible;
  if (!visible) PickNewForeground(hwnd);
  SyncRecord(*win);
}

void SetForeground(HWND hwnd) {
  WorldLock lock;
  MakeForeground(hwnd);
}

void SetThreadFocus(DWORD threadId, HWND focus) {
  WorldLock lock;
  ThreadOf(threadId).focus = focus;
}

void SetCaret(DWORD threadId, HWND hwnd, const RECT& rectInClient) {
  WorldLock lock;
  ThreadState& thread = ThreadOf(threadId);
  thread.caretWindow = hwnd;
  thread.caret = rectInClient;
}

void ClearCaret(DWORD threadId) {
  WorldLock lock;
  ThreadState& thread = ThreadOf(threadId);
  thread.caretWindow = nullptr;
  thread.caret = RECT{0, 0, 0, 0};
}

void SetThreadCursor(DWORD threadId, HCURSOR cursor) {
  WorldLock lock;
  ThreadOf(threadId).cursor = cursor;
}

void SetCursorShowing(bool showing) {
  WorldLock lock;
  TheWorld().cursorShowing = showing;
}

// ---- Observation ----

std::vector<TimerRecord> Timers(HWND hwnd) {
  WorldLock lock;
  std::vector<TimerRecord> result;
  for (const Timer& timer : TheWorld().timers) {
    if (hwnd != nullptr && timer.hwnd != hwnd) continue;
    result.push_back(TimerRecord{timer.hwnd, timer.id, timer.elapse, Low(timer.due)});
  }
  return result;
}

bool HasTimer(HWND hwnd, UINT_PTR id, TimerRecord* out) {
  for (const TimerRecord& timer : Timers(hwnd)) {
    if (timer.id != id) continue;
    if (out != nullptr) *out = timer;
    return true;
  }
  return false;
}

std::vector<WindowRecord> CreatedWindows() {
  WorldLock lock;
  return TheWorld().created;
}

bool FindWindowRecord(HWND hwnd, WindowRecord* out) {
  WorldLock lock;
  for (const WindowRecord& rec : TheWorld().created) {
    if (rec.hwnd != hwnd) continue;
    if (out != nullptr) *out = rec;
    return true;
  }
  return false;
}

std::vector<HWND> ForegroundRequests() {
  WorldLock lock;
  return TheWorld().foregroundRequests;
}

HWND Foreground() {
  WorldLock lock;
  return TheWorld().foreground;
}

std::vector<HookRecord> Hooks() {
  WorldLock lock;
  return TheWorld().hookRecords;
}

int LiveHookCount(int idHook) {
  WorldLock lock;
  int count = 0;
  for (const Hook& hook : TheWorld().hooks)
    if (hook.idHook == idHook) ++count;
  return count;
}

std::vector<PostRecord> PostedMessages() {
  WorldLock lock;
  return TheWorld().posts;
}

std::vector<AttachRecord> AttachCalls() {
  WorldLock lock;
  return TheWorld().attaches;
}

int LiveAttachCount() {
  WorldLock lock;
  int count = 0;
  for (const auto& entry : TheWorld().threads) count += static_cast<int>(entry.second.attachedTo.size());
  return count;
}

// ---- Versions ----

void SetOsVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build, const char* csdVersion) {
  WorldLock lock;
  World& w = TheWorld();
  w.osPlatform = platformId;
  w.osMajor = major;
  w.osMinor = minor;
  w.osBuild = build;
  w.osCsd = csdVersion != nullptr ? csdVersion : "";
}

void SetComctlVersion(DWORD major, DWORD minor, DWORD build) {
  WorldLock lock;
  World& w = TheWorld();
  w.comctlMajor = major;
  w.comctlMinor = minor;
  w.comctlBuild = build;
}

}  // namespace vdesk
