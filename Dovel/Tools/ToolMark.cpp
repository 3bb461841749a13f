/*
 * Draws the tools page's tile pictures as filled paths on a 32-unit grid. Each mark is built with
 * Qt's path set operations: a ring made by subtracting an inner shape from an outer one, united
 * with lines turned into outlines, so a single fillPath paints it in one colour. toolMarkOutline
 * picks the mark by name, and ToolMark repaints whenever its mark or colour changes, scaling the
 * grid into the largest centred square of the item.
 */
#include "Dovel/Tools/ToolMark.hpp"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Dovel/Theme/BirdIcon.hpp"

namespace dovel {

namespace {

// The side of the square that every mark's coordinates are drawn in; paint scales it to the item.
constexpr double grid = 32;

// Turns a line into the filled outline of a pen `width` wide with round ends and corners, so it
// can be united with the other shapes instead of being stroked at paint time.
QPainterPath stroked(const QPainterPath& line, double width) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(line);
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath path;
  path.addPolygon(QPolygonF(points));
  return path;
}

// A regular polygon around `centre`, its first corner straight up.
QPolygonF regular(QPointF centre, double radius, int corners) {
  QPolygonF polygon;
  for (int i = 0; i < corners; ++i) {
    // The angle starts at -π/2, which points up in Qt's y-down coordinates; with six corners,
    // successive corners are 60° apart.
    const double angle = -std::numbers::pi / 2 + 2 * std::numbers::pi * i / corners;
    polygon << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
  }
  return polygon;
}

// A four-pointed star whose sides curve in towards `centre`.
QPainterPath sparkle(QPointF centre, double radius) {
  QPainterPath star;
  star.moveTo(centre + QPointF(0, -radius));
  for (const QPointF tip : {QPointF(radius, 0), QPointF(0, radius), QPointF(-radius, 0), QPointF(0, -radius)}) {
    // Each side is a quadratic curve whose control point is the centre, so it bows inward; the
    // tips go right, down, left, then back to the top.
    star.quadTo(centre, centre + tip);
  }
  star.closeSubpath();
  return star;
}

QPainterPath promptMark() {
  QPainterPath frame;
  frame.addRoundedRect(QRectF(2, 3, 28, 26), 7, 7);
  QPainterPath inside;
  inside.addRoundedRect(QRectF(4.6, 5.6, 22.8, 20.8), 4.6, 4.6);
  // Subtracting the inner rounded rectangle leaves a frame 2.6 units thick on every side (4.6 − 2,
  // 5.6 − 3), the same as the chevron's and underscore's stroke width.
  return frame.subtracted(inside)
      .united(stroked(polyline({{9.5, 11}, {14, 15.5}, {9.5, 20}}), 2.6))
      .united(stroked(polyline({{16.5, 20.5}, {22.5, 20.5}}), 2.6));
}

QPainterPath codeMark() {
  QPainterPath hexagon;
  hexagon.addPolygon(regular({16, 16}, 15, 6));
  hexagon.closeSubpath();
  QPainterPath inside;
  inside.addPolygon(regular({16, 16}, 12.4, 6));
  inside.closeSubpath();
  // The ring is 2.6 units deep at the corners (15 − 12.4); inside it sit two angle brackets and a
  // slash.
  return hexagon.subtracted(inside)
      .united(stroked(polyline({{12, 11.5}, {8.5, 16}, {12, 20.5}}), 2.2))
      .united(stroked(polyline({{17.6, 10.5}, {14.4, 21.5}}), 2.2))
      .united(stroked(polyline({{20, 11.5}, {23.5, 16}, {20, 20.5}}), 2.2));
}

QPainterPath sparklesMark() { return sparkle({13, 18}, 11).united(sparkle({25, 7.5}, 5)); }

}  // namespace

QPainterPath toolMarkOutline(const QString& mark) {
  if (mark == "bird") return birdOutline();
  if (mark == "claude-code") return promptMark();
  if (mark == "codex") return codeMark();
  return sparklesMark();
}

ToolMark::ToolMark(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ToolMark::setMark(const QString& mark) {
  if (mark_ == mark) return;
  mark_ = mark;
  Q_EMIT markChanged();
  update();
}

void ToolMark::setColor(const QColor& color) {
  if (color_ == color) return;
  color_ = color;
  Q_EMIT colorChanged();
  update();
}

void ToolMark::paint(QPainter* painter) {
  const double side = std::min(width(), height());
  // An item with no width or no height paints nothing.
  if (side <= 0) return;
  painter->setRenderHint(QPainter::Antialiasing);
  // Example: a 64 × 40 item gives side 40, a horizontal shift of 12 and a scale of 1.25.
  painter->translate((width() - side) / 2, (height() - side) / 2);
  painter->scale(side / grid, side / grid);
  painter->fillPath(toolMarkOutline(mark_), color_);
}

}  // namespace dovel
