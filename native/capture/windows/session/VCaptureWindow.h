// The session driver.
#pragma once

#include <stdio.h>

#include "bridge/VRect.h"
#include "platform/win32.h"

class VCaptureWindow {
 public:
  // Creates (or truncates) the capture file at the NUL-terminated UTF-16
  // `path`, held without sharing, and writes its header for `bounds`. Null,
  // logged, when there is no path or the file cannot be created or written.
  static FILE* CreateCaptureFile(const WCHAR* path, const VRect& bounds);
  // Appends TAG_END and closes the stream, whether or not the tag could be
  // written: the session makes no further use of it.
  static void CloseCaptureFile(FILE* file);
};
