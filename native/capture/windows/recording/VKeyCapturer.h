// Records where the user typed inside the capture rectangle, not what: the
// caret's travel from the first press of an entry to its latest release,
// written as one TAG_TEXT_ENTERED when the controller next takes a
// screenshot. Every counted release also takes a key-click animation frame.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "bridge/VRect.h"
#include "platform/win32.h"
#include "recording/VSound.h"

class VScreenCapturer;

class VKeyCapturer {
public:
  VKeyCapturer(FILE* captureFile, const VRect& captureRect, VScreenCapturer* screenCapturer);

  void CaptureKeyDown(UINT key);
  // True when the key ended the entry and a screenshot is due at once.
  // Without `takeFrame` the entry still grows but no key-click frame (nor
  // its sound) is taken: a newer release will take it.
  bool CaptureKeyUp(UINT key, bool takeFrame = true);
  // Writes the pending entry and starts afresh; never lets an error out.
  // True when its TAG_TEXT_ENTERED is in the file.
  bool WriteTextEntered();
  // Fills `info` with the foreground thread's GUI state; true when its focus
  // window overlaps the capture rectangle.
  bool IsFocusInCaptureRect(GUITHREADINFO& info);
  // Whether a counted release of `key` takes a key-click frame: every key
  // but Tab, Enter and Esc, which end the entry with a screenshot instead.
  static bool TakesKeyClickFrame(UINT key);

  // The focus test against any rectangle, shared with the wheel capturer.
  // Any failed query answers false.
  static bool IsFocusInRect(const VRect& rect, GUITHREADINFO& info);

  FILE* captureFile;
  VRect captureRect;
  VRect textRect;
  VScreenCapturer* screenCapturer;
  bool textPending;
  // The latest CaptureKeyUp put a key-click frame into the file.
  bool keyFrameTaken;
  bool playKeySound;
  VSound keySound;

private:
  VKeyCapturer(const VKeyCapturer&) = delete;
  VKeyCapturer& operator=(const VKeyCapturer&) = delete;
};
