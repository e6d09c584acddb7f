// Scripting the windows of other applications: adding, moving and removing
// them, their cursors, focus and caret, and the foreground window.
#include "platform/host/world/world_state.h"

#include <stdio.h>

#include <algorithm>

namespace vdesk {

using namespace detail;

HWND AddWindow(const AppWindowSpec& desc) {
  WorldLock lock;
  World& w = TheWorld();
  Window win;
  win.handle = NewWindowHandle();
  win.ours = false;
  win.title = desc.title;
  win.className = !desc.className.empty()  ? desc.className
                  : desc.parent != nullptr ? "Edit"
                                           : "AppWindow";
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
    win.style = WS_CHILD | desc.style;
    parent->children.push_back(win.handle);
  } else {
    win.style = WS_OVERLAPPEDWINDOW | desc.style;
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
  // A sender waiting for its answer learns that the window is gone.
  TheWorld().wake.notify_all();
}

void SetWindowAnswering(HWND hwnd, bool answering) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  if (win == nullptr || win->ours) return;
  win->answering = answering;
  TheWorld().wake.notify_all();
}

int WaitingSenders(HWND hwnd) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  return win != nullptr ? win->waitingSenders : 0;
}

void SetExecutable(DWORD threadId, const std::string& executable) {
  WorldLock lock;
  ThreadOf(threadId).executable = executable;
}

void MoveWindow(HWND hwnd, const RECT& rect) {
  WorldLock lock;
  Window* win = FindLive(hwnd);
  if (win == nullptr) return;
  win->rect = rect;
  // Our own windows can be moved here too, and their record in created is separate data that has
  // to follow the new rectangle.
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
  // The flag is already cleared at this point, because the next foreground window is picked among
  // the visible ones.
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

}  // namespace vdesk
