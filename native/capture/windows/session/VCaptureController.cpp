#include "session/VCaptureController.h"

#include <stdio.h>

#include "bridge/VCaptureClock.h"
#include "bridge/VCaptureEvents.h"
#include "bridge/VCaptureSettings.h"
#include "bridge/VLogger.h"
#include "recording/VCaptureInterrupt.h"
#include "recording/VCursorCapturer.h"
#include "recording/VKeyCapturer.h"
#include "recording/VScreenCapturer.h"
#include "recording/VWheelCapturer.h"
#include "session/VHookThread.h"
#include "session/VSessionRequests.h"
#include "session/VSessionState.h"
#include "session/VSessionTurn.h"
#include "session/VTargetSteps.h"
#include "session/VTrayIcon.h"
#include "win32/VProcessHandles.h"

using namespace VSessionState;

namespace {

const int32_t NO_POINT = -1000;
const int32_t DRAG_MIN_STEP = 3;

}  // namespace

void VCaptureController::BeginSession() {
  VCaptureInterrupt::Clear();
  captureState = STATE_IDLE;
  sessionResult = STATUS_STOPPED;
  keyboardHook = nullptr;
  mouseHook = nullptr;
  buttonDown = false;
  dragging = false;
  lastX = NO_POINT;
  lastY = NO_POINT;
  lastMoveTick = 0;
  screenshotDue = false;
  frameRateReported = false;
}

bool VCaptureController::Recording() {
  return captureState == STATE_CAPTURING && !VCaptureInterrupt::Pending();
}

void VCaptureController::OnPause() {
  VTargetSteps::Decided();
  if (captureState != STATE_CAPTURING) return;
  VCaptureClock::Instance()->Pause();
  captureState = STATE_PAUSED;
  // While paused no hot key works; only Java can resume.
  RemoveHooks();
  KillTimer(captureWindow, TIMER_TRAY_BLINK);
  // Nothing falls due into the file while paused; an owed screenshot and a
  // wheel gesture still open are taken up again on resume.
  KillTimer(captureWindow, TIMER_SCREENSHOT);
  KillTimer(captureWindow, TIMER_WHEEL);
  if (trayIcon != nullptr) trayIcon->ResetIcon();
  FireEvent();
}

void VCaptureController::OnResume() {
  VCaptureClock* clock = VCaptureClock::Instance();
  if (captureState == STATE_CAPTURING) return;
  const bool resuming = captureState == STATE_PAUSED;
  if (resuming) {
    VCaptureSettings::Reload();
    clock->Resume();
  } else {
    clock->Reset();
    clock->Start();
  }
  captureState = STATE_CAPTURING;
  VLogger::Debug("Capture Mode: %s",
                 VCaptureSettings::current.mode != MODE_MANUAL ? "Smart" : "Manual");

  HWND root = FindRootWindow();
  VLogger::Debug("Found Root Window: %d", static_cast<int>(reinterpret_cast<intptr_t>(root)));
  if (root != nullptr) SetForegroundWindow(root);

  buttonDown = false;
  dragging = false;
  lastX = NO_POINT;
  lastY = NO_POINT;
  lastMoveTick = 0;

  InstallHooks();

  if (VScreenCapturer* screen = screenCapturer) {
    screen->playScreenshotSound = VCaptureSettings::current.soundPlayedOnScreenCapture;
    screen->playFrameSound = VCaptureSettings::current.soundPlayedOnAnimationCapture;
  }
  if (keyCapturer != nullptr) {
    keyCapturer->playKeySound = VCaptureSettings::current.soundPlayedOnKeyCapture;
  }
  if (trayIcon != nullptr) {
    trayIcon->SetVisible(VCaptureSettings::current.trayIconVisible);
  }
  if (VCaptureSettings::current.trayIconVisible && VCaptureSettings::current.trayIconBlinks) {
    SetTimer(captureWindow, TIMER_TRAY_BLINK, TRAY_BLINK_PERIOD, nullptr);
  }
  if (resuming) RearmPausedTimers();
  FireEvent();
}

