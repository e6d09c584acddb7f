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
    return px >= x && py >= y && int64_t(px) < int64_t(x) + width &&
           int64_t(py) < int64_t(y) + height;
  }

  // Overlap of two rectangles with an area: touching along an edge is no
  // overlap, containment is. The far edges are computed with 32-bit wrap; an
  // edge that wrapped past the largest value counts as lying beyond the
  // other rectangle.
  bool Intersects(const VRect& other) const {
    if (other.width <= 0 || other.height <= 0 || width <= 0 || height <= 0) return false;
    const int32_t right = WrappingAdd(x, width);
    const int32_t bottom = WrappingAdd(y, height);
    const int32_t otherRight = WrappingAdd(other.x, other.width);
    const int32_t otherBottom = WrappingAdd(other.y, other.height);
    return (otherRight < other.x || otherRight > x) && (otherBottom < other.y || otherBottom > y) &&
           (right < x || right > other.x) && (bottom < y || bottom > other.y);
  }

private:
  static int32_t WrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  }
};
