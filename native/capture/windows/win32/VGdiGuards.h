// Scoped holders for the Win32 handles that a step takes for the length of
// one function: device contexts, selections, GDI objects, a cursor's copy
// and its bitmaps, a loaded library. Each gives back what it got on every
// path out, a thrown VException included. Objects that live for a session
// own their handles in their own destructors instead.
#pragma once

#include <string.h>

#include "platform/win32.h"

// A handle freed with Traits::Free when the holder goes, unless released.
template <class T, class Traits>
class ScopedHandle {
public:
  explicit ScopedHandle(T handle = nullptr) : handle(handle) {}
  ~ScopedHandle() {
    if (handle) Traits::Free(handle);
  }
  T Get() const { return handle; }
  // Hands the handle on; the holder then frees nothing.
  T Release() {
    T released = handle;
    handle = nullptr;
    return released;
  }

private:
  T handle;

  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
};

struct DeleteObjectTraits {
  static void Free(HGDIOBJ object) { DeleteObject(object); }
};
struct DestroyCursorTraits {
  static void Free(HCURSOR cursor) { DestroyCursor(cursor); }
};
struct FreeLibraryTraits {
  static void Free(HMODULE library) { FreeLibrary(library); }
};

// A GDI object must not be selected into a context when it is deleted:
// declare its holder before the ScopedSelection that selects it.
typedef ScopedHandle<HBITMAP, DeleteObjectTraits> ScopedBitmap;
typedef ScopedHandle<HPEN, DeleteObjectTraits> ScopedPen;
typedef ScopedHandle<HRGN, DeleteObjectTraits> ScopedRegion;
typedef ScopedHandle<HMODULE, FreeLibraryTraits> ScopedLibrary;

// A window's device context as GetDC gives it; a null window gives the
// context of the whole screen.
class ScopedWindowDC {
public:
  explicit ScopedWindowDC(HWND window) : window(window), dc(GetDC(window)) {}
  ~ScopedWindowDC() {
    if (dc) ReleaseDC(window, dc);
  }
  HWND window;
  HDC dc;

private:
  ScopedWindowDC(const ScopedWindowDC&) = delete;
  ScopedWindowDC& operator=(const ScopedWindowDC&) = delete;
};

// The device context of the desktop window.
class ScopedDesktopDC : public ScopedWindowDC {
public:
  ScopedDesktopDC() : ScopedWindowDC(GetDesktopWindow()) {}
};

// The device context of the whole screen, as GetDC(NULL) gives it.
class ScopedScreenDC : public ScopedWindowDC {
public:
  ScopedScreenDC() : ScopedWindowDC(nullptr) {}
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

// A memory device context compatible with the desktop's, with `bitmap`
// selected into it, and the desktop's context it was made for: what a copy
// into, or a read from, a bitmap of the screen's format takes. The parts are
// let go in the reverse order. memory.dc is null where the context could not
// be made, and Selected() false wherever the bitmap is not in it.
class ScopedDesktopBitmapDC {
public:
  explicit ScopedDesktopBitmapDC(HGDIOBJ bitmap)
      : memory(desktop.dc), selection(memory.dc, bitmap) {}
  bool Selected() const { return selection.Selected(); }
  ScopedDesktopDC desktop;
  ScopedMemoryDC memory;
  ScopedSelection selection;
};

// A private copy of a cursor, destroyed with the holder; the handle it was
// copied from stays its owner's.
class ScopedCursorCopy : public ScopedHandle<HCURSOR, DestroyCursorTraits> {
public:
  explicit ScopedCursorCopy(HCURSOR cursor) : ScopedHandle(CopyIcon(cursor)) {}
};

// GetIconInfo hands out two new bitmaps; they go with the holder, also
// when the call failed half way.
struct ScopedIconInfo : public ICONINFO {
  ScopedIconInfo() { memset(static_cast<ICONINFO*>(this), 0, sizeof(ICONINFO)); }
  ~ScopedIconInfo() {
    if (hbmColor) DeleteObject(hbmColor);
    if (hbmMask) DeleteObject(hbmMask);
  }

private:
  ScopedIconInfo(const ScopedIconInfo&) = delete;
  ScopedIconInfo& operator=(const ScopedIconInfo&) = delete;
};
