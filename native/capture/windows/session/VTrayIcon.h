// The session's icon in the notification area: shown while capturing if the
// settings ask for it, blinking through its icon list, with the screenshot
// count as its tool tip. Clicks arrive at the border window as WM_TRAY_NOTIFY.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

// The callback message the shell sends to the border window.
const UINT WM_TRAY_NOTIFY = 0x8400;

class VTrayIcon {
public:
  // Loads the `count` icon resources of `ids` from the module, in list
  // (blink) order. The icon is not shown until SetVisible(true).
  VTrayIcon(HWND window, UINT identifier, int count, const int* ids);
  virtual ~VTrayIcon();

  // False when the icon list itself could not be allocated.
  bool IsCreated() const { return icons != nullptr; }

  void SetVisible(bool show);
  // Ignored while hidden; the text is not kept for later.
  void SetToolTip(const char* text);
  void NextIcon();
  void ResetIcon();

  // Windows XP or Me and later.
  static bool IsRecentWindows();
  // Major version in the high 16 bits, minor in the low 16; 0 when unknown.
  static DWORD QueryDllVersion(const char* name);

  UINT identifier;
  HWND window;
  int32_t iconCount;
  HICON* icons;
  int32_t currentIcon;
  NOTIFYICONDATAA notifyData;
  bool visible;

private:
  VTrayIcon(const VTrayIcon&) = delete;
  VTrayIcon& operator=(const VTrayIcon&) = delete;
};
