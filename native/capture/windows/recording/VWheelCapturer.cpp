#include "recording/VWheelCapturer.h"

#include "bridge/VException.h"
#include "bridge/VLogger.h"
#include "recording/VCaptureStream.h"
#include "recording/VKeyCapturer.h"
#include "recording/VScreenCapturer.h"

VWheelCapturer::VWheelCapturer(HWND captureWindow, UINT timerId, FILE* captureFile,
                               const VRect& captureRect, VScreenCapturer* screenCapturer,
                               DWORD screenshotDelay)
    : captureWindow(captureWindow),
      timerId(timerId),
      captureFile(captureFile),
      captureRect(captureRect),
      screenCapturer(screenCapturer),
      screenshotDelay(screenshotDelay),
      lastWheelTick(0),
      wheelPending(false),
      direction(0) {}

VWheelCapturer::~VWheelCapturer() {}

bool VWheelCapturer::IsFocusInCaptureRect() {
  GUITHREADINFO info = {};
  return VKeyCapturer::IsFocusInRect(captureRect, info);
}

void VWheelCapturer::CaptureMouseWheel(DWORD mouseData) {
  if (!IsFocusInCaptureRect()) return;
  const int16_t delta = static_cast<int16_t>(HIWORD(mouseData));
  const DWORD now = GetTickCount();
  // A notch whose frame was given up for a pending request is not part of
  // the gesture.
  if (screenCapturer && !screenCapturer->CaptureAnimationFrame(FRAME_MOUSE_WHEEL)) return;
  direction = delta > 0 ? WHEEL_FORWARD : WHEEL_BACKWARD;
  lastWheelTick = now;
  if (wheelPending) return;
  wheelPending = true;
  // Ticks at half the delay: the record follows the last notch by one to
  // one and a half delays. An elapse of 0 is raised by the system.
  SetTimer(captureWindow, timerId, screenshotDelay / 2, nullptr);
}

bool VWheelCapturer::CheckWheelTimer() {
  // Unsigned: right across the wrap of the tick count.
  const DWORD sinceLastNotch = GetTickCount() - lastWheelTick;
  // Strictly greater: with a delay of 500, a tick exactly 500 ms after the last notch still waits
  // for the next.
  if (sinceLastNotch <= screenshotDelay) return false;
  WriteMouseWheel();
  return true;
}

void VWheelCapturer::WriteMouseWheel() {
  KillTimer(captureWindow, timerId);
  VLogger::Debug("WriteMouseWheel");
  try {
    VCaptureRecord record(captureFile);
    if (!VTag(TAG_MOUSE_WHEEL, 4).Write(captureFile))
      throw VException("Writing MouseWheel Tag Failed");
    if (!WriteInt32(captureFile, direction)) throw VException("Writing MouseWheel Param Failed");
    if (!record.Commit()) throw VException("Flushing MouseWheel Failed");
  } catch (VException& e) {
    VLogger::Error("%s", e.GetMessage());
  }
  // Reached after a caught write error too: were wheelPending left set, the next notch would
  // return before arming the timer.
  wheelPending = false;
  lastWheelTick = 0;
  direction = 0;
}
