#include "Dovel/Shared/BubbleOutline.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

TEST(BubbleOutline, LeavesTheTopEightPointsToACaretNearTheTrailingCorner) {
  const auto outline = bubbleOutline(QRectF(0, 0, 252, 100));
  EXPECT_EQ(outline.body, QRectF(0, 8, 252, 92));
  EXPECT_EQ(outline.corner, 12);
  EXPECT_EQ(outline.caretTip, QPointF(224, 0));
  EXPECT_EQ(outline.caretLeading, QPointF(215, 8));
  EXPECT_EQ(outline.caretTrailing, QPointF(233, 8));

  // One filled shape: the caret's tip, the body and the gap beside the caret.
  const auto path = outline.path();
  EXPECT_TRUE(path.contains(QPointF(224, 2)));
  EXPECT_TRUE(path.contains(QPointF(224, 9)));
  EXPECT_TRUE(path.contains(QPointF(126, 54)));
  EXPECT_FALSE(path.contains(QPointF(100, 4)));
  EXPECT_FALSE(path.contains(QPointF(1, 9)));  // outside the rounded corner
}

TEST(BubbleOutline, FollowsTheRectanglesOriginAndClampsWhatCannotBeDrawn) {
  const auto moved =
      bubbleOutline(QRectF(10, 20, 252, 100), {.corner = 12, .caretWidth = 18, .caretInsetFromTrailing = 28});
  EXPECT_EQ(moved.body, QRectF(10, 28, 252, 92));
  EXPECT_EQ(moved.caretTip, QPointF(234, 20));

  // Less than 8 points high: a caret over a body of no height.
  const auto flat = bubbleOutline(QRectF(0, 0, 100, 5));
  EXPECT_EQ(flat.body, QRectF(0, 8, 100, 0));
  EXPECT_EQ(flat.corner, 0);
  EXPECT_EQ(flat.caretTip, QPointF(72, 0));

  // A corner larger than half the body is drawn as half the body.
  EXPECT_EQ(bubbleOutline(QRectF(0, 0, 100, 18)).corner, 5);
}

}  // namespace
}  // namespace dovel
