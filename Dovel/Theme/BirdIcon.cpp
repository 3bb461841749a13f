/*
 * Builds the application's bird as one vector path on a 32-unit grid and draws it. birdOutline
 * unites ellipses and polygons for body, head, beak, tail and legs, then subtracts the eye and a
 * stroked wing curve so they show as holes in a single fill. birdImage scales that path onto a
 * transparent square and fills it in one colour. trayBirdColor always takes the dark-look muted
 * colour, whatever the current look.
 */
#include "Dovel/Theme/BirdIcon.hpp"

#include <QPainter>
#include <QPainterPathStroker>

#include "Dovel/Theme/ThemeColors.hpp"

namespace dovel {

namespace {

// birdImage divides the pixel side by this: a side of 64 gives a scale of 2.
constexpr double birdGrid = 32;  // the drawing's side, in its own units

QPainterPath polygon(std::initializer_list<QPointF> points) {
  QPainterPath path;
  path.addPolygon(QPolygonF(points));
  // Closing joins the last point to the first, so the polygon is a closed area for the unions.
  path.closeSubpath();
  return path;
}

}  // namespace

QPainterPath birdOutline() {
  QPainterPath body;
  body.addEllipse(QPointF(14.5, 19), 9.5, 6.5);
  QPainterPath head;
  head.addEllipse(QPointF(22, 12.5), 5, 5);
  const QPainterPath beak = polygon({{26.2, 10.6}, {31, 12.6}, {26.2, 14.4}});
  const QPainterPath tail = polygon({{8, 15.5}, {1, 11}, {2.5, 16.5}, {6.5, 22}});
  const QPainterPath legs = polygon({{13, 25}, {14.2, 25}, {13.8, 29}, {12.6, 29}})
                                .united(polygon({{17, 25}, {18.2, 25}, {17.8, 29}, {16.6, 29}}));

  QPainterPath eye;
  eye.addEllipse(QPointF(23.2, 11.6), 1.1, 1.1);
  QPainterPath wingLine;
  wingLine.moveTo(8.5, 17);
  wingLine.cubicTo(12, 21.5, 17, 22, 20.5, 18.5);
  // The wing line is an open curve; the stroker turns it into a 1.3-unit-wide area with round ends
  // that can be subtracted.
  QPainterPathStroker stroker;
  stroker.setWidth(1.3);
  stroker.setCapStyle(Qt::RoundCap);

  // The holes are cut last, so they go through every part, including where body and head overlap.
  return body.united(head).united(beak).united(tail).united(legs).subtracted(eye).subtracted(
      stroker.createStroke(wingLine));
}

QImage birdImage(int side, const QColor& color) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // For a side of 16 the scale is 0.5, so the beak tip at x = 31 lands at 15.5 pixels.
  painter.scale(side / birdGrid, side / birdGrid);
  painter.fillPath(birdOutline(), color);
  return image;
}

QColor trayBirdColor() { return themeColor(DovelPalette::muted, true); }

}  // namespace dovel
