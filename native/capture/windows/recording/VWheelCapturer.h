// Records scrolling over the focused window inside the capture rectangle:
// an animation frame per notch, and once the wheel has been still for longer
// than the screenshot delay one TAG_MOUSE_WHEEL for the whole burst, after
// which the controller takes a screenshot of the scrolled result.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "bridge/VRect.h"
#include "platform/win32.h"

class VScreenCapturer;

// Directions of TAG_MOUSE_WHEEL.
const int32_t WHEEL_FORWARD = 1;
const int32_t WHEEL_BACKWARD = 2;

class VWheelCapturer {
public:
  VWheelCapturer(HWND captureWindow, UINT timerId, FILE* captureFile, const VRect& captureRect,
                 VScreenCapturer* screenCapturer, DWORD screenshotDelay);
  // Writes nothing and leaves the timer alone: it goes with the window.
  ~VWheelCapturer();

  // `mouseData` as the low-level mouse hook saw it: the signed wheel delta
  // in its high 16 bits.
  void CaptureMouseWheel(DWORD mouseData);
  // For each tick of the timer; true when the gesture has settled and its
  // record was written (or failed), and a screenshot is due at once.
  bool CheckWheelTimer();
  // Writes the pending record, stops the timer and starts afresh; never
  // lets an error out.
  void WriteMouseWheel();
  bool IsFocusInCaptureRect();

  HWND captureWindow;
  UINT timerId;
  FILE* captureFile;
  VRect captureRect;
  VScreenCapturer* screenCapturer;
  DWORD screenshotDelay;
  DWORD lastWheelTick;
  bool wheelPending;
  int32_t direction;

private:
  VWheelCapturer(const VWheelCapturer&) = delete;
  VWheelCapturer& operator=(const VWheelCapturer&) = delete;
};
