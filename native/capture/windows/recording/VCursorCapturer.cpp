#include "recording/VCursorCapturer.h"

#include <stdint.h>
#include <string.h>

#include <memory>
#include <new>

#include "bridge/VException.h"
#include "bridge/VLogger.h"
#include "recording/VCaptureStream.h"
#include "recording/VCursor.h"
#include "recording/VDib.h"
#include "win32/VGdiGuards.h"
#include "win32/VProcessHandles.h"

namespace {

typedef BOOL(WINAPI* CursorInfoFunction)(PCURSORINFO);

}  // namespace

VCursorCapturer::VCursorCapturer(FILE* captureFile, const VRect& captureRect)
    : captureFile(captureFile), captureRect(captureRect), nextCursorId(1) {}

VCursorCapturer::~VCursorCapturer() {
  for (VCursor* cursor : cursors) delete cursor;
}

int32_t VCursorCapturer::Capture() {
  HCURSOR handle = GetCurrentCursorHandle();
  if (handle == nullptr) {
    handle = GetCurrentCursorHandle2();
    if (handle == nullptr) {
      VLogger::Error("VCursorCapturer::Capture GetCurrentCursorHandle2 returned null");
    }
  }
  std::unique_ptr<VCursor> cursor(handle != nullptr ? GetCursorFromHandle(handle) : nullptr);
  if (!cursor) {
    VLogger::Error(
        "VCursorCapturer::Capture Error getting current cursor from handle, "
        "use standard arrow cursor.");
    // Shared by the module: never destroyed here.
    HCURSOR arrow = LoadCursorA(moduleInstance, MAKEINTRESOURCEA(CURSOR_ARROW_RESOURCE_ID));
    if (arrow != nullptr) cursor.reset(GetCursorFromHandle(arrow));
    if (!cursor) throw VException("Unable to get standard arrow cursor");
  }

  if (const VCursor* known = FindCursor(*cursor)) return known->id;

  // Room in the list before the record: a cursor in the file that the list
  // does not know would be written again under another id.
  try {
    cursors.reserve(cursors.size() + 1);
  } catch (const std::bad_alloc&) {
    throw VException("Unable to write cursor tag to file");
  }
  // The id is used up from here on, whether or not the record gets written.
  cursor->id = nextCursorId++;
  // Listed only once its record is in the file: mouse records name it.
  VCaptureRecord record(captureFile);
  if (!VTag(TAG_CURSOR, cursor->GetSize()).Write(captureFile) || !cursor->Write(captureFile) ||
      !record.Commit()) {
    throw VException("Unable to write cursor tag to file");
  }
  cursors.push_back(cursor.get());
  return cursor.release()->id;
}

HCURSOR VCursorCapturer::GetCurrentCursorHandle() {
  POINT point = {0, 0};
  GetCursorPos(&point);
  HWND window = WindowFromPoint(point);
  DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
  DWORD self = GetCurrentThreadId();
  if (windowThread == self) return GetCursor();
  // GetCursor answers for the calling thread's input state; only while it
  // is attached does it give the other thread's cursor.
  if (!AttachThreadInput(self, windowThread, TRUE)) return nullptr;
  HCURSOR cursor = GetCursor();
  AttachThreadInput(self, windowThread, FALSE);
  return cursor;
}

HCURSOR VCursorCapturer::GetCurrentCursorHandle2() {
  CURSORINFO info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // Looked up on every call: older systems lack it.
  CursorInfoFunction query = nullptr;
  HMODULE user32 = GetModuleHandleA("User32");
  if (user32 != nullptr) {
    query = reinterpret_cast<CursorInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAccCursorInfo")));
  }
  if (query != nullptr) {
    query(&info);
  } else {
    GetCursorInfo(&info);
  }
  // A failed query fills in nothing and leaves the handle null.
  return info.hCursor;
}

VCursor* VCursorCapturer::GetCursorFromHandle(HCURSOR cursor) {
  // The copy is ours to read; the handle stays the application's.
  ScopedCursorCopy copy(cursor);
  if (copy.Get() == nullptr) return nullptr;
  ScopedIconInfo info;
  if (!GetIconInfo(copy.Get(), &info)) return nullptr;
  BITMAP mask;
  memset(&mask, 0, sizeof mask);
  if (GetObjectA(info.hbmMask, sizeof mask, &mask) == 0) return nullptr;

  // The size comes from the mask for every kind of cursor. A monochrome
  // cursor's mask holds the AND rows above the XOR rows.
  const int width = mask.bmWidth;
  const bool monochrome = info.hbmColor == nullptr;
  const int height = monochrome ? mask.bmHeight / 2 : mask.bmHeight;
  ScopedDib dib(monochrome ? MonochromeCursorToDib(info.hbmMask, width, height)
                           : CursorBitmapToDib(info.hbmMask, info.hbmColor, width, height));
  if (dib.Get() == nullptr) return nullptr;
  VCursor* image = new (std::nothrow) VCursor(0, width, height, static_cast<int32_t>(info.xHotspot),
                                              static_cast<int32_t>(info.yHotspot), dib.Get());
  if (image == nullptr) return nullptr;
  dib.Release();
  return image;
}

