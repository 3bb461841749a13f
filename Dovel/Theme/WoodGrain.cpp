/*
 * Paints the grain lines woodGrainLines gives for the item's current size. Each line is a polyline
 * stroked in the item's colour at the line's own opacity and width, clipped to a rounded rectangle
 * when cornerRadius is positive. Changes of width, height, radius or colour schedule a repaint.
 */
#include "Dovel/Theme/WoodGrain.hpp"

#include <QPainter>
#include <QPainterPath>

#include "Dovel/Theme/WoodGrainLines.hpp"

namespace dovel {

WoodGrain::WoodGrain(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
  connect(this, &WoodGrain::cornerRadiusChanged, this, [this] { update(); });
}

void WoodGrain::setColor(const QColor& color) {
  // An equal colour emits nothing and schedules no repaint.
  if (color == color_) return;
  color_ = color;
  Q_EMIT colorChanged();
  update();
}

void WoodGrain::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  if (cornerRadius_ > 0) {
    QPainterPath bounds;
    bounds.addRoundedRect(boundingRect(), cornerRadius_, cornerRadius_);
    painter->setClipPath(bounds);
  }
  for (const auto& line : woodGrainLines(width(), height())) {
    QPainterPath path;
    path.moveTo(line.points.front().x, line.points.front().y);
    // The loop starts at the first point again, which adds only a zero-length segment.
    for (const auto& point : line.points) path.lineTo(point.x, point.y);
    QColor stroke = color_;
    // The line's opacity replaces the colour's own alpha rather than multiplying it.
    stroke.setAlphaF(static_cast<float>(line.opacity));
    painter->strokePath(path, QPen(stroke, line.lineWidth));
  }
}

}  // namespace dovel
