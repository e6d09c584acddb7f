#include "recording/VCursorCapturer.h"

#include <stdint.h>
#include <string.h>

#include <memory>

#include "bridge/VException.h"
#include "bridge/VLogger.h"
#include "recording/VCaptureStream.h"
#include "recording/VCursor.h"
#include "recording/VGdiGuards.h"
#include "session/VCaptureWindow.h"

namespace {

const DWORD DIB_HEADER_BYTES = sizeof(BITMAPINFOHEADER);

typedef BOOL(WINAPI* CursorInfoFunction)(PCURSORINFO);

// A private copy of a cursor, destroyed with the holder.
class ScopedCursorCopy {
 public:
  explicit ScopedCursorCopy(HCURSOR cursor) : copy(CopyIcon(cursor)) {}
  ~ScopedCursorCopy() {
    if (copy) DestroyCursor(copy);
  }
  HICON copy;

 private:
  ScopedCursorCopy(const ScopedCursorCopy&) = delete;
  ScopedCursorCopy& operator=(const ScopedCursorCopy&) = delete;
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

uint8_t* DibBits(BITMAPINFOHEADER* dib) { return reinterpret_cast<uint8_t*>(dib) + dib->biSize; }

void FreeDib(BITMAPINFOHEADER* dib) { HeapFree(GetProcessHeap(), 0, dib); }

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
    VLogger::Error("VCursorCapturer::Capture Error getting current cursor from handle, "
                   "use standard arrow cursor.");
    // Shared by the module: never destroyed here.
    HCURSOR arrow = LoadCursorA(moduleInstance, MAKEINTRESOURCEA(CURSOR_ARROW_RESOURCE_ID));
    if (arrow != nullptr) cursor.reset(GetCursorFromHandle(arrow));
    if (!cursor) throw VException("Unable to get standard arrow cursor");
  }

  if (const VCursor* known = FindCursor(*cursor)) return known->id;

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
  if (copy.copy == nullptr) return nullptr;
  ScopedIconInfo info;
  if (!GetIconInfo(copy.copy, &info)) return nullptr;
  BITMAP mask;
  memset(&mask, 0, sizeof mask);
  if (GetObjectA(info.hbmMask, sizeof mask, &mask) == 0) return nullptr;

  // The size comes from the mask for every kind of cursor. A monochrome
  // cursor's mask holds the AND rows above the XOR rows.
  const int width = mask.bmWidth;
  int height = mask.bmHeight;
  BITMAPINFOHEADER* dib;
  if (info.hbmColor == nullptr) {
    height = mask.bmHeight / 2;
    dib = MonochromeCursorToDib(info.hbmMask, width, height);
  } else {
    dib = CursorBitmapToDib(info.hbmMask, info.hbmColor, width, height);
  }
  if (dib == nullptr) return nullptr;
  return new VCursor(0, width, height, static_cast<int32_t>(info.xHotspot),
                     static_cast<int32_t>(info.yHotspot), dib);
}

BITMAPINFOHEADER* VCursorCapturer::CursorBitmapToDib(HBITMAP mask, HBITMAP color, int width,
                                                     int height) {
  ScopedDesktopDC screen;
  ScopedMemoryDC memory(screen.dc);
  ScopedSelection selection(memory.dc, color);
  BITMAPINFOHEADER* dib = CreatDib(width, height, 32);
  if (dib == nullptr) return nullptr;
  // GetDIBits fills biSizeImage in again when it delivers the pixels.
  dib->biSizeImage = 0;
  if (GetDIBits(memory.dc, color, 0, static_cast<UINT>(height), DibBits(dib),
                reinterpret_cast<BITMAPINFO*>(dib), DIB_RGB_COLORS) == 0) {
    VLogger::Error("VCursorCapturer::CursorBitmapToDib GetDIBits Failed");
    FreeDib(dib);
    return nullptr;
  }
  // Without the mask in the DC every GetPixel would read the wrong bitmap.
  if (!selection.Selected() || !selection.Select(mask)) {
    FreeDib(dib);
    return nullptr;
  }
  // Alpha comes from the AND mask alone: opaque where it is black (the
  // cursor covers the screen), transparent elsewhere, also where the pixel
  // cannot be read. Whatever fourth byte the colour bitmap had is dropped.
  uint8_t* pixel = DibBits(dib);
  for (int y = height - 1; y >= 0; y--) {
    for (int x = 0; x < width; x++, pixel += 4) {
      pixel[3] = GetPixel(memory.dc, x, y) == 0 ? 0xFF : 0x00;
    }
  }
  return dib;
}

