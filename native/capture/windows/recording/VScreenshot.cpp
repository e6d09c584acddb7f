#include "recording/VScreenshot.h"

#include <string.h>

#include "bridge/VLogger.h"
#include "recording/VPixels.h"

namespace {

const int32_t DIB_HEADER_SIZE = 40;

class ScopedScreenDC {
 public:
  ScopedScreenDC() : dc(GetDC(NULL)) {}
  ~ScopedScreenDC() {
    if (dc) ReleaseDC(NULL, dc);
  }
  HDC dc;
};

class ScopedMemoryDC {
 public:
  explicit ScopedMemoryDC(HDC compatible) : dc(CreateCompatibleDC(compatible)) {}
  ~ScopedMemoryDC() {
    if (dc) DeleteDC(dc);
  }
  HDC dc;
};

}  // namespace

VScreenshot::VScreenshot(int width, int height) : dib(CreateDib(width, height)) {}

VScreenshot::~VScreenshot() {
  if (dib) HeapFree(GetProcessHeap(), 0, dib);
}

BITMAPINFOHEADER* VScreenshot::CreateDib(int width, int height) {
  // Rows of 32-bit pixels need no padding: the stride is 4 × width. The sum
  // is taken in 64 bits; a block past 2 GB is refused like a failed one.
  int64_t size = -1;
  if (width >= 0 && height >= 0) {
    size = static_cast<int64_t>(width) * 4 * height + DIB_HEADER_SIZE;
  }
  void* block = nullptr;
  if (size >= 0 && size <= INT32_MAX) {
    block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(size));
  }
  if (!block) {
    VLogger::Error("VScreenshot::CreateDib Unable to allocate space for dib");
    return nullptr;
  }
  BITMAPINFOHEADER* dib = static_cast<BITMAPINFOHEADER*>(block);
  dib->biSize = DIB_HEADER_SIZE;
  dib->biWidth = width;
  dib->biHeight = height;  // positive: bottom-up rows
  dib->biPlanes = 1;
  dib->biBitCount = 32;
  dib->biCompression = BI_RGB;
  return dib;
}

bool VScreenshot::BitmapToDib(HBITMAP bitmap) {
  if (!dib) return false;
  ScopedScreenDC screen;
  ScopedMemoryDC memory(screen.dc);
  // Left selected: deleting the memory context lets go of the bitmap.
  SelectObject(memory.dc, bitmap);
  int lines = GetDIBits(memory.dc, bitmap, 0, static_cast<UINT>(dib->biHeight), DibPixels(dib),
                        reinterpret_cast<BITMAPINFO*>(dib), DIB_RGB_COLORS);
  return lines != 0;
}

// Whole rows are compared first; only a row that differs is looked at pixel
// by pixel, from its left end up to the leftmost difference found so far and
// from its right end down to the rightmost one, since columns in between
// cannot move the bounds. Same rectangle as comparing every pixel.
bool VScreenshot::GetDeltaRect(const VScreenshot& other, VRect& out) const {
  if (!dib || !other.dib) {
    VLogger::Error("GetDeltaRect Missing Dib");
    return false;
  }
  if (dib->biWidth != other.dib->biWidth || dib->biHeight != other.dib->biHeight) {
    VLogger::Error("GetDeltaRect Rects Different Size");
    return false;
  }
  const int width = dib->biWidth;
  const int height = dib->biHeight;
  if (width <= 0 || height <= 0) return false;

  const size_t stride = static_cast<size_t>(width) * 4;
  const uint8_t* pixelsA = DibPixels(dib);
  const uint8_t* pixelsB = DibPixels(other.dib);
  int minX = width;
  int maxX = 0;
  int firstRow = 0;  // screen rows counted from 1 at the top; 0: none yet
  int lastRow = 0;
  for (int r = 1; r <= height; ++r) {
    const size_t offset = static_cast<size_t>(height - r) * stride;
    const uint8_t* rowA = pixelsA + offset;
    const uint8_t* rowB = pixelsB + offset;
    if (memcmp(rowA, rowB, stride) == 0) continue;
    const int left = FirstDifferentPixel(rowA, rowB, 0, minX);
    if (left >= 0) minX = left;
    const int right = LastDifferentPixel(rowA, rowB, maxX + 1, width);
    if (right >= 0) maxX = right;
    if (firstRow == 0) firstRow = r;
    lastRow = r;
  }
  if (lastRow == 0) return false;

  out.x = minX;
  out.y = firstRow - 1;
  out.width = maxX - minX + 1;
  out.height = lastRow - firstRow + 1;
  return true;
}
