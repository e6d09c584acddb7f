// One copy of the capture rectangle's pixels, and the comparison that finds
// where two copies differ.
//
// The copy is a packed DIB in one heap block: a BITMAPINFOHEADER (40 bytes,
// biBitCount 32, BI_RGB, positive biHeight) directly followed by the pixels.
// Readers find the pixels biSize bytes after the start. Rows are 4 × width
// bytes without padding and stored bottom-up: screen row y is memory row
// height - 1 - y. A pixel is blue, green, red and a fourth byte as GetDIBits
// leaves it (0 in a new buffer).
#pragma once

#include <stdint.h>

#include "bridge/VRect.h"
#include "platform/win32.h"

// The first pixel byte of a packed DIB.
inline uint8_t* DibPixels(BITMAPINFOHEADER* dib) {
  return reinterpret_cast<uint8_t*>(dib) + dib->biSize;
}
inline const uint8_t* DibPixels(const BITMAPINFOHEADER* dib) {
  return reinterpret_cast<const uint8_t*>(dib) + dib->biSize;
}

class VScreenshot {
 public:
  // A black image of that size; without a DIB when it cannot be allocated.
  VScreenshot(int width, int height);
  virtual ~VScreenshot();

  // A new zero-filled packed DIB of that size, freed with HeapFree, or null.
  static BITMAPINFOHEADER* CreateDib(int width, int height);

  // Reads a device-dependent bitmap of this size into the DIB.
  bool BitmapToDib(HBITMAP bitmap);

  // True, with the bounding rectangle of every differing pixel in out (y
  // counted from the top), when the two images differ; false, with out
  // untouched, when they are equal or cannot be compared.
  bool GetDeltaRect(const VScreenshot& other, VRect& out) const;

  // The rule itself, every pixel of every row from the top: the reference
  // GetDeltaRect is tested and measured against. Same results, logs nothing.
  bool GetDeltaRectPlain(const VScreenshot& other, VRect& out) const;

  bool HasDib() const { return dib != nullptr; }

  BITMAPINFOHEADER* dib;

 private:
  VScreenshot(const VScreenshot&) = delete;
  VScreenshot& operator=(const VScreenshot&) = delete;
};