BITMAPINFOHEADER* VCursorCapturer::CursorBitmapToDib(HBITMAP mask, HBITMAP color, int width,
                                                     int height) {
  ScopedDesktopBitmapDC bitmapDC(color);
  HDC memory = bitmapDC.memory.dc;
  ScopedDib dib(CreatDib(width, height, 32));
  if (dib.Get() == nullptr) return nullptr;
  // GetDIBits fills biSizeImage in again when it delivers the pixels.
  dib.Get()->biSizeImage = 0;
  if (GetDIBits(memory, color, 0, static_cast<UINT>(height), DibPixels(dib.Get()),
                reinterpret_cast<BITMAPINFO*>(dib.Get()), DIB_RGB_COLORS) == 0) {
    VLogger::Error("VCursorCapturer::CursorBitmapToDib GetDIBits Failed");
    return nullptr;
  }
  // Without the mask in the DC every GetPixel would read the wrong bitmap.
  if (!bitmapDC.Selected() || !bitmapDC.selection.Select(mask)) return nullptr;
  // Alpha comes from the AND mask alone: opaque where it is black (the
  // cursor covers the screen), transparent elsewhere, also where the pixel
  // cannot be read. Whatever fourth byte the colour bitmap had is dropped.
  for (int y = height - 1; y >= 0; y--) {
    uint8_t* pixel = DibRow(dib.Get(), y);
    for (int x = 0; x < width; x++, pixel += 4) {
      pixel[3] = GetPixel(memory, x, y) == 0 ? 0xFF : 0x00;
    }
  }
  return dib.Release();
}

BITMAPINFOHEADER* VCursorCapturer::MonochromeCursorToDib(HBITMAP mask, int width, int height) {
  ScopedDib dib(CreatDib(width, height, 32));
  if (dib.Get() == nullptr) return nullptr;
  ScopedDesktopBitmapDC bitmapDC(mask);
  if (!bitmapDC.Selected()) return nullptr;
  HDC memory = bitmapDC.memory.dc;
  //  AND  XOR   pixel        appearance
  //   0    0    0xFF000000   opaque black
  //   0    1    0xFFFFFFFF   opaque white
  //   1    0    0x00000000   transparent
  //   1    1    0xFF000000   inverted screen, drawn black
  static const uint32_t PIXELS[2][2] = {{0xFF000000u, 0xFFFFFFFFu}, {0x00000000u, 0xFF000000u}};
  for (int y = height - 1; y >= 0; y--) {
    uint8_t* pixel = DibRow(dib.Get(), y);
    for (int x = 0; x < width; x++, pixel += 4) {
      const int andBit = GetPixel(memory, x, y) != 0;
      const int xorBit = GetPixel(memory, x, y + height) != 0;
      const uint32_t value = PIXELS[andBit][xorBit];
      pixel[0] = static_cast<uint8_t>(value);
      pixel[1] = static_cast<uint8_t>(value >> 8);
      pixel[2] = static_cast<uint8_t>(value >> 16);
      pixel[3] = static_cast<uint8_t>(value >> 24);
    }
  }
  return dib.Release();
}

BITMAPINFOHEADER* VCursorCapturer::CreatDib(int width, int height, WORD bitCount) {
  // An empty image gets no DIB rather than a header without pixels.
  BITMAPINFOHEADER* dib = nullptr;
  if (width > 0 && height > 0 && bitCount > 0) dib = AllocateDib(width, height, bitCount);
  if (dib == nullptr) {
    VLogger::Error("VCursorCapturer::CreatDib create byte array failed");
    return nullptr;
  }
  dib->biSizeImage = static_cast<DWORD>(DibRowBytes(width, bitCount) * height);
  return dib;
}

VCursor* VCursorCapturer::FindCursor(const VCursor& cursor) const {
  for (VCursor* listed : cursors) {
    if (listed->Equals(cursor)) return listed;
  }
  return nullptr;
}
