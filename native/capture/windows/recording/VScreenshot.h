// One copy of the capture rectangle's pixels, and the comparison that finds
// where two copies differ.
//
// The copy is a 32-bit packed DIB (recording/VDib.h): rows are 4 × width
// bytes without padding, bottom-up, found through DibRow. A pixel is blue,
// green, red and a fourth byte as GetDIBits leaves it (0 in a new buffer).
#pragma once

#include <stdint.h>

#include "bridge/VRect.h"
#include "platform/win32.h"
#include "recording/VDib.h"

class VScreenshot {
public:
  // A black image of that size; without a DIB when it cannot be allocated.
  VScreenshot(int width, int height);
  virtual ~VScreenshot();

  // A new zero-filled 32-bit DIB of that size, freed with FreeDib, or null.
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
