// The state machine of a capture session. Every request, hot key, input
// event, timer and tray click reaches it as a message of the border window
// on the session thread: the window's procedure (VBorderWindow) calls the
// handler here. Its state between messages is in VSessionState.
//
// Threads of a session: the session thread (the Java thread in
// createSession) owns the border window, the tray icon and the file and does
// all capture work between its messages; the hook thread (VHookThread.h)
// runs only the low-level hooks and posts what they see; Java threads only
// post requests. The hooks are installed and removed on the hook thread, but
// always at the session thread's request and with the session thread waiting.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

// Private messages of the border window.
const UINT WM_CAPTURE_PAUSE = 0x9401;
const UINT WM_CAPTURE_RESUME = 0x9402;
const UINT WM_CAPTURE_STOP = 0x9403;
const UINT WM_CAPTURE_CANCEL = 0x9404;
const UINT WM_CAPTURE_SCREENSHOT = 0x9405;
const UINT WM_CAPTURE_ANIFRAME = 0x9406;
const UINT WM_CAPTURE_MOUSEDOWN = 0x9407;
const UINT WM_CAPTURE_MOUSEUP = 0x9408;
const UINT WM_CAPTURE_MOUSEMOVE = 0x9409;
const UINT WM_CAPTURE_KEYDOWN = 0x940C;
const UINT WM_CAPTURE_KEYUP = 0x940D;
const UINT WM_CAPTURE_MOUSEWHEEL = 0x940E;

// lParam of WM_CAPTURE_KEYUP for the release of a key whose press was taken
// as a hot key; 0 for every other release.
const LPARAM KEYUP_OF_HOT_KEY = 1;

// Window timers of the border window.
const UINT_PTR TIMER_SCREENSHOT = 1;
const UINT_PTR TIMER_TRAY_BLINK = 2;
const UINT_PTR TIMER_WHEEL = 3;

const UINT FIRST_SCREENSHOT_DELAY = 500;
const UINT TRAY_BLINK_PERIOD = 100;

class VCaptureController {
public:
  // Puts the controller back where a new session starts: idle, no hooks, no
  // drag, nothing warned about yet.
  static void BeginSession();

  static void OnPause();
  static void OnResume();
  static void OnStop();
  static void OnCancel();
  static void OnScreenshotHotKey();
  static void OnAnimationFrameHotKey();
  static void OnMouseDown(UINT message, int32_t x, int32_t y);
  static void OnMouseUp(UINT message, int32_t x, int32_t y);
  static void OnMouseMove(UINT message, int32_t x, int32_t y);
  static void OnKeyDown(UINT key);
  static void OnKeyUp(UINT key);
  static void OnMouseWheel(DWORD data);
  // A lookup of what a step acted on has its result.
  static void OnTargetAnswered();
  static void OnTimer(UINT_PTR id);
  static void OnTrayNotify(LPARAM mouseMessage);

  // delay in milliseconds; 0 takes the screenshot now. False when a
  // screenshot taken now was given up for a pending request: nothing more
  // is recorded or told for it.
  static bool TakeScreenshot(UINT delay);
  static void UpdateToolTip();

  // Removes whichever hooks are still installed.
  static void RemoveHooks();

  // Inside the capture rectangle: the right and bottom edges are outside.
  static bool IsInside(int32_t x, int32_t y);
  // Milliseconds between two recorded drag points.
  static DWORD FrameInterval();

private:
  // False while paused or idle, and from the moment a pause or cancel (hot
  // key or Java) or a stop from Java is decided until it is handled: then no
  // handler records anything.
  static bool Recording();
  // A newer release is waiting that will take a key-click frame of the
  // latest state, in place of the one being handled.
  static bool NewerKeyFrameWaiting();
  // On resume: the screenshot owed and the wheel gesture left open at the
  // pause get their timers again.
  static void RearmPausedTimers();
  static void FireEvent();
  static void FireEventWithTimes(int32_t captureTime, int32_t elapsedTime);
  static void EndSession(int32_t result);
  static void InstallHooks();
  static HWND FindRootWindow();
  static int32_t ScreenshotCount();
  // False when the frame was given up for a pending request: the handler
  // then records nothing more, arms nothing and leaves the drag as it was.
  static bool CaptureAnimationFrame(int kind);
};
