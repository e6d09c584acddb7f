#include "recording/VKeyCapturer.h"

#include "bridge/VException.h"
#include "bridge/VLogger.h"
#include "recording/VCaptureStream.h"
#include "recording/VScreenCapturer.h"
#include "win32/VProcessHandles.h"

namespace {

const int KEY_SOUND_ID = 109;
// cbSize of GUITHREADINFO: 48 on 32-bit Windows; a 64-bit system refuses
// anything but its own, larger record.
#ifdef _WIN64
const DWORD GUI_THREAD_INFO_SIZE = sizeof(GUITHREADINFO);
#else
const DWORD GUI_THREAD_INFO_SIZE = 48;
#endif
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(GUITHREADINFO) == GUI_THREAD_INFO_SIZE, "GUITHREADINFO layout");
#endif
// The tag declares 8 although its four fields take 16 bytes; readers of
// files already written rely on the 8.
const int32_t TEXT_ENTERED_DECLARED_LENGTH = 8;

bool EndsEntry(UINT key) { return key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE; }

// A window without a caret (a tree view, a list) takes keys but no text:
// it has no place where typing goes, and its reported caret is all zeros.
bool HasCaret(const GUITHREADINFO& info) { return info.hwndCaret != nullptr; }

// A corner of the caret in screen coordinates.
POINT CaretCorner(const GUITHREADINFO& info, LONG x, LONG y) {
  POINT corner = {x, y};
  ClientToScreen(info.hwndCaret, &corner);
  return corner;
}

}  // namespace

VKeyCapturer::VKeyCapturer(FILE* captureFile, const VRect& captureRect,
                           VScreenCapturer* screenCapturer)
    : captureFile(captureFile),
      captureRect(captureRect),
      textRect(),
      screenCapturer(screenCapturer),
      textPending(false),
      keyFrameTaken(false),
      playKeySound(false),
      keySound(moduleInstance, KEY_SOUND_ID) {}

bool VKeyCapturer::TakesKeyClickFrame(UINT key) { return !EndsEntry(key); }

bool VKeyCapturer::IsFocusInRect(const VRect& rect, GUITHREADINFO& info) {
  HWND foreground = GetForegroundWindow();
  if (!foreground) return false;
  DWORD thread = GetWindowThreadProcessId(foreground, nullptr);
  // Thread 0 would ask for the foreground thread again, not for this window's.
  if (thread == 0) return false;
  info.cbSize = GUI_THREAD_INFO_SIZE;
  if (!GetGUIThreadInfo(thread, &info)) return false;
  RECT window;
  if (!info.hwndFocus || !GetWindowRect(info.hwndFocus, &window)) return false;
  const VRect focus = {window.left, window.top, window.right - window.left,
                       window.bottom - window.top};
  return rect.Intersects(focus);
}

bool VKeyCapturer::IsFocusInCaptureRect(GUITHREADINFO& info) {
  return IsFocusInRect(captureRect, info);
}

void VKeyCapturer::CaptureKeyDown(UINT key) {
  GUITHREADINFO info = {};
  if (!IsFocusInCaptureRect(info)) return;
  if (EndsEntry(key)) return;
  if (textPending || !HasCaret(info)) return;
  const POINT corner = CaretCorner(info, info.rcCaret.left, info.rcCaret.top);
  textRect.x = corner.x - captureRect.x;
  textRect.y = corner.y - captureRect.y;
  textPending = true;
}

bool VKeyCapturer::CaptureKeyUp(UINT key, bool takeFrame) {
  keyFrameTaken = false;
  GUITHREADINFO info = {};
  if (!IsFocusInCaptureRect(info)) return false;
  // The screenshot the controller takes writes the entry first.
  if (EndsEntry(key)) return true;
  // Stretched even without a counted press: a key held since before the
  // capture began measures from 0, 0 and, not pending, is never written.
  if (HasCaret(info)) {
    const POINT corner = CaretCorner(info, info.rcCaret.right, info.rcCaret.bottom);
    textRect.width = corner.x - textRect.x - captureRect.x;
    textRect.height = corner.y - textRect.y - captureRect.y;
  }
  // The key-click frame and its sound also without a caret: the key did
  // something on the screen.
  if (!takeFrame) return false;
  if (screenCapturer) {
    // Counted only once its record is in the file.
    const int32_t frames = screenCapturer->framesSinceScreenshot;
    screenCapturer->CaptureAnimationFrame(FRAME_KEY_CLICK);
    keyFrameTaken = screenCapturer->framesSinceScreenshot != frames;
  }
  if (playKeySound) keySound.Play(moduleInstance);
  return false;
}

bool VKeyCapturer::WriteTextEntered() {
  VLogger::Debug("WriteTextEntered");
  bool written = false;
  try {
    VCaptureRecord record(captureFile);
    if (!VTag(TAG_TEXT_ENTERED, TEXT_ENTERED_DECLARED_LENGTH).Write(captureFile)) {
      throw VException("Writing TextEntered Tag Failed");
    }
    if (!WriteInt32(captureFile, textRect.x) || !WriteInt32(captureFile, textRect.y) ||
        !WriteInt32(captureFile, textRect.width) || !WriteInt32(captureFile, textRect.height)) {
      throw VException("Writing TextEntered Param Failed");
    }
    if (!record.Commit()) throw VException("Flushing TextEntered Failed");
    written = true;
  } catch (VException& e) {
    VLogger::Error("VKeyCapturer::WriteTextEntered Failed: %s", e.GetMessage());
  }
  textPending = false;
  textRect = VRect();
  return written;
}