void VCaptureController::RearmPausedTimers() {
  // The screen has changed since the screenshot was asked for: it comes
  // after the same settling time as the first screenshot of a start.
  if (screenshotDue) SetTimer(captureWindow, TIMER_SCREENSHOT, FIRST_SCREENSHOT_DELAY, nullptr);
  VWheelCapturer* wheel = wheelCapturer;
  if (wheel != nullptr && wheel->wheelPending) {
    SetTimer(captureWindow, TIMER_WHEEL, wheel->screenshotDelay / 2, nullptr);
  }
}

void VCaptureController::OnStop() { EndSession(STATUS_STOPPED); }

void VCaptureController::OnCancel() { EndSession(STATUS_CANCELLED); }

void VCaptureController::EndSession(int32_t result) {
  VTargetSteps::Decided();
  VSessionRequests::Ended();
  // The last event carries the times the capture ended with, not those of
  // the clock just reset.
  int32_t captureTime = 0;
  int32_t elapsedTime = 0;
  VCaptureClock* clock = VCaptureClock::Instance();
  clock->GetTimes(&captureTime, &elapsedTime);
  clock->Reset();
  captureState = STATE_IDLE;
  sessionResult = result;
  // WM_DESTROY posts the quit message that ends the session's loop; the
  // hooks are left to the driver.
  DestroyWindow(captureWindow);
  // A listener may start the next recording from this event, on another
  // thread: that call waits until this session has closed its file.
  VSessionTurn::SessionEnding();
  FireEventWithTimes(captureTime, elapsedTime);
}

void VCaptureController::OnScreenshotHotKey() {
  if (!Recording()) return;
  if (!TakeScreenshot(0)) return;
  // Without the mouse hook nothing else tells where the pointer was.
  VCursorCapturer* cursor = cursorCapturer;
  if (VCaptureSettings::current.mode == MODE_MANUAL && cursor != nullptr) {
    POINT point = {0, 0};
    GetCursorPos(&point);
    cursor->CaptureMouseMove(point.x, point.y);
  }
}

void VCaptureController::OnAnimationFrameHotKey() {
  // The hook is out while paused, but its message may still be queued.
  if (!Recording()) return;
  CaptureAnimationFrame(FRAME_OTHER);
}

void VCaptureController::OnMouseDown(UINT message, int32_t x, int32_t y) {
  if (!Recording() || !IsInside(x, y)) return;
  VScreenCapturer* screen = screenCapturer;
  // Frames still waiting for a screenshot get it before the new press.
  if (screen != nullptr && screen->framesSinceScreenshot > 0 && !TakeScreenshot(0)) return;
  VTargetSteps::BeforePress();
  // The screen as it was before the press took effect.
  if (!CaptureAnimationFrame(FRAME_MOUSE_OVER)) return;
  bool written = cursorCapturer != nullptr && cursorCapturer->CaptureMouseDown(x, y, message, 1);
  VTargetSteps::AfterPress(x, y, written);
  buttonDown = true;
  lastX = x;
  lastY = y;
}

void VCaptureController::OnMouseUp(UINT message, int32_t x, int32_t y) {
  (void)message;
  if (!Recording()) return;
  if (!dragging && !buttonDown) return;
  if (!CaptureAnimationFrame(dragging ? FRAME_MOUSE_MOVE : FRAME_MOUSE_DOWN)) return;
  dragging = false;
  buttonDown = false;
  // Recorded wherever the button came up, inside the rectangle or not.
  if (cursorCapturer != nullptr) cursorCapturer->CaptureMouseClick(x, y);
  TakeScreenshot(static_cast<UINT>(VCaptureSettings::current.screenshotDelay));
}

void VCaptureController::OnMouseMove(UINT message, int32_t x, int32_t y) {
  (void)message;
  if (!Recording() || !IsInside(x, y)) return;
  if (!buttonDown) return;
  if (x == lastX && y == lastY) return;
  if (!dragging) {
    // The first move counts however small it is: the screen as it looks
    // with the button held.
    const DWORD now = GetTickCount();
    if (!CaptureAnimationFrame(FRAME_MOUSE_DOWN)) return;
    dragging = true;
    lastMoveTick = now;
    lastX = x;
    lastY = y;
    return;
  }
  int32_t dx = x - lastX;
  int32_t dy = y - lastY;
  if (dx < 0) dx = -dx;
  if (dy < 0) dy = -dy;
  if (dx <= DRAG_MIN_STEP && dy <= DRAG_MIN_STEP) return;
  DWORD now = GetTickCount();
  DWORD interval = FrameInterval();
  if (now - lastMoveTick < interval) return;
  // A move that waited half a frame interval in the queue no longer matches
  // the screen.
  if (now - lastMessageTime >= (interval >> 1)) return;
  if (!CaptureAnimationFrame(FRAME_MOUSE_MOVE)) return;
  if (cursorCapturer != nullptr) cursorCapturer->CaptureMouseMove(x, y);
  lastMoveTick = now;
  lastX = x;
  lastY = y;
}

