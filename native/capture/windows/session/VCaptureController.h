// The state machine of a capture session. Every request, hot key, input
// event, timer and tray click reaches it as a message of the border window
// (VSessionMessages) on the session thread: the window's procedure
// (VBorderWindow) calls the handler here. Its state between messages is in
// VSessionState.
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
  // The requests held while the session started (VSessionRequests::Live), in
  // the order they came: `changes` pauses and resumes, a pause first, then
  // `end` (WM_CAPTURE_STOP, WM_CAPTURE_CANCEL, or 0 for none).
  static void OnHeldRequests(int changes, UINT end);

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
