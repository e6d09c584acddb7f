// VRect::Contains: the capture rectangle's point test.
#include <gtest/gtest.h>

#include <limits>

#include "bridge/VRect.h"

namespace {

struct ContainsCase {
  VRect rect;
  int32_t px, py;
  bool inside;
};

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(VRect, ContainsIncludesTheTopLeftAndExcludesTheBottomRightEdge) {
  const ContainsCase cases[] = {
      {{100, 100, 800, 600}, 100, 100, true},
      {{100, 100, 800, 600}, 899, 699, true},
      {{100, 100, 800, 600}, 900, 699, false},
      {{100, 100, 800, 600}, 899, 700, false},
      {{100, 100, 800, 600}, 99, 100, false},
      {{100, 100, 800, 600}, 100, 99, false},
      // A monitor left of and above the primary one.
      {{-1280, -24, 1280, 1024}, -1280, -24, true},
      {{-1280, -24, 1280, 1024}, -1, 999, true},
      {{-1280, -24, 1280, 1024}, 0, 0, false},
      {{0, 0, 0, 0}, 0, 0, false},
      // The right edge beyond the 32-bit range must not wrap around.
      {{kMax - 10, 0, 100, 10}, kMax, 5, true},
      {{kMax - 10, 0, 100, 10}, kMin, 5, false},
  };
  for (const ContainsCase& c : cases) {
    EXPECT_EQ(c.rect.Contains(c.px, c.py), c.inside)
        << "rect " << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height
        << " point " << c.px << "," << c.py;
  }
}

}  // namespace
