// Lookups shared by the user32 calls, and what the gdi half asks of the
// world (vd_internal.h).
#include "platform/host/world/world_state.h"

#include <algorithm>
#include <atomic>

namespace vdesk {
namespace detail {

namespace {

// Handles go up in steps of 4, so about 3.1 million windows, (0x00C00000 - 0x00020000) / 4, fit
// below the first hook handle.
const uintptr_t FIRST_WINDOW_HANDLE = 0x00020000;
const uintptr_t FIRST_HOOK_HANDLE = 0x00C00000;
// Lies below the first window handle, so NewWindowHandle does not give it out. The desktop has no
// entry made here, which is why the functions below test for it separately.
const uintptr_t DESKTOP_HANDLE = 0x00010010;

// Handles are never reused, not even across Reset, so a stale one stays dead.
std::atomic<uintptr_t> nextWindowHandle{FIRST_WINDOW_HANDLE};
std::atomic<uintptr_t> nextHookHandle{FIRST_HOOK_HANDLE};

bool Contains(const RECT& r, POINT pt) {
  // The right and bottom edges are outside: a rectangle from 0 to 1920 holds 1919 but not 1920, so
  // adjoining windows do not share a pixel.
  return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

bool HitsWindow(const Window& win, POINT pt) {
  // A hidden or disabled window lets the point through to whatever lies behind it.
  if (!win.visible || (win.style & WS_DISABLED) != 0 || !Contains(win.rect, pt)) return false;
  return win.region == nullptr ||
         RegionContains(win.region, pt.x - win.rect.left, pt.y - win.rect.top);
}

// Deepest visible child of `parent` under the point, or parent itself.
HWND DescendAt(World& w, HWND parent, POINT pt) {
  const Window& win = w.windows.at(parent);
  // Walks from the end because the last child in the list is on top. The first one hit settles the
  // search, and siblings beneath it are not tried.
  for (auto it = win.children.rbegin(); it != win.children.rend(); ++it) {
    auto child = w.windows.find(*it);
    if (child != w.windows.end() && HitsWindow(child->second, pt)) return DescendAt(w, *it, pt);
  }
  return parent;
}

}  // namespace

// ---- Lookups ----

Window* FindLive(HWND hwnd) {
  World& w = TheWorld();
  auto it = w.windows.find(hwnd);
  return it == w.windows.end() ? nullptr : &it->second;
}

// Creates an empty entry for an unknown thread. Code that must not make a thread known uses find
// on the table instead.
ThreadState& ThreadOf(DWORD threadId) { return TheWorld().threads[threadId]; }

HWND NewWindowHandle() { return reinterpret_cast<HWND>(nextWindowHandle.fetch_add(4)); }

HHOOK NewHookHandle() { return reinterpret_cast<HHOOK>(nextHookHandle.fetch_add(4)); }

void SyncRecord(const Window& win) {
  World& w = TheWorld();
  // A window whose record index is outside the list has no record to update.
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

// Real threads and the desktop's count as known without an entry; others need a thread entry or at
// least one window. Zero is never known.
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
  // A chain that leads to a window no longer in the table gives null, not the last live one.
  return win != nullptr ? hwnd : nullptr;
}

// Tries top-level windows from the front of zOrder, the topmost, and goes down into the first one
// hit. A miss gives the desktop inside the virtual screen and null outside it.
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
  // For a window that is not ours, the cursor its thread has set comes before the window's own;
  // for ours the thread's is not consulted.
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
  // Nothing changes unless the window that leaves is the foreground one. If no other window
  // qualifies, the foreground stays null.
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
  ForgetWindowPixels(hwnd);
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
  // A false result leaves the caller's rectangle untouched.
  if (win == nullptr) return false;
  *rect = win->rect;
  return true;
}

bool WindowClientScreenRect(HWND hwnd, RECT* rect) {
  WorldLock lock;
  // Locks a second time on the same thread, which works because the mutex is recursive.
  if (!WindowScreenRect(hwnd, rect)) return false;
  Window* win = FindLive(hwnd);
  // The caption is cut off the top but not past the bottom: top 100, bottom 110 and a caption of
  // 20 give an empty client area at 110. The desktop keeps its full rectangle.
  if (win != nullptr) rect->top = std::min(rect->bottom, rect->top + win->captionHeight);
  return true;
}

HRGN WindowRegion(HWND hwnd) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  // The window keeps ownership: DropWindow deletes the region, so the caller must neither delete
  // it nor hold on to it.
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
  // Zero stands for no such window.
  return win == nullptr ? 0 : win->threadId;
}

bool WindowIsOurs(HWND hwnd) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  return win != nullptr && win->ours;
}

std::vector<HWND> TopLevelWindowsTopFirst() {
  WorldLock lock;
  // A snapshot in z-order; a window in it may be gone by the time the caller looks at it.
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

}  // namespace vdesk
