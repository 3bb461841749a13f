/*
 * Checks the flow layout maths: measureFlow() reports the size of children wrapped into rows
 * against an optional width, and placeFlow() returns each child's origin for a given width. A row
 * wraps when the next child plus hSpacing would pass the width, rows are vSpacing apart, and a
 * child is centred vertically in its row. The last test ties the two functions to the same
 * wrapping rule.
 */
#include "Dovel/Shared/FlowGeometry.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace dovel {
namespace {

// 4 between children in a row, 5 between rows, rows aligned to the leading edge.
constexpr FlowStyle spaced{.hSpacing = 4, .vSpacing = 5, .centered = false};

TEST(FlowGeometry, MeasuresRowsAgainstTheProposedWidth) {
  struct Case {
    const char* name;
    std::vector<FlowSize> children;
    std::optional<double> width;
    FlowSize expected;
  };
  // In one row these take 30 + 4 + 30 + 4 + 30 = 98 across and 12 down.
  const std::vector<FlowSize> three{{30, 10}, {30, 12}, {30, 10}};
  for (const auto& [name, children, width, expected] : std::vector<Case>{
           {"no children, no width", {}, std::nullopt, {0, 0}},
           {"no children keep the proposal", {}, 50, {50, 0}},
           {"no width: one row", three, std::nullopt, {98, 12}},
           {"exact fit stays on the row", three, 98, {98, 12}},
           {"one point short wraps the last", three, 97, {97, 12 + 5 + 10}},
           {"width 0: a row each", three, 0, {0, 10 + 5 + 12 + 5 + 10}},
           {"an oversized child sits alone", {{10, 10}, {200, 20}, {10, 10}}, 100, {100, 10 + 5 + 20 + 5 + 10}},
           {"an oversized first child opens the row", {{200, 20}, {10, 10}}, 100, {100, 20 + 5 + 10}},
           {"widest row when unbounded", {{10, 10}}, std::numeric_limits<double>::infinity(), {10, 10}},
       }) {
    // A finite width comes back as the measured width; with no width or infinity the measured
    // width is the widest row.
    EXPECT_EQ(measureFlow(children, width, spaced), expected) << name;
  }
}

TEST(FlowGeometry, PlacesRowsCentredVerticallyAndOptionallyAcross) {
  const std::vector<FlowSize> children{{30, 10}, {30, 20}, {50, 10}};
  // Bounds of 64: the first two fit (30 + 4 + 30), the third wraps.
  EXPECT_EQ(placeFlow(children, 64, spaced), (std::vector<FlowPoint>{{0, 5}, {34, 0}, {0, 25}}));
  FlowStyle centred = spaced;
  centred.centered = true;
  // Each row is shifted by half its own spare width: 18 for the 64-wide row, 25 for the 50-wide
  // one.
  EXPECT_EQ(placeFlow(children, 100, centred),
            (std::vector<FlowPoint>{{(100 - 64) / 2.0, 5}, {(100 - 64) / 2.0 + 34, 0}, {(100 - 50) / 2.0, 25}}));
  // A centred row wider than the bounds starts at the leading edge.
  EXPECT_EQ(placeFlow({{200, 10}}, 100, centred), (std::vector<FlowPoint>{{0, 0}}));
  // Width 0: every child on a row of its own.
  EXPECT_EQ(placeFlow(children, 0, spaced), (std::vector<FlowPoint>{{0, 0}, {0, 15}, {0, 40}}));
  EXPECT_TRUE(placeFlow({}, 100, spaced).empty());
}

TEST(FlowGeometry, PlacingWrapsExactlyWhereMeasuringDoes) {
  const std::vector<FlowSize> children{{30, 10}, {30, 10}, {30, 10}, {12, 10}, {40, 10}};
  // Widths sit at and just below each break: 64 fits two children, 98 three, 114 four.
  for (double width : {0.0, 30.0, 63.0, 64.0, 97.0, 98.0, 114.0, 200.0}) {
    const auto placed = placeFlow(children, width, spaced);
    double bottom = 0;
    for (std::size_t i = 0; i < children.size(); ++i) bottom = std::max(bottom, placed[i].y + children[i].height);
    EXPECT_EQ(measureFlow(children, width, spaced).height, bottom) << "width " << width;
  }
}

}  // namespace
}  // namespace dovel
