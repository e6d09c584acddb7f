#include "recording/VScreenshot.h"

#include <string.h>

#include "bridge/VLogger.h"
#include "recording/VPixels.h"
#include "win32/VGdiGuards.h"

VScreenshot::VScreenshot(int width, int height) : dib(CreateDib(width, height)) {}

VScreenshot::~VScreenshot() { FreeDib(dib); }

BITMAPINFOHEADER* VScreenshot::CreateDib(int width, int height) {
  BITMAPINFOHEADER* dib = AllocateDib(width, height, 32);
  if (!dib) VLogger::Error("VScreenshot::CreateDib Unable to allocate space for dib");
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
// cannot move the bounds. Rows go in memory order (bottom screen row first),
// which streams better than walking the block backwards; the bounds do not
// depend on the order, so the rectangle is the one of a top-down scan of
// every pixel.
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

  const size_t stride = DibStride(dib);
  const uint8_t* rowA = DibPixels(dib);
  const uint8_t* rowB = DibPixels(other.dib);
  int minX = width;
  int maxX = 0;
  int lowestRow = -1;  // memory rows: 0 is the bottom screen row
  int highestRow = -1;
  for (int row = 0; row < height; ++row, rowA += stride, rowB += stride) {
    if (memcmp(rowA, rowB, stride) == 0) continue;
    const int left = FirstDifferentPixel(rowA, rowB, 0, minX);
    if (left >= 0) minX = left;
    const int right = LastDifferentPixel(rowA, rowB, maxX + 1, width);
    if (right >= 0) maxX = right;
    if (lowestRow < 0) lowestRow = row;
    highestRow = row;
  }
  if (lowestRow < 0) return false;

  out.x = minX;
  out.y = DibMemoryRow(dib, highestRow);  // the top row that differs
  out.width = maxX - minX + 1;
  out.height = highestRow - lowestRow + 1;
  return true;
}

// Pixels compared as 32-bit words, four running bounds, rows counted from 1
// at the top.
bool VScreenshot::GetDeltaRectPlain(const VScreenshot& other, VRect& out) const {
  if (!dib || !other.dib || dib->biWidth != other.dib->biWidth ||
      dib->biHeight != other.dib->biHeight)
    return false;
  const int w = dib->biWidth, h = dib->biHeight;
  if (w <= 0 || h <= 0) return false;
  int minX = w, maxX = 0, firstRow = h, lastRow = 0;
  for (int r = 1; r <= h; ++r) {
    const uint8_t* rowA = DibRow(dib, r - 1);
    const uint8_t* rowB = DibRow(other.dib, r - 1);
    int rowMin = w, rowMax = 0;
    for (int i = 0; i < w; ++i) {
      uint32_t pa, pb;
      memcpy(&pa, rowA + 4 * i, 4);
      memcpy(&pb, rowB + 4 * i, 4);
      if (pa != pb) {
        if (rowMin == w) rowMin = i;
        rowMax = i;
      }
    }
    if (rowMin > rowMax) continue;
    if (rowMin < minX) minX = rowMin;
    if (rowMax > maxX) maxX = rowMax;
    if (firstRow == h) firstRow = r;
    lastRow = r;
  }
  if (minX > maxX) return false;
  out = VRect{minX, firstRow - 1, maxX - minX + 1, lastRow - firstRow + 1};
  return true;
}
