// Scoped holders for the device contexts and selections that a capture step
// takes for the length of one function: each gives back what it got on every
// path out, a thrown VException included.
#pragma once

#include "platform/win32.h"

// The screen's device context, as GetDC of the desktop window gives it.
class ScopedDesktopDC {
 public:
  ScopedDesktopDC() : window(GetDesktopWindow()), dc(GetDC(window)) {}
  ~ScopedDesktopDC() {
    if (dc) ReleaseDC(window, dc);
  }
  HWND window;
  HDC dc;

 private:
  ScopedDesktopDC(const ScopedDesktopDC&) = delete;
  ScopedDesktopDC& operator=(const ScopedDesktopDC&) = delete;
};

// The device context of the whole screen, as GetDC(NULL) gives it.
class ScopedScreenDC {
 public:
  ScopedScreenDC() : dc(GetDC(NULL)) {}
  ~ScopedScreenDC() {
    if (dc) ReleaseDC(NULL, dc);
  }
  HDC dc;

 private:
  ScopedScreenDC(const ScopedScreenDC&) = delete;
  ScopedScreenDC& operator=(const ScopedScreenDC&) = delete;
};

// A memory device context compatible with `compatible`.
class ScopedMemoryDC {
 public:
  explicit ScopedMemoryDC(HDC compatible) : dc(CreateCompatibleDC(compatible)) {}
  ~ScopedMemoryDC() {
    if (dc) DeleteDC(dc);
  }
  HDC dc;

 private:
  ScopedMemoryDC(const ScopedMemoryDC&) = delete;
  ScopedMemoryDC& operator=(const ScopedMemoryDC&) = delete;
};

// Selects `object` into `dc` and puts the first object it replaced back at
// the end, so that a bitmap is never still selected when it is deleted.
// Selecting again through Select keeps that first object.
class ScopedSelection {
 public:
  ScopedSelection(HDC dc, HGDIOBJ object)
      : dc(dc), previous(dc ? SelectObject(dc, object) : nullptr) {}
  ~ScopedSelection() {
    if (previous) SelectObject(dc, previous);
  }
  bool Selected() const { return previous != nullptr; }
  bool Select(HGDIOBJ object) { return dc != nullptr && SelectObject(dc, object) != nullptr; }
  HDC dc;
  HGDIOBJ previous;

 private:
  ScopedSelection(const ScopedSelection&) = delete;
  ScopedSelection& operator=(const ScopedSelection&) = delete;
};
