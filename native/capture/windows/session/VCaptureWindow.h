// The session driver.
#pragma once

#include <jni.h>
#include <stdint.h>
#include <stdio.h>

#include "bridge/VRect.h"
#include "platform/win32.h"
#include "win32/VProcessHandles.h"

class VTrayIcon;
class VCursorCapturer;
class VScreenCapturer;
class VKeyCapturer;
class VWheelCapturer;

// The frame drawn around the capture rectangle, in pixels.
const int BORDER_WIDTH = 2;

class VCaptureWindow {
public:
  // Creates (or truncates) the capture file at the NUL-terminated UTF-16
  // `path`, held without sharing, and writes its header for `bounds`. Null,
  // logged, when there is no path or the file cannot be created or written.
  static FILE* CreateCaptureFile(const WCHAR* path, const VRect& bounds);
  // Appends TAG_END and closes the stream, whether or not the tag could be
  // written: the session makes no further use of it. False, logged, when
  // the file could not be finished (no end tag, or the close failed); what
  // was written before stays.
  static bool CloseCaptureFile(FILE* file);

  // Runs one whole capture session on the calling thread and returns its
  // status (STATUS_STOPPED, STATUS_CANCELLED or STATUS_FAILED).
  static int32_t RunSession(jstring path, jstring kind, jobject settings);
  // WM_PAINT of the border window.
  static void OnPaint(HWND window);

  // Session state; the owning pointers are null outside a session.
  static FILE* captureFile;
  static bool classRegistered;
  static RECT outerRect;
  static VTrayIcon* trayIcon;
  static VCursorCapturer* cursorCapturer;
  static VScreenCapturer* screenCapturer;
  static VKeyCapturer* keyCapturer;
  static VWheelCapturer* wheelCapturer;
  // Owned by the localized-string cache; they outlive the session.
  static const char* singleToolTipFormat;
  static const char* multiToolTipFormat;
  static char toolTipText[256];

private:
  static bool OpenCaptureFile(jstring path, const VRect& bounds);
  // False when the file could not be finished.
  static bool CloseSessionFile();
  static bool RegisterWindowClass();
  static bool CreateBorderWindow(const VRect& bounds);
  static void ShowBorderWindow(const VRect& bounds);
  static bool CreateTrayIcon(jstring kind);
  static bool CreateCapturers(const VRect& bounds);
  // The next message of the session's loop, due timers first; false when
  // the loop is to end.
  static bool NextMessage(MSG* message);
  static void RunMessageLoop();
  static void DestroySessionObjects();
  // Undoes a start that failed after the window was made.
  static void AbandonSession();
};
