/*
 * Paints a soft shadow around a panel inset by `blur`. The clip is everything outside the panel's
 * rounded shape. Stacked copies of that shape, moved down by offsetY and each grown one point
 * more, are drawn in a faint colour, so the shadow thins outward. Each property change emits
 * shapeChanged, which schedules a repaint.
 */
#include "Dovel/Theme/PanelShadow.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace dovel {

PanelShadow::PanelShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &PanelShadow::shapeChanged, this, [this] { update(); });
}

void PanelShadow::paint(QPainter* painter) {
  const QRectF panel = boundingRect().adjusted(blur_, blur_, -blur_, -blur_);
  // When blur is at least half the item's width or height, no panel is left and nothing is drawn.
  if (panel.isEmpty()) return;
  QPainterPath outside;
  outside.addRect(boundingRect());
  QPainterPath shape;
  shape.addRoundedRect(panel, cornerRadius_, cornerRadius_);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setClipPath(outside.subtracted(shape));
  painter->setPen(Qt::NoPen);

  // Layers grown one point at a time: where n of them overlap, n shares of the colour show.
  const int layers = std::max(1, static_cast<int>(std::round(blur_)));
  QColor layer = color_;
  // The per-layer alpha compounds to the colour's own where all layers overlap, 1 − (1 − a)^(1/n):
  // the default 56/255 ≈ 0.22 with blur 8 gives ≈ 0.031 per layer.
  layer.setAlphaF(1 - std::pow(1 - color_.alphaF(), 1.0 / layers));
  painter->setBrush(layer);
  const QRectF shadow = panel.translated(0, offsetY_);
  for (int grow = 0; grow < layers; ++grow) {
    // The radius grows with the rectangle, so each layer's corners stay concentric with the
    // panel's.
    const double radius = cornerRadius_ + grow;
    painter->drawRoundedRect(shadow.adjusted(-grow, -grow, grow, grow), radius, radius);
  }
}

}  // namespace dovel
