#include "session/VCaptureWindow.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/VCaptureEvents.h"
#include "bridge/VCaptureSettings.h"
#include "bridge/JStringToAnsi.h"
#include "bridge/JniEnv.h"
#include "bridge/VLogger.h"
#include "bridge/VResourceManager.h"
#include "recording/VCursorCapturer.h"
#include "recording/VKeyCapturer.h"
#include "recording/VScreenCapturer.h"
#include "recording/VWheelCapturer.h"
#include "session/VBorderWindow.h"
#include "session/VCaptureController.h"
#include "session/VHookThread.h"
#include "session/VSessionRequests.h"
#include "session/VSessionState.h"
#include "session/VTargetSteps.h"
#include "session/VTrayIcon.h"

using namespace VSessionState;

namespace {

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

void FreePath(WCHAR* path) {
  if (path != nullptr) HeapFree(GetProcessHeap(), 0, path);
}

// The Java path as NUL-terminated UTF-16, so that Windows opens the file by
// its wide name, and its `length` in units (NULs inside it included). Null
// for no path; the caller frees the buffer with FreePath.
WCHAR* CopyPath(jstring path, size_t* length) {
  *length = 0;
  if (path == nullptr) return nullptr;
  JNIEnv* env = GetJniEnv();
  if (env == nullptr) return nullptr;
  jsize units = env->GetStringLength(path);
  WCHAR* copy = static_cast<WCHAR*>(
      HeapAlloc(GetProcessHeap(), 0, (static_cast<size_t>(units) + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return nullptr;
  const jchar* chars = env->GetStringChars(path, nullptr);
  if (chars == nullptr) {
    // Out of memory in the JVM: the exception must not reach the next call.
    env->ExceptionClear();
    FreePath(copy);
    return nullptr;
  }
  for (jsize i = 0; i < units; i++) copy[i] = static_cast<WCHAR>(chars[i]);
  copy[units] = 0;
  env->ReleaseStringChars(path, chars);
  *length = static_cast<size_t>(units);
  return copy;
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
  singleToolTipFormat = LookUpToolTipFormat(SINGLE_TOOL_TIP_KEY);
  multiToolTipFormat = LookUpToolTipFormat(MULTI_TOOL_TIP_KEY);
  // The icon is not shown yet, so this text is dropped; the tool tip first
  // appears with the first screenshot.
  VCaptureController::UpdateToolTip();

  sessionResult = STATUS_STOPPED;
  VCaptureController::OnResume();
  if (VCaptureSettings::current.mode == MODE_SMART) {
    VCaptureController::TakeScreenshot(FIRST_SCREENSHOT_DELAY);
  }
  // Capturing now: the requests held while the session was starting are
  // handled, and the loop takes the later ones.
  VSessionRequests::Live(captureWindow);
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
  const int32_t result = sessionResult;
  return !finished && result == STATUS_STOPPED ? STATUS_FAILED : result;
}

bool VCaptureWindow::OpenSessionFile(jstring path) {
  size_t length = 0;
  WCHAR* widePath = CopyPath(path, &length);
  if (widePath == nullptr && path != nullptr) {
    LogCreateFailure(nullptr, 0, "Not enough memory for the path");
    return false;
  }
  if (widePath != nullptr && HasNul(widePath, length)) {
    LogCreateFailure(widePath, length, "The path contains a NUL character");
    FreePath(widePath);
    return false;
  }
  captureFile = OpenCaptureFile(widePath, &captureFileCreated);
  if (captureFile == nullptr) {
    FreePath(widePath);
    return false;
  }
  capturePath = widePath;
  return true;
}

bool VCaptureWindow::StartSessionFile(const VRect& bounds) {
  if (!StartCaptureFile(captureFile, bounds, capturePath)) return false;
  // The file is the session's now: a later failure closes it with its end tag.
  FreePath(capturePath);
  capturePath = nullptr;
  captureFileCreated = false;
  return true;
}

void VCaptureWindow::DiscardSessionFile() {
  if (captureFile != nullptr) DiscardCaptureFile(captureFile, capturePath, captureFileCreated);
  captureFile = nullptr;
  FreePath(capturePath);
  capturePath = nullptr;
  captureFileCreated = false;
}

bool VCaptureWindow::CloseSessionFile() {
  if (captureFile == nullptr) return false;
  const bool finished = CloseCaptureFile(captureFile);
  captureFile = nullptr;
  return finished;
}

bool VCaptureWindow::CreateTrayIcon(jstring kind) {
  bool quiz = IsQuizKind(kind);
  trayIcon = new (std::nothrow)
      VTrayIcon(captureWindow, TRAY_ICON_ID, quiz ? QUIZ_ICON_COUNT : NORMAL_ICON_COUNT,
                quiz ? QUIZ_ICON_IDS : NORMAL_ICON_IDS);
  if (trayIcon == nullptr || !trayIcon->IsCreated()) {
    VLogger::Error("createSession Unable to create tray icon");
    delete trayIcon;
    trayIcon = nullptr;
    return false;
  }
  return true;
}

bool VCaptureWindow::CreateCapturers(const VRect& bounds) {
  cursorCapturer = new (std::nothrow) VCursorCapturer(captureFile, bounds);
  if (cursorCapturer == nullptr) {
    VLogger::Error("createSession Unable to create cursor capturer");
    return false;
  }
  screenCapturer = new (std::nothrow)
      VScreenCapturer(captureFile, bounds, VCaptureSettings::current.compressDuringCapture);
  if (screenCapturer == nullptr || !screenCapturer->IsReady()) {
    VLogger::Error("createSession Unable to create screen capturer");
    return false;
  }
  keyCapturer = new (std::nothrow) VKeyCapturer(captureFile, bounds, screenCapturer);
  if (keyCapturer == nullptr) {
    VLogger::Error("createSession Unable to create text-entry capturer");
    return false;
  }
  wheelCapturer = new (std::nothrow)
      VWheelCapturer(captureWindow, static_cast<UINT>(TIMER_WHEEL), captureFile, bounds,
                     screenCapturer, static_cast<DWORD>(VCaptureSettings::current.screenshotDelay));
  if (wheelCapturer == nullptr) {
    VLogger::Error("createSession Unable to create wheel capturer");
    return false;
  }
  const VCaptureSettings& settings = VCaptureSettings::current;
  VTargetSteps::BeginSession(captureFile, bounds, captureWindow, settings.describeTargets,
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
    lastMessageTime = message.time;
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
  delete trayIcon;
  trayIcon = nullptr;
  delete cursorCapturer;
  cursorCapturer = nullptr;
  delete screenCapturer;
  screenCapturer = nullptr;
  delete keyCapturer;
  keyCapturer = nullptr;
  delete wheelCapturer;
  wheelCapturer = nullptr;
}

void VCaptureWindow::AbandonSession() {
  DestroySessionObjects();
  DestroyWindow(captureWindow);
  DiscardQuitMessage();
  captureWindow = nullptr;
  DiscardSessionFile();
}
