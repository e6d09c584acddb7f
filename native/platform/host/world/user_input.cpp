// Low-level hooks, key and pointer state, attached input, focus and caret of
// application threads, the cursor queries and the system metrics.
#include "platform/host/world/world_state.h"

#include "platform/host/control/vd_fault.h"

#include <string.h>

#include <algorithm>

using namespace vdesk;
using namespace vdesk::detail;

namespace {

const DWORD ERROR_GLOBAL_ONLY_HOOK_CODE = 1429;

// Structures that contain handles are larger on a 64-bit host, so callers may give either the
// 32-bit size or the host's own.
bool AcceptedSize(DWORD cbSize, DWORD size32, size_t hostSize) {
  return cbSize == size32 || cbSize == hostSize;
}

BOOL FillCursorInfo(PCURSORINFO pci) {
  // The fault is asked about before the arguments are checked, so it wins even when pci is
  // invalid.
  if (ShouldFail(Fault::GetCursorInfo)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (pci == nullptr || !AcceptedSize(pci->cbSize, VD_CURSORINFO_SIZE32, sizeof(CURSORINFO))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WorldLock lock;
  World& w = TheWorld();
  pci->flags = w.cursorShowing ? CURSOR_SHOWING : 0;
  pci->hCursor = ShownCursor();
  pci->ptScreenPos = w.pointer;
  return TRUE;
}

}  // namespace

namespace vdesk {
namespace detail {

// What GetProcAddress(user32, "GetAccCursorInfo") gives: the same query.
BOOL WINAPI AccCursorInfo(PCURSORINFO pci) { return FillCursorInfo(pci); }

}  // namespace detail
}  // namespace vdesk

// ---- Hooks ----

HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
  if (ShouldFail(Fault::SetWindowsHookEx)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (idHook != WH_KEYBOARD_LL && idHook != WH_MOUSE_LL) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  if (lpfn == nullptr) {
    SetLastError(ERROR_INVALID_FILTER_PROC);
    return nullptr;
  }
  // Low-level hooks exist here only for all threads at once, so naming a thread is an error.
  if (dwThreadId != 0) {
    SetLastError(ERROR_GLOBAL_ONLY_HOOK_CODE);
    return nullptr;
  }
  WorldLock lock;
  World& w = TheWorld();
  Hook hook;
  hook.handle = NewHookHandle();
  hook.idHook = idHook;
  hook.proc = lpfn;
  // The installing thread is stored with the hook.
  hook.threadId = GetCurrentThreadId();
  hook.module = hmod;
  // This is the index that the record appended two lines below will have, so it must be read
  // before that push_back. With two records present, the new hook stores 2.
  hook.record = w.hookRecords.size();
  w.hooks.push_back(hook);
  w.hookRecords.push_back(HookRecord{hook.handle, idHook, hook.threadId, hmod, false});
  return hook.handle;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
  WorldLock lock;
  World& w = TheWorld();
  auto it = std::find_if(w.hooks.begin(), w.hooks.end(),
                         [hhk](const Hook& h) { return h.handle == hhk; });
  if (it == w.hooks.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  // The live hook is erased, but its record stays and is marked removed. Keeping records in place
  // also keeps the indices held by other hooks valid.
  if (it->record < w.hookRecords.size()) w.hookRecords[it->record].removed = true;
  w.hooks.erase(it);
  return TRUE;
}

// Like current Windows, the chain position comes from the call in progress;
// hhk is not needed to find it.
LRESULT WINAPI CallNextHookEx(HHOOK, int nCode, WPARAM wParam, LPARAM lParam) {
  WorldLock lock;
  return CallNextHook(nCode, wParam, lParam);
}

// ---- Keys and pointer ----

SHORT WINAPI GetKeyState(int nVirtKey) {
  WorldLock lock;
  // Both key queries go through KeyStateOf, and the second argument tells it which one is asking.
  return KeyStateOf(nVirtKey, false);
}

SHORT WINAPI GetAsyncKeyState(int vKey) {
  WorldLock lock;
  return KeyStateOf(vKey, true);
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (lpPoint == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WorldLock lock;
  *lpPoint = TheWorld().pointer;
  return TRUE;
}

// The pointer stays on the virtual screen, as on Windows.
BOOL WINAPI SetCursorPos(int X, int Y) {
  WorldLock lock;
  RECT screen = VirtualScreenRect();
  // The right and bottom edges lie outside the rectangle, hence the -1. On a screen from 0 to
  // 1920, X = 5000 becomes 1919 and X = -5 becomes 0.
  LONG x = std::min<LONG>(std::max<LONG>(X, screen.left), screen.right - 1);
  LONG y = std::min<LONG>(std::max<LONG>(Y, screen.top), screen.bottom - 1);
  TheWorld().pointer = POINT{x, y};
  return TRUE;
}

// ---- Threads, focus, caret, cursor ----

BOOL WINAPI AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach) {
  WorldLock lock;
  World& w = TheWorld();
  // Every call is logged, refused ones included, and succeeded is filled in at the end.
  AttachRecord rec{idAttach, idAttachTo, fAttach != FALSE, false};
  BOOL ok = FALSE;
  // The fault affects attaching only, so a detach can still undo an earlier attach while it is
  // active.
  if (fAttach && ShouldFail(Fault::AttachThreadInput)) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else if (idAttach == idAttachTo || !IsKnownThread(idAttach) || !IsKnownThread(idAttachTo)) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else {
    std::vector<DWORD>& attached = ThreadOf(idAttach).attachedTo;
    if (fAttach) {
      // Attaching twice to the same thread adds two entries, and each then needs its own detach.
      attached.push_back(idAttachTo);
      ok = TRUE;
    } else {
      // Searched from the back, so a detach undoes the latest attach to that thread.
      auto it = std::find(attached.rbegin(), attached.rend(), idAttachTo);
      if (it != attached.rend()) {
        // A reverse iterator's base lies one past its element, so it is advanced once before the
        // conversion. With {8, 12, 8}, detaching 8 erases the last entry and leaves {8, 12}.
        attached.erase(std::next(it).base());
        ok = TRUE;
      } else {
        SetLastError(ERROR_INVALID_PARAMETER);
      }
    }
  }
  rec.succeeded = ok != FALSE;
  w.attaches.push_back(rec);
  return ok;
}

BOOL WINAPI GetGUIThreadInfo(DWORD idThread, PGUITHREADINFO pgui) {
  if (ShouldFail(Fault::GetGUIThreadInfo)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (pgui == nullptr ||
      !AcceptedSize(pgui->cbSize, VD_GUITHREADINFO_SIZE32, sizeof(GUITHREADINFO))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WorldLock lock;
  World& w = TheWorld();
  HWND fg = w.foreground;
  // Thread 0 asks about whichever thread owns the foreground window.
  if (idThread == 0) idThread = GetWindowThreadProcessId(fg, nullptr);
  DWORD cbSize = pgui->cbSize;
  memset(reinterpret_cast<char*>(pgui) + sizeof(DWORD), 0, sizeof(GUITHREADINFO) - sizeof(DWORD));
  pgui->cbSize = cbSize;
  if (idThread == 0) return TRUE;  // no foreground window: nothing is active
  if (!IsKnownThread(idThread)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ThreadState& thread = ThreadOf(idThread);
  bool ownsForeground = fg != nullptr && GetWindowThreadProcessId(fg, nullptr) == idThread;
  // A remembered focus window may have been destroyed since, so its handle is reported only while
  // FindLive knows it.
  HWND focus = FindLive(thread.focus) != nullptr ? thread.focus : nullptr;
  // Without a live focus window, the thread that owns the foreground window reports that window as
  // focused. Other threads report none.
  pgui->hwndFocus = focus != nullptr ? focus : (ownsForeground ? fg : nullptr);
  // A background thread has no foreground window to name, so its active window is derived from the
  // focus.
  pgui->hwndActive = ownsForeground ? fg : RootOf(focus);
  // When the caret's window is gone, the caret fields and the flag keep the zeros set above.
  if (FindLive(thread.caretWindow) != nullptr) {
    pgui->hwndCaret = thread.caretWindow;
    pgui->rcCaret = thread.caret;
    pgui->flags |= GUI_CARETBLINKING;
  }
  return TRUE;
}

HCURSOR WINAPI GetCursor(void) {
  if (ShouldFail(Fault::GetCursor)) return nullptr;
  WorldLock lock;
  DWORD self = GetCurrentThreadId();
  // Entries are in order of attachment, so back() is the thread attached to most recently. After a
  // detach the previous one counts again.
  const std::vector<DWORD>& attached = ThreadOf(self).attachedTo;
  // Attached input shares one cursor: the other thread's.
  return ThreadCursor(attached.empty() ? self : attached.back());
}

// Shares its body with AccCursorInfo, so both answer alike and both obey the GetCursorInfo fault.
BOOL WINAPI GetCursorInfo(PCURSORINFO pci) { return FillCursorInfo(pci); }

// ---- System metrics ----

int WINAPI GetSystemMetrics(int nIndex) {
  WorldLock lock;
  // Both rectangles are read under one lock, so a single answer never mixes two monitor layouts.
  RECT primary = PrimaryScreenRect();
  RECT virt = VirtualScreenRect();
  switch (nIndex) {
    case SM_CXSCREEN: return primary.right - primary.left;
    case SM_CYSCREEN: return primary.bottom - primary.top;
    // The origin is negative when a monitor lies to the left of the primary one.
    case SM_XVIRTUALSCREEN: return virt.left;
    case SM_YVIRTUALSCREEN: return virt.top;
    // A width rather than a right edge: from -1280 to 1920 it is 3200.
    case SM_CXVIRTUALSCREEN: return virt.right - virt.left;
    case SM_CYVIRTUALSCREEN: return virt.bottom - virt.top;
    case SM_CMONITORS: return MonitorCount();
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    // Zero means that the mouse buttons are not swapped.
    case SM_SWAPBUTTON: return 0;
    // An index not listed above gives 0 and leaves the last error alone.
    default: return 0;
  }
}
