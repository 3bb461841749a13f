#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QSize>

namespace dovel {

// The application's bird: a perched songbird facing right, drawn on a
// 32 × 32 grid, its eye and wing line cut out so that it reads in one colour.
QPainterPath birdOutline();

// The bird in `color` on a transparent square of `side` pixels.
QImage birdImage(int side, const QColor& color);

// The colour of the tray's bird: a neutral that shows on light and dark panels.
QColor trayBirdColor();

}  // namespace dovel
