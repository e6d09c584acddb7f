// VRect in the test macros: compared with EXPECT_EQ and printed as
// {x, y, width, height}. Beside VRect, where the macros find them.
#pragma once

#include <ostream>

#include "bridge/VRect.h"

inline bool operator==(const VRect& a, const VRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline void PrintTo(const VRect& r, std::ostream* out) {
  *out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
