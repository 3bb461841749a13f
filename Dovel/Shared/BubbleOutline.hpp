#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace dovel {

// The tooltip bubble's measures, in points.
struct BubbleShape {
  double corner = 12;                  // the body's corner radius
  double caretWidth = 18;              // the caret's base
  double caretInsetFromTrailing = 28;  // from the right edge to the caret's tip
};

// A speech bubble: a rounded body under the top 8 points, which hold a
// caret pointing up near the trailing corner.
struct BubbleOutline {
  static constexpr double caretHeight = 8;

  QRectF body;
  double corner = 0;  // the radius actually used: never more than half the body's side
  QPointF caretLeading;
  QPointF caretTip;
  QPointF caretTrailing;

  // The body and the caret as one path, for a fill.
  [[nodiscard]] QPainterPath path() const;
};

// The outline for `rect` (y grows downwards). A rectangle less than 8
// points high gets a body of no height: only the caret shows.
BubbleOutline bubbleOutline(const QRectF& rect, const BubbleShape& shape = {});

}  // namespace dovel
