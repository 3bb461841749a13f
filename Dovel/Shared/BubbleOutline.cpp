/*
 * Lays out a speech bubble inside a rectangle and merges its body and caret into one path for a
 * fill.
 */
#include "Dovel/Shared/BubbleOutline.hpp"

#include <algorithm>

namespace dovel {

BubbleOutline bubbleOutline(const QRectF& rect, const BubbleShape& shape) {
  const double top = rect.top() + BubbleOutline::caretHeight;
  const QRectF body(rect.left(), top, rect.width(), std::max(0.0, rect.height() - BubbleOutline::caretHeight));
  const double tip = rect.right() - shape.caretInsetFromTrailing;
  const double halfBase = shape.caretWidth / 2;
  // For a 200 × 50 rectangle at the origin: the body starts at y 8 and is 42 high, and the tip is
  // at (172, 0). The base runs from 163 to 181 at y 8, and the corner stays 12, since that is
  // under 21.
  return BubbleOutline{.body = body,
                       .corner = std::clamp(shape.corner, 0.0, std::min(body.width(), body.height()) / 2),
                       .caretLeading = {tip - halfBase, top},
                       .caretTip = {tip, rect.top()},
                       .caretTrailing = {tip + halfBase, top}};
}

QPainterPath BubbleOutline::path() const {
  QPainterPath outline;
  outline.addRoundedRect(body, corner, corner);
  QPainterPath caret;
  caret.moveTo(caretLeading);
  caret.lineTo(caretTip);
  caret.lineTo(caretTrailing);
  caret.closeSubpath();
  // united merges the caret's base into the body's edge, so the two fill as one shape.
  return outline.united(caret);
}

}  // namespace dovel
