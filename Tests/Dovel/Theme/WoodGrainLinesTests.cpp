#include "Dovel/Theme/WoodGrainLines.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(WoodGrainLines, LinesStartAtTwoAndStopAtTheHeight) {
  struct Case {
    double height;
    std::vector<double> ys;
  };
  // From y = 2 each line moves down 4 + 4·|sin(phase)|, the phase growing by 0.7.
  const double third = 2 + 4 + (4 + 4 * std::abs(std::sin(0.7)));
  for (const auto& [height, ys] :
       std::vector<Case>{{0, {}}, {2, {}}, {3, {2}}, {6, {2}}, {6.01, {2, 6}}, {third + 0.01, {2, 6, third}}}) {
    std::vector<double> drawn;
    for (const auto& line : woodGrainLines(100, height)) drawn.push_back(line.y);
    ASSERT_EQ(drawn.size(), ys.size()) << "height " << height;
    for (std::size_t i = 0; i < ys.size(); ++i) EXPECT_NEAR(drawn[i], ys[i], 1e-9) << "height " << height;
  }
}

TEST(WoodGrainLines, TheFirstLineFollowsItsWaveEverySixPointsUpToTheWidth) {
  const auto lines = woodGrainLines(12, 3);
  ASSERT_EQ(lines.size(), 1u);
  const auto& line = lines.front();
  // Phase 0: opacity 0.3, line width 0.6; the path starts at (0, y).
  EXPECT_DOUBLE_EQ(line.opacity, 0.3);
  EXPECT_DOUBLE_EQ(line.lineWidth, 0.6);
  ASSERT_EQ(line.points.size(), 4u);
  EXPECT_EQ(line.points[0], (GrainPoint{0, 2}));
  for (std::size_t i = 1; i < 4; ++i) {
    const double x = 6.0 * static_cast<double>(i - 1);
    EXPECT_DOUBLE_EQ(line.points[i].x, x);
    EXPECT_DOUBLE_EQ(line.points[i].y, 2 + 2.4 * std::sin(x / 90) + 0.7 * std::sin(x / 23));
  }
  // A width just short of the next step draws no further point.
  EXPECT_EQ(woodGrainLines(17.99, 3).front().points.size(), 4u);
}

TEST(WoodGrainLines, TheSameSizeAlwaysGivesTheSameGrainAndOddSizesGiveNone) {
  const auto first = woodGrainLines(420, 620);
  const auto second = woodGrainLines(420, 620);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_GT(first.size(), 50u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].points, second[i].points);
    EXPECT_EQ(first[i].opacity, second[i].opacity);
  }
  const double infinite = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(woodGrainLines(infinite, 100).empty());
  EXPECT_TRUE(woodGrainLines(100, infinite).empty());
  EXPECT_TRUE(woodGrainLines(100, std::nan("")).empty());
  // No width: each line is its start and the point at x = 0.
  EXPECT_EQ(woodGrainLines(0, 3).front().points.size(), 2u);
}

}  // namespace
}  // namespace dovel
