#include "session/VCaptureWindow.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/JStringToAnsi.h"
#include "bridge/VCaptureEvents.h"
#include "bridge/VCaptureSettings.h"
#include "bridge/VLogger.h"
#include "bridge/VResourceManager.h"
#include "recording/VCursorCapturer.h"
#include "recording/VKeyCapturer.h"
#include "recording/VScreenCapturer.h"
#include "recording/VWheelCapturer.h"
#include "session/VBorderWindow.h"
#include "session/VCaptureController.h"
#include "session/VHookThread.h"
#include "session/VSessionMessages.h"
#include "session/VSessionRequests.h"
#include "session/VSessionState.h"
#include "session/VTargetSteps.h"
#include "session/VTrayIcon.h"

namespace {

// The session's parts this file reads and writes.
VSessionState::Driver& driver = VSessionState::current.driver;
VSessionState::Controller& controller = VSessionState::current.controller;

const UINT TRAY_ICON_ID = 1;

const int NORMAL_ICON_IDS[] = {110, 111, 112, 113, 119, 120, 121};
const int QUIZ_ICON_IDS[] = {114, 116, 117, 118};
const int NORMAL_ICON_COUNT = sizeof(NORMAL_ICON_IDS) / sizeof(NORMAL_ICON_IDS[0]);
const int QUIZ_ICON_COUNT = sizeof(QUIZ_ICON_IDS) / sizeof(QUIZ_ICON_IDS[0]);

const char* const SINGLE_TOOL_TIP_KEY = "capture.VCaptureManager.slideToolTip";
const char* const MULTI_TOOL_TIP_KEY = "capture.VCaptureManager.slidesToolTip";

// Two DIBs, the screen bitmap and the RGB buffer: 4 + 4 + 4 + 3 bytes a
// pixel. Beyond this the start would fail late and slowly, or take memory
// the machine does not have.
const int64_t BUFFER_BYTES_PER_PIXEL = 15;
const int64_t MAX_BUFFER_BYTES = int64_t(1) << 30;

bool FitsInt32(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// The capture rectangle must have an area, its frame must stay within the
// coordinate range, and its screen buffers must fit in memory.
bool IsValidCaptureRect(const VRect& bounds) {
  if (bounds.width <= 0 || bounds.height <= 0) return false;
  if (static_cast<int64_t>(bounds.width) * bounds.height * BUFFER_BYTES_PER_PIXEL >
      MAX_BUFFER_BYTES)
    return false;
  return FitsInt32(static_cast<int64_t>(bounds.x) - BORDER_WIDTH) &&
         FitsInt32(static_cast<int64_t>(bounds.y) - BORDER_WIDTH) &&
         FitsInt32(static_cast<int64_t>(bounds.x) + bounds.width + BORDER_WIDTH) &&
         FitsInt32(static_cast<int64_t>(bounds.y) + bounds.height + BORDER_WIDTH);
}

// A NUL inside the path would end the name the system sees there: another
// file than the one asked for would be written.
bool HasNul(const WCHAR* path, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (path[i] == 0) return true;
  }
  return false;
}

bool IsQuizKind(jstring kind) {
  if (kind == nullptr) return false;
  char* text = JStringToAnsi(kind);
  bool quiz = text != nullptr && strcmp(text, "quiz") == 0;
  FreeAnsi(text);
  return quiz;
}

// A tool tip format is a printf format for one int: "%%" and at most one
// integer conversion. Anything else would read arguments that are not there.
bool IsCountFormat(const char* format) {
  int conversions = 0;
  for (const char* p = format; *p != '\0'; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p != '\0' && strchr("-+ #0", *p) != nullptr) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    if (*p == '\0' || strchr("diuxXo", *p) == nullptr) return false;
    conversions++;
  }
  return conversions <= 1;
}

const char* LookUpToolTipFormat(const char* key) {
  const char* format = VResourceManager::Instance().GetString(key);
  if (format != nullptr && !IsCountFormat(format)) {
    VLogger::Error("createSession Invalid tool tip format for %s: %s", key, format);
    return nullptr;
  }
  return format;
}