BITMAPINFOHEADER* VCursorCapturer::MonochromeCursorToDib(HBITMAP mask, int width, int height) {
  BITMAPINFOHEADER* dib = CreatDib(width, height, 32);
  if (dib == nullptr) return nullptr;
  ScopedDesktopDC screen;
  ScopedMemoryDC memory(screen.dc);
  ScopedSelection selection(memory.dc, mask);
  if (!selection.Selected()) {
    FreeDib(dib);
    return nullptr;
  }
  //  AND  XOR   pixel        appearance
  //   0    0    0xFF000000   opaque black
  //   0    1    0xFFFFFFFF   opaque white
  //   1    0    0x00000000   transparent
  //   1    1    0xFF000000   inverted screen, drawn black
  static const uint32_t PIXELS[2][2] = {{0xFF000000u, 0xFFFFFFFFu}, {0x00000000u, 0xFF000000u}};
  uint8_t* pixel = DibBits(dib);
  for (int y = height - 1; y >= 0; y--) {
    for (int x = 0; x < width; x++, pixel += 4) {
      const int andBit = GetPixel(memory.dc, x, y) != 0;
      const int xorBit = GetPixel(memory.dc, x, y + height) != 0;
      const uint32_t value = PIXELS[andBit][xorBit];
      pixel[0] = static_cast<uint8_t>(value);
      pixel[1] = static_cast<uint8_t>(value >> 8);
      pixel[2] = static_cast<uint8_t>(value >> 16);
      pixel[3] = static_cast<uint8_t>(value >> 24);
    }
  }
  return dib;
}

BITMAPINFOHEADER* VCursorCapturer::CreatDib(int width, int height, WORD bitCount) {
  // Rows are padded to whole 32-bit words. Sizes are taken in 64 bits: an
  // empty image or a block past the int32 range gets no DIB rather than a
  // wrapped-around allocation.
  void* block = nullptr;
  int64_t imageSize = 0;
  if (width > 0 && height > 0 && bitCount > 0) {
    const int64_t rowSize = ((static_cast<int64_t>(width) * bitCount + 31) >> 3) & ~int64_t(3);
    imageSize = rowSize * height;
    if (imageSize <= INT32_MAX - static_cast<int64_t>(DIB_HEADER_BYTES)) {
      block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                        static_cast<SIZE_T>(DIB_HEADER_BYTES + imageSize));
    }
  }
  if (block == nullptr) {
    VLogger::Error("VCursorCapturer::CreatDib create byte array failed");
    return nullptr;
  }
  BITMAPINFOHEADER* dib = static_cast<BITMAPINFOHEADER*>(block);
  dib->biSize = DIB_HEADER_BYTES;
  dib->biWidth = width;
  dib->biHeight = height;  // positive: bottom-up rows
  dib->biPlanes = 1;
  dib->biBitCount = bitCount;
  dib->biCompression = BI_RGB;
  dib->biSizeImage = static_cast<DWORD>(imageSize);
  return dib;
}

VCursor* VCursorCapturer::FindCursor(const VCursor& cursor) const {
  for (VCursor* listed : cursors) {
    if (listed->Equals(cursor)) return listed;
  }
  return nullptr;
}
