#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace dovel {

// The application's own icon set: small single-colour SVGs drawn for Dovel
// (Dovel/Symbols/), named like the symbols widgets ask for
// ("checkmark.circle.fill", "clock"). Names outside the set draw a neutral
// fallback, so a widget can name any symbol.

// Whether the set holds a drawing for `name`.
bool hasSymbol(const QString& name);

// The drawing for `name` (or the fallback) in `color`, on a transparent
// square of `side` pixels.
QImage symbolImage(const QString& name, int side, const QColor& color);

}  // namespace dovel