// A WM_DESTROY outside the message loop still posts the quit message; it
// must not end the next session of this thread.
void DiscardQuitMessage() {
  MSG message;
  while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

}  // namespace

int32_t VCaptureWindow::RunSession(jstring path, jstring kind, jobject settings) {
  VCaptureController::BeginSession();
  if (!VCaptureSettings::Load(settings)) return STATUS_FAILED;
  const VRect bounds = VCaptureSettings::current.bounds;
  if (!IsValidCaptureRect(bounds)) {
    VLogger::Error("createSession Invalid capture rectangle: %d,%d %dx%d", bounds.x, bounds.y,
                   bounds.width, bounds.height);
    return STATUS_FAILED;
  }
  if (!OpenSessionFile(path)) return STATUS_FAILED;
  if (!VBorderWindow::Create(bounds)) {
    DiscardSessionFile();
    return STATUS_FAILED;
  }
  VBorderWindow::Show(bounds);
  if (!CreateTrayIcon(kind) || !CreateCapturers(bounds) || !StartSessionFile(bounds)) {
    AbandonSession();
    return STATUS_FAILED;
  }
  driver.singleToolTipFormat = LookUpToolTipFormat(SINGLE_TOOL_TIP_KEY);
  driver.multiToolTipFormat = LookUpToolTipFormat(MULTI_TOOL_TIP_KEY);
  // The icon is not shown yet, so this text is dropped; the tool tip first
  // appears with the first screenshot.
  VCaptureController::UpdateToolTip();

  controller.sessionResult = STATUS_STOPPED;
  VCaptureController::OnResume();
  if (VCaptureSettings::current.mode == MODE_SMART) {
    VCaptureController::TakeScreenshot(FIRST_SCREENSHOT_DELAY);
  }
  // Capturing now: the requests held while the session was starting are
  // handled, and the loop takes the later ones.
  const VSessionRequests::Held held = VSessionRequests::Live(captureWindow);
  VCaptureController::OnHeldRequests(held.changes, held.end);
  RunMessageLoop();
  VSessionRequests::ReportLostHotKeys();

  // Acts only if a window destroyed from outside left the capture running.
  VCaptureController::OnPause();
  VCaptureController::RemoveHooks();
  DestroySessionObjects();
  // A recording that could not be finished is not reported as stopped.
  const bool finished = CloseSessionFile();
  captureWindow = nullptr;
  VLogger::AllRepeats();
  const int32_t result = controller.sessionResult;
  return !finished && result == STATUS_STOPPED ? STATUS_FAILED : result;
}

bool VCaptureWindow::OpenSessionFile(jstring path) {
  size_t length = 0;
  WCHAR* widePath = JStringToWide(path, &length);
  if (widePath == nullptr && path != nullptr) {
    LogCreateFailure(nullptr, 0, "Not enough memory for the path");
    return false;
  }
  if (widePath != nullptr && HasNul(widePath, length)) {
    LogCreateFailure(widePath, length, "The path contains a NUL character");
    FreeWide(widePath);
    return false;
  }
  driver.captureFile = OpenCaptureFile(widePath, &driver.captureFileCreated);
  if (driver.captureFile == nullptr) {
    FreeWide(widePath);
    return false;
  }
  driver.capturePath = widePath;
  return true;
}

bool VCaptureWindow::StartSessionFile(const VRect& bounds) {
  if (!StartCaptureFile(driver.captureFile, bounds, driver.capturePath)) return false;
  // The file is the session's now: a later failure closes it with its end tag.
  FreeWide(driver.capturePath);
  driver.capturePath = nullptr;
  driver.captureFileCreated = false;
  return true;
}

void VCaptureWindow::DiscardSessionFile() {
  if (driver.captureFile != nullptr)
    DiscardCaptureFile(driver.captureFile, driver.capturePath, driver.captureFileCreated);
  driver.captureFile = nullptr;
  FreeWide(driver.capturePath);
  driver.capturePath = nullptr;
  driver.captureFileCreated = false;
}