void VCaptureController::OnKeyDown(UINT key) {
  if (!Recording() || VCaptureSettings::current.mode != MODE_SMART) return;
  VKeyCapturer* keys = keyCapturer;
  if (keys == nullptr) return;
  const bool typing = keys->textPending;
  keys->CaptureKeyDown(key);
  VTargetSteps::KeyDown(key, typing, keys->textPending);
}

void VCaptureController::OnKeyUp(UINT key) {
  if (!Recording() || VCaptureSettings::current.mode != MODE_SMART) return;
  VKeyCapturer* keys = keyCapturer;
  if (keys == nullptr) return;
  // Tab, Enter and Esc end the entry: its record goes with a screenshot now.
  const int32_t shots = ScreenshotCount();
  const bool standIn = NewerKeyFrameWaiting();
  if (keys->CaptureKeyUp(key, !standIn)) TakeScreenshot(0);
  VTargetSteps::KeyUp(key, keys->keyFrameTaken || ScreenshotCount() != shots, standIn);
}

void VCaptureController::OnTargetAnswered() {
  if (Recording()) VTargetSteps::Answered();
}

bool VCaptureController::NewerKeyFrameWaiting() {
  // Behind the input, a burst of keys queues no frames: the newest release
  // takes one frame of the latest state. Only the next release waiting is
  // looked at, and it stands in only if it takes a key-click frame itself,
  // before anything that ends or pauses the capture.
  const UINT peek = PM_NOREMOVE | PM_QS_POSTMESSAGE;
  MSG newer;
  if (!PeekMessageA(&newer, captureWindow, WM_CAPTURE_KEYUP, WM_CAPTURE_KEYUP, peek)) return false;
  if (newer.lParam == KEYUP_OF_HOT_KEY) return false;
  if (!VKeyCapturer::TakesKeyClickFrame(static_cast<UINT>(newer.wParam))) return false;
  MSG control;
  return !PeekMessageA(&control, captureWindow, WM_CAPTURE_PAUSE, WM_CAPTURE_CANCEL, peek);
}

void VCaptureController::OnMouseWheel(DWORD data) {
  if (!Recording() || !VCaptureSettings::current.addWheelAnimation) return;
  if (wheelCapturer != nullptr) wheelCapturer->CaptureMouseWheel(data);
}

void VCaptureController::OnTimer(UINT_PTR id) {
  switch (id) {
    case TIMER_SCREENSHOT:
      KillTimer(captureWindow, TIMER_SCREENSHOT);
      if (Recording() && TakeScreenshot(0)) {
        screenshotDue = false;
        break;
      }
      // Not now: owed. A pause asks for it again on resume; a request whose
      // post failed leaves the session capturing, and it comes after the
      // settling time.
      if (captureState == STATE_CAPTURING) {
        SetTimer(captureWindow, TIMER_SCREENSHOT, FIRST_SCREENSHOT_DELAY, nullptr);
      }
      break;
    case TIMER_TRAY_BLINK:
      if (trayIcon != nullptr) trayIcon->NextIcon();
      break;
    case TIMER_WHEEL:
      // A screenshot of the scrolled result once the wheel has come to rest.
      if (Recording() && VCaptureSettings::current.addWheelAnimation && wheelCapturer != nullptr &&
          wheelCapturer->CheckWheelTimer()) {
        TakeScreenshot(0);
      }
      break;
    default: break;
  }
}

void VCaptureController::OnTrayNotify(LPARAM mouseMessage) {
  if (mouseMessage == WM_LBUTTONUP) OnPause();
}

