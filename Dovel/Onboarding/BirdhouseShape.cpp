/*
 * Builds the birdhouse artwork as Qt painter paths on the 288-unit grid. houseBody joins the
 * rounded walls and the triangular roof into one shape. The outline strokes that body and the
 * round opening with a 14-unit pen, then adds the ring with its hole and the perch. The solid
 * version fills the body, widens it with the same pen so its edge lands on the outline's outer
 * edge, and adds the ring without its hole.
 */
#include "Dovel/Onboarding/BirdhouseShape.hpp"

#include <QPainterPathStroker>
#include <QPolygonF>

namespace dovel {

namespace {

// A stroke reaches half this width, 7 units, to each side of a path, and both shapes use it so
// their outer edges coincide.
constexpr double stroke = 14;

// Roof apex, eaves and walls: the eaves reach past the walls.
QPainterPath houseBody() {
  QPainterPath walls;
  walls.addRoundedRect(QRectF(62, 96, 164, 170), 14, 14);
  QPainterPath roof;
  // The walls span x 62 to 226 (62 + 164), while the roof's base runs from 38 to 250, so the eaves
  // overhang 24 units on each side.
  roof.addPolygon(QPolygonF({QPointF(144, 22), QPointF(250, 112), QPointF(38, 112)}));
  roof.closeSubpath();
  return walls.united(roof);
}

// The ring the house hangs from: a hole in the outline, filled when solid.
QPainterPath hangingLoop(bool solid) {
  QPainterPath ring;
  ring.addEllipse(QPointF(144, 16), 15, 15);
  if (solid) return ring;
  QPainterPath hole;
  hole.addEllipse(QPointF(144, 16), 6, 6);
  // Subtracting the radius-6 hole from the radius-15 ring leaves a band 9 units wide.
  return ring.subtracted(hole);
}

}  // namespace

QPainterPath birdhouseOutline() {
  QPainterPathStroker stroker;
  stroker.setWidth(stroke);
  stroker.setJoinStyle(Qt::RoundJoin);
  stroker.setCapStyle(Qt::RoundCap);
  QPainterPath outline = stroker.createStroke(houseBody()).united(hangingLoop(false));

  QPainterPath opening;
  // The centre x of 144 is half of the 288 grid, and y 169 is 144 + 25.
  opening.addEllipse(QPointF(144, 169), 34, 34);
  outline = outline.united(stroker.createStroke(opening));
  QPainterPath perch;
  perch.addRoundedRect(QRectF(128, 218, 32, 10), 5, 5);
  return outline.united(perch);
}

QPainterPath birdhouseSolid() {
  QPainterPath solid = houseBody();
  QPainterPathStroker stroker;
  stroker.setWidth(stroke);
  stroker.setJoinStyle(Qt::RoundJoin);
  return solid.united(stroker.createStroke(houseBody())).united(hangingLoop(true));
}

}  // namespace dovel