bool VCaptureWindow::CloseSessionFile() {
  if (driver.captureFile == nullptr) return false;
  const bool finished = CloseCaptureFile(driver.captureFile);
  driver.captureFile = nullptr;
  return finished;
}

bool VCaptureWindow::CreateTrayIcon(jstring kind) {
  bool quiz = IsQuizKind(kind);
  driver.trayIcon = new (std::nothrow)
      VTrayIcon(captureWindow, TRAY_ICON_ID, quiz ? QUIZ_ICON_COUNT : NORMAL_ICON_COUNT,
                quiz ? QUIZ_ICON_IDS : NORMAL_ICON_IDS);
  if (driver.trayIcon == nullptr || !driver.trayIcon->IsCreated()) {
    VLogger::Error("createSession Unable to create tray icon");
    delete driver.trayIcon;
    driver.trayIcon = nullptr;
    return false;
  }
  return true;
}

bool VCaptureWindow::CreateCapturers(const VRect& bounds) {
  driver.cursorCapturer = new (std::nothrow) VCursorCapturer(driver.captureFile, bounds);
  if (driver.cursorCapturer == nullptr) {
    VLogger::Error("createSession Unable to create cursor capturer");
    return false;
  }
  driver.screenCapturer = new (std::nothrow)
      VScreenCapturer(driver.captureFile, bounds, VCaptureSettings::current.compressDuringCapture);
  if (driver.screenCapturer == nullptr || !driver.screenCapturer->IsReady()) {
    VLogger::Error("createSession Unable to create screen capturer");
    return false;
  }
  driver.keyCapturer =
      new (std::nothrow) VKeyCapturer(driver.captureFile, bounds, driver.screenCapturer);
  if (driver.keyCapturer == nullptr) {
    VLogger::Error("createSession Unable to create text-entry capturer");
    return false;
  }
  driver.wheelCapturer = new (std::nothrow) VWheelCapturer(
      captureWindow, static_cast<UINT>(TIMER_WHEEL), driver.captureFile, bounds,
      driver.screenCapturer, static_cast<DWORD>(VCaptureSettings::current.screenshotDelay));
  if (driver.wheelCapturer == nullptr) {
    VLogger::Error("createSession Unable to create wheel capturer");
    return false;
  }
  const VCaptureSettings& settings = VCaptureSettings::current;
  VTargetSteps::BeginSession(driver.captureFile, bounds, captureWindow, settings.describeTargets,
                             settings.mode == MODE_SMART);
  return true;
}

bool VCaptureWindow::NextMessage(MSG* message) {
  // The system makes WM_TIMER only when no posted message waits, and while
  // someone types the hook thread keeps the queue full: a screenshot due
  // after a click would wait until the typing stops. So a due timer is asked
  // for by name before each message, and comes at most one message late.
  // A quit flag is returned whatever the filter.
  if (PeekMessageA(message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    return message->message != WM_QUIT;
  }
  // -1 is an error of GetMessageA itself; it must not spin the loop.
  return GetMessageA(message, nullptr, 0, 0) > 0;
}

void VCaptureWindow::RunMessageLoop() {
  MSG message;
  while (NextMessage(&message)) {
    driver.lastMessageTime = message.time;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    VSessionRequests::ReportLostHotKeys();
    // Counts of repeated lines whose second is over, while the session
    // idles between failures.
    VLogger::EndedRepeats();
  }
}

void VCaptureWindow::DestroySessionObjects() {
  // Every path out of a session passes here: the hook thread ends with it.
  VHookThread::Stop();
  VTargetSteps::EndSession();
  delete driver.trayIcon;
  driver.trayIcon = nullptr;
  delete driver.cursorCapturer;
  driver.cursorCapturer = nullptr;
  delete driver.screenCapturer;
  driver.screenCapturer = nullptr;
  delete driver.keyCapturer;
  driver.keyCapturer = nullptr;
  delete driver.wheelCapturer;
  driver.wheelCapturer = nullptr;
}

void VCaptureWindow::AbandonSession() {
  DestroySessionObjects();
  DestroyWindow(captureWindow);
  DiscardQuitMessage();
  captureWindow = nullptr;
  DiscardSessionFile();
}
