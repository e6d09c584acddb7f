// The border window: a thin always-on-top frame around the capture
// rectangle, of the class "ScreenshotWndClass". It is also where the session
// is reached: every request, hot key, input event, timer and tray click
// comes as one of its messages (VSessionMessages.h), and its procedure hands
// each one to the controller's handler.
#pragma once

#include "bridge/VRect.h"
#include "platform/win32.h"

// The frame drawn around the capture rectangle, in pixels.
const int BORDER_WIDTH = 2;

class VBorderWindow {
public:
  // Registers the window class on the first call of the process, sets
  // outerRect around `bounds` and creates the window there, not yet shown,
  // as captureWindow. False, logged, when the class or the window cannot be
  // made.
  static bool Create(const VRect& bounds);
  // For tests that run many sessions in one process: unregisters the class,
  // so that the next Create registers it as the first of a process does.
  // Never while a session runs.
  static void ForgetClass();
  // Gives the window the ring around `bounds` as its region and shows it
  // without activating it.
  static void Show(const VRect& bounds);
  // WM_PAINT.
  static void OnPaint(HWND window);

private:
  static bool RegisterWindowClass();

  static bool classRegistered;
};

// The window procedure of the border window's class.
LRESULT CALLBACK CaptureWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
