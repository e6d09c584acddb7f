// The notification area: icons known by (window, id), what each call asked
// for, and clicks on an icon that the user makes.
#include "platform/host/gdi/gdi_state.h"
#include "platform/host/control/vd_fault.h"
#include "platform/host/control/vd_world.h"
#include "platform/host/win32/w32_user.h"

#include <cstring>

namespace vdesk {

namespace {

// How many bytes of szTip the shell reads for a record size.
size_t TipLimit(DWORD cbSize) {
  // The oldest record layout has a 64-byte tip field, the later ones 128.
  if (cbSize == VD_NOTIFYICONDATAA_V1_SIZE32 || cbSize == NOTIFYICONDATAA_V1_SIZE) return 64;
  if (cbSize == VD_NOTIFYICONDATAA_V2_SIZE32 || cbSize == VD_NOTIFYICONDATAA_V3_SIZE32 ||
      cbSize == VD_NOTIFYICONDATAA_V4_SIZE32 || cbSize == NOTIFYICONDATAA_V2_SIZE ||
      cbSize == NOTIFYICONDATAA_V3_SIZE || cbSize == sizeof(NOTIFYICONDATAA))
    return 128;
  // An unknown record size gives 0, which makes Shell_NotifyIconA refuse the call and leave the
  // tip unread.
  return 0;
}

// The tip as the shell shows it: up to the terminator, and never more than
// the field minus its terminator.
std::string ReadTip(const CHAR* tip, size_t limit) {
  size_t n = 0;
  while (n < limit && tip[n]) ++n;
  // An unterminated tip loses its last byte: a full 64-byte field yields 63 characters. The limit
  // must not be 0 here, or the count would wrap; the caller checks that.
  if (n == limit) --n;
  return std::string(tip, n);
}

// The iterator is valid just while the caller holds the lock and leaves the tray unchanged.
std::vector<TrayIconState>::iterator FindIcon(std::vector<TrayIconState>& tray, HWND hwnd,
                                              UINT id) {
  for (auto it = tray.begin(); it != tray.end(); ++it)
    if (it->hwnd == hwnd && it->id == id) return it;
  return tray.end();
}

// Fields whose flag is not set keep their value, so NIM_MODIFY can change the tip alone.
void Apply(const TrayCall& call, TrayIconState* icon) {
  if (call.flags & NIF_MESSAGE) icon->callbackMessage = call.callbackMessage;
  if (call.flags & NIF_ICON) icon->icon = call.icon;
  if (call.flags & NIF_TIP) icon->tip = call.tip;
}

}  // namespace

// Returns a copy, so the caller can walk it without the lock while new calls are logged.
std::vector<TrayCall> TrayLog() {
  auto lock = gdi::Lock();
  return gdi::St().trayLog;
}

void ClearTrayLog() {
  auto lock = gdi::Lock();
  gdi::St().trayLog.clear();
}

std::vector<TrayIconState> TrayIcons() {
  auto lock = gdi::Lock();
  return gdi::St().tray;
}

// The output may be null to ask merely whether the icon exists.
bool FindTrayIcon(HWND hwnd, UINT id, TrayIconState* out) {
  auto lock = gdi::Lock();
  auto& tray = gdi::St().tray;
  auto it = FindIcon(tray, hwnd, id);
  if (it == tray.end()) return false;
  if (out) *out = *it;
  return true;
}

bool ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage) {
  TrayIconState icon;
  // Works on a copy, so the lock is already released when the message is posted. An icon without a
  // callback message cannot be clicked.
  if (!FindTrayIcon(hwnd, id, &icon) || icon.callbackMessage == 0) return false;
  // The owner window receives the icon id as wParam and the mouse message as lParam.
  return PostMessageA(hwnd, icon.callbackMessage, id, mouseMessage) != FALSE;
}

}  // namespace vdesk

using namespace vdesk;

BOOL WINAPI Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData) {
  if (!lpData) return FALSE;
  // Deletion is exempt from injected faults. A call failed here, like one with null data, does not
  // reach the log.
  if (dwMessage != NIM_DELETE && ShouldFail(Fault::ShellNotifyIcon)) return FALSE;
  // Held to the end, so the lookup, the change and the log entry form one step.
  auto lock = gdi::Lock();
  gdi::State& s = gdi::St();
  TrayCall call;
  call.time = Now();
  call.message = dwMessage;
  call.cbSize = lpData->cbSize;
  call.hwnd = lpData->hWnd;
  call.id = lpData->uID;
  call.flags = lpData->uFlags;
  call.callbackMessage = lpData->uCallbackMessage;
  call.icon = lpData->hIcon;
  size_t limit = TipLimit(lpData->cbSize);
  if (limit && (call.flags & NIF_TIP)) call.tip = ReadTip(lpData->szTip, limit);
  auto it = FindIcon(s.tray, call.hwnd, call.id);
  bool known = it != s.tray.end();
  bool ok = false;
  // A call with an unknown record size changes no icon but is still logged, as failed.
  if (limit) {
    switch (dwMessage) {
      case NIM_ADD:
        // Adding a (window, id) pair that is already present fails and leaves the existing icon
        // untouched.
        if (!known) {
          TrayIconState icon;
          icon.hwnd = call.hwnd;
          icon.id = call.id;
          Apply(call, &icon);
          s.tray.push_back(icon);
          ok = true;
        }
        break;
      case NIM_MODIFY:
        if (known) {
          Apply(call, &*it);
          ok = true;
        }
        break;
      case NIM_DELETE:
        if (known) {
          s.tray.erase(it);
          ok = true;
        }
        break;
      case NIM_SETFOCUS:
      // These two change nothing in the tray; they succeed if the icon exists.
      case NIM_SETVERSION: ok = known; break;
      default: break;
    }
  }
  call.succeeded = ok;
  // Logged after the switch, so the record carries the outcome, refused calls included.
  s.trayLog.push_back(call);
  return ok ? TRUE : FALSE;
}
