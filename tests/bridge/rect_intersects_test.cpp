// VRect::Intersects: the focus test's overlap of the focus window with the
// capture rectangle.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "bridge/VRect.h"

namespace {

// Checks VRect::Intersects against a table of rectangle pairs and, for plain rectangles, against
// itself with the two sides swapped. Rectangles are half-open: the right edge x + width and the
// bottom edge y + height lie outside. The two limits build edges that leave the 32-bit range,
// where the table fixes the answer for the wraps it lists.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// self is the receiver and other the argument of the single call made for a case; the reverse call
// is not tried here.
struct IntersectsCase {
  const char* name;
  VRect self;
  VRect other;
  bool overlap;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const IntersectsCase& c, std::ostream* out) { *out << c.name; }

class IntersectsTest : public ::testing::TestWithParam<IntersectsCase> {};

TEST_P(IntersectsTest, Answer) {
  const IntersectsCase& c = GetParam();
  EXPECT_EQ(c.self.Intersects(c.other), c.overlap);
}

// Covers x from 100 to 899 and y from 100 to 699. The edges at 900 and 700 are already outside, so
// a rectangle at 899,699 overlaps and one at 900,700 does not.
const VRect CAPTURE = {100, 100, 800, 600};

// Two traces of the wrap rule: {1, 0, kMax, 10} has its right edge at 1 + kMax, which wraps to
// kMin, below its own x, so it counts as reaching past kMax and overlaps. Starting at 0 puts the
// edge at exactly kMax, where the other rectangle begins, and they only touch. Names become test
// names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, IntersectsTest,
    ::testing::Values(
        IntersectsCase{"Same", CAPTURE, CAPTURE, true},
        IntersectsCase{"OtherInside", CAPTURE, {300, 300, 10, 10}, true},
        IntersectsCase{"SelfInside", {300, 300, 10, 10}, CAPTURE, true},
        IntersectsCase{"PartlyOverLeftTop", CAPTURE, {50, 50, 51, 51}, true},
        IntersectsCase{"PartlyOverRightBottom", CAPTURE, {899, 699, 100, 100}, true},
        IntersectsCase{"OnePixelCorner", CAPTURE, {899, 699, 1, 1}, true},
        IntersectsCase{"Crossing", CAPTURE, {0, 300, 2000, 10}, true},
        // Sharing an edge is not overlapping.
        IntersectsCase{"TouchesLeft", CAPTURE, {0, 300, 100, 10}, false},
        IntersectsCase{"TouchesRight", CAPTURE, {900, 300, 50, 10}, false},
        IntersectsCase{"TouchesTop", CAPTURE, {300, 0, 10, 100}, false},
        IntersectsCase{"TouchesBottom", CAPTURE, {300, 700, 10, 50}, false},
        IntersectsCase{"TouchesCorner", CAPTURE, {900, 700, 10, 10}, false},
        IntersectsCase{"Apart", CAPTURE, {1000, 800, 10, 10}, false},
        IntersectsCase{"Below", CAPTURE, {300, 800, 10, 10}, false},
        IntersectsCase{"NegativeCoordinates", {-1280, -24, 1280, 1024}, {-10, -30, 20, 20}, true},
        // Without an area nothing overlaps, even inside.
        IntersectsCase{"OtherZeroWidth", CAPTURE, {300, 300, 0, 10}, false},
        IntersectsCase{"OtherZeroHeight", CAPTURE, {300, 300, 10, 0}, false},
        IntersectsCase{"OtherNegativeWidth", CAPTURE, {310, 300, -10, 10}, false},
        IntersectsCase{"OtherNegativeHeight", CAPTURE, {300, 310, 10, -10}, false},
        IntersectsCase{"SelfZeroWidth", {300, 300, 0, 10}, CAPTURE, false},
        IntersectsCase{"SelfNegativeHeight", {300, 310, 10, -10}, CAPTURE, false},
        IntersectsCase{"BothEmpty", {0, 0, 0, 0}, {0, 0, 0, 0}, false},
        // Far edges past the largest value wrap to negative ones and then
        // count as lying beyond the other rectangle.
        IntersectsCase{"OtherRightWrapsFarRight", CAPTURE, {kMax - 5, 200, 10, 10}, false},
        IntersectsCase{"OtherRightWrapsOverSelf", CAPTURE, {5, 200, kMax, 10}, true},
        IntersectsCase{"OtherBottomWrapsOverSelf", CAPTURE, {200, 5, 10, kMax}, true},
        IntersectsCase{
            "SelfRightWrapsOverOther", {kMax - 100, 0, 200, 10}, {kMax - 50, 0, 10, 10}, true},
        IntersectsCase{
            "SelfRightWrapsOtherFarLeft", {kMax - 100, 0, 200, 10}, {0, 0, 10, 10}, false},
        IntersectsCase{
            "SelfBottomWrapsOverOther", {0, kMax - 100, 10, 200}, {0, kMax - 50, 10, 10}, true},
        // Up to exactly the largest value is no wrap: an edge shared there.
        IntersectsCase{"RightEdgeAtLargestTouches", {0, 0, kMax, 10}, {kMax, 0, 10, 10}, false},
        IntersectsCase{"RightEdgeOnePastLargestWraps", {1, 0, kMax, 10}, {kMax, 0, 10, 10}, true},
        IntersectsCase{"OtherAtSmallest", {kMax - 10, 0, 20, 10}, {kMin, 0, 10, 10}, false}),
    [](const ::testing::TestParamInfo<IntersectsCase>& info) { return info.param.name; });

TEST(VRectIntersects, IsSymmetricForOrdinaryRectangles) {
  // All 25 ordered pairs are compared, each rectangle with itself included. None is empty or
  // wraps, so the test promises nothing about those.
  const VRect rects[] = {
      CAPTURE, {0, 300, 100, 10}, {300, 300, 10, 10}, {899, 699, 100, 100}, {1000, 800, 5, 5}};
  for (const VRect& a : rects) {
    for (const VRect& b : rects) {
      EXPECT_EQ(a.Intersects(b), b.Intersects(a))
          << a.x << "," << a.y << " " << a.width << "x" << a.height << " / " << b.x << "," << b.y
          << " " << b.width << "x" << b.height;
    }
  }
}

}  // namespace
