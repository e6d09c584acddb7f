// An integer rectangle in pixels: the capture rectangle on screen, and the
// positions relative to its top-left corner that the capture file holds.
#pragma once

#include <stdint.h>

struct VRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  // x <= px < x + width and y <= py < y + height, without overflow at the
  // ends of the 32-bit range.
  bool Contains(int32_t px, int32_t py) const {
    return px >= x && py >= y && int64_t(px) < int64_t(x) + width && int64_t(py) < int64_t(y) + height;
  }
};
