// Which cursor image is on screen now: reads the system's current cursor,
// turns it into a 32-bit image with alpha, and records each image new to the
// session once as TAG_CURSOR under the next cursor id. The mouse records
// that name those ids are written here too.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "bridge/VRect.h"
#include "platform/win32.h"

class VCursor;

// The library's own arrow, used when the current cursor cannot be read.
const int CURSOR_ARROW_RESOURCE_ID = 101;

class VCursorCapturer {
public:
  VCursorCapturer(FILE* captureFile, const VRect& captureRect);
  ~VCursorCapturer();

  // Id of the cursor shown now, writing its TAG_CURSOR first when the image
  // is new. Throws VException when no image can be had or written.
  int32_t Capture();

  // The mouse records, at screen coordinates. Neither lets an error out: a
  // failed record is logged and skipped.
  void CaptureMouseMove(int32_t x, int32_t y);
  // True when its TAG_MOUSE_DOWN is in the file.
  bool CaptureMouseDown(int32_t x, int32_t y, UINT message, uint8_t clickCount);
  void CaptureMouseClick(int32_t x, int32_t y);

  // The cursor of the thread that owns the window under the pointer.
  HCURSOR GetCurrentCursorHandle();
  // The cursor the system's cursor-information query reports.
  HCURSOR GetCurrentCursorHandle2();
  // A new cursor with id 0 read from a copy of `cursor`, or null.
  VCursor* GetCursorFromHandle(HCURSOR cursor);
  // New packed 32-bit DIBs (freed with FreeDib), or null.
  BITMAPINFOHEADER* CursorBitmapToDib(HBITMAP mask, HBITMAP color, int width, int height);
  BITMAPINFOHEADER* MonochromeCursorToDib(HBITMAP mask, int width, int height);
  // Header filled in, pixels zero. Null, logged, for an empty image or one
  // whose block would not fit an int32.
  static BITMAPINFOHEADER* CreatDib(int width, int height, WORD bitCount);
  // The first listed cursor equal to `cursor`, or null.
  VCursor* FindCursor(const VCursor& cursor) const;

  FILE* captureFile;
  VRect captureRect;
  int32_t nextCursorId;
  // Owned, in order of first appearance; only grows.
  std::vector<VCursor*> cursors;

private:
  VCursorCapturer(const VCursorCapturer&) = delete;
  VCursorCapturer& operator=(const VCursorCapturer&) = delete;
};
