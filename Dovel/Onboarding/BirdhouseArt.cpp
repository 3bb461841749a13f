#include "Dovel/Onboarding/BirdhouseArt.hpp"

#include <QPainter>

#include <algorithm>

#include "Dovel/Onboarding/BirdhouseShape.hpp"

namespace dovel {

namespace {

// The shadow as a stack of widening strokes whose alphas add up to about
// 18 % in the middle and fade out over the blur radius.
void paintShadow(QPainter& painter, const QPainterPath& shape, double unit) {
  constexpr int rings = 5;
  constexpr double blur = 10;
  painter.save();
  painter.translate(0, 3 / unit);
  painter.fillPath(shape, QColor(0, 0, 0, 20));
  for (int ring = rings; ring >= 1; --ring) {
    QPen pen(QColor(0, 0, 0, 6));
    pen.setWidthF(2 * blur * ring / rings / unit);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(shape, pen);
  }
  painter.restore();
}

}  // namespace

BirdhouseArt::BirdhouseArt(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void BirdhouseArt::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  Q_EMIT colorChanged();
  update();
}

void BirdhouseArt::setSolid(bool solid) {
  if (solid == solid_) return;
  solid_ = solid;
  Q_EMIT solidChanged();
  update();
}

void BirdhouseArt::paint(QPainter* painter) {
  const double side = std::min(width(), height());
  if (side <= 0) return;
  const double unit = side / birdhouseGrid;  // points per grid unit
  painter->setRenderHint(QPainter::Antialiasing);
  painter->translate((width() - side) / 2, (height() - side) / 2);
  painter->scale(unit, unit);
  const QPainterPath shape = solid_ ? birdhouseSolid() : birdhouseOutline();
  paintShadow(*painter, shape, unit);
  painter->fillPath(shape, color_);
}

}  // namespace dovel
