/*
 * Paints the bubble's outline filled with its color, and repaints on each change of size, color or
 * measure.
 */
#include "Dovel/Shared/TooltipBubble.hpp"

#include <QPainter>

namespace dovel {

TooltipBubble::TooltipBubble(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void TooltipBubble::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  Q_EMIT shapeChanged();
  update();
}

// Shared by the three measure setters: it writes through to a field of shape_, and does nothing
// when the value is unchanged, so no signal or repaint follows.
void TooltipBubble::setMeasure(double& measure, qreal value) {
  if (measure == value) return;
  measure = value;
  Q_EMIT shapeChanged();
  update();
}

void TooltipBubble::setCorner(qreal corner) { setMeasure(shape_.corner, corner); }
void TooltipBubble::setCaretWidth(qreal width) { setMeasure(shape_.caretWidth, width); }
void TooltipBubble::setCaretInsetFromTrailing(qreal inset) { setMeasure(shape_.caretInsetFromTrailing, inset); }

void TooltipBubble::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  // The outline spans the whole item, from its origin to its width and height.
  painter->fillPath(bubbleOutline(QRectF(0, 0, width(), height()), shape_).path(), color_);
}

}  // namespace dovel