bool VCaptureController::TakeScreenshot(UINT delay) {
  if (delay != 0) {
    // Replaces an armed timer: repeated requests push the screenshot back.
    SetTimer(captureWindow, TIMER_SCREENSHOT, delay, nullptr);
    screenshotDue = true;
    return true;
  }
  VScreenCapturer* screen = screenCapturer;
  if (screen == nullptr) return true;
  // Not even the records that wait for it go out once a request is decided.
  if (VCaptureInterrupt::Pending()) return false;
  // The pending wheel and text records stand in front of the screenshot.
  VWheelCapturer* wheel = wheelCapturer;
  if (wheel != nullptr && wheel->wheelPending) wheel->WriteMouseWheel();
  VKeyCapturer* keys = keyCapturer;
  if (keys != nullptr && keys->textPending) {
    const VRect text = keys->textRect;
    if (keys->WriteTextEntered()) VTargetSteps::TextEntered(text.x, text.y);
  }
  if (!screen->CaptureScreenshot()) return false;
  UpdateToolTip();
  // A request decided while the image was written is told next, with this
  // screenshot counted: no event of the capture comes after it.
  if (!VCaptureInterrupt::Pending()) FireEvent();
  return true;
}

bool VCaptureController::CaptureAnimationFrame(int kind) {
  return screenCapturer == nullptr || screenCapturer->CaptureAnimationFrame(kind);
}

void VCaptureController::UpdateToolTip() {
  int32_t count = ScreenshotCount();
  const char* format = count > 1 ? multiToolTipFormat : singleToolTipFormat;
  char* text = toolTipText;
  const size_t capacity = sizeof(toolTipText);
  if (format != nullptr) {
    snprintf(text, capacity, format, count);
  } else {
    snprintf(text, capacity, count == 1 ? "%d screenshot" : "%d screenshots", count);
  }
  if (trayIcon != nullptr) trayIcon->SetToolTip(text);
}

void VCaptureController::RemoveHooks() {
  if (keyboardHook != nullptr) {
    VHookThread::Remove(keyboardHook);
    keyboardHook = nullptr;
  }
  if (mouseHook != nullptr) {
    VHookThread::Remove(mouseHook);
    mouseHook = nullptr;
  }
}

bool VCaptureController::IsInside(int32_t x, int32_t y) {
  return VCaptureSettings::current.bounds.Contains(x, y);
}

DWORD VCaptureController::FrameInterval() {
  int32_t frameRate = VCaptureSettings::current.frameRate;
  if (frameRate <= 0) {
    if (!frameRateReported) {
      VLogger::Error("Invalid frame rate %d, using 1 frame per second", frameRate);
      frameRateReported = true;
    }
    frameRate = 1;
  }
  return static_cast<DWORD>(1000 / frameRate);
}

void VCaptureController::InstallHooks() {
  VLogger::Debug("Set Up Keyboard Hook");
  keyboardHook = VHookThread::Install(WH_KEYBOARD_LL);
  if (keyboardHook == nullptr) VLogger::Error("Unable to hook keyboard");
  mouseHook = nullptr;
  if (VCaptureSettings::current.mode != MODE_MANUAL) {
    VLogger::Debug("Set Up Mouse Hook");
    mouseHook = VHookThread::Install(WH_MOUSE_LL);
    if (mouseHook == nullptr) VLogger::Error("Unable to hook mouse");
  }
}

HWND VCaptureController::FindRootWindow() {
  const VRect& bounds = VCaptureSettings::current.bounds;
  POINT centre;
  centre.x = bounds.x + bounds.width / 2;
  centre.y = bounds.y + bounds.height / 2;
  HWND window = WindowFromPoint(centre);
  if (window == nullptr) return nullptr;
  return GetAncestor(window, GA_ROOT);
}

int32_t VCaptureController::ScreenshotCount() {
  VScreenCapturer* screen = screenCapturer;
  return screen != nullptr ? screen->screenshotCount : 0;
}

void VCaptureController::FireEvent() {
  int32_t captureTime = 0;
  int32_t elapsedTime = 0;
  VCaptureClock::Instance()->GetTimes(&captureTime, &elapsedTime);
  FireEventWithTimes(captureTime, elapsedTime);
}

void VCaptureController::FireEventWithTimes(int32_t captureTime, int32_t elapsedTime) {
  FireCaptureEvent(captureState, ScreenshotCount(), captureTime, elapsedTime);
}
