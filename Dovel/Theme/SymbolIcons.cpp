/*
 * Renders icons from SVG resources under ":/symbols/". A name that is not plain, or has no
 * resource, draws the fallback drawing instead. The drawing is then recoloured by a SourceIn fill.
 * hasSymbol is the one gate for both drawing and Symbols' addresses.
 */
#include "Dovel/Theme/SymbolIcons.hpp"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace dovel {

namespace {

constexpr char fallbackName[] = "fallback";

QString resourcePath(const QString& name) { return ":/symbols/" + name + ".svg"; }

bool isPlainName(const QString& name) {
  // Empty names and names over 100 characters are refused before any resource lookup.
  if (name.isEmpty() || name.size() > 100) return false;
  // Only letters, digits, '.', '_' and '-' are allowed, so no '/' can reach outside the symbols
  // folder.
  return std::all_of(name.begin(), name.end(),
                     [](QChar c) { return c.isLetterOrNumber() || c == '.' || c == '_' || c == '-'; });
}

}  // namespace

bool hasSymbol(const QString& name) { return isPlainName(name) && QFile::exists(resourcePath(name)); }

QImage symbolImage(const QString& name, int side, const QColor& color) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSvgRenderer renderer(resourcePath(hasSymbol(name) ? name : QString(fallbackName)));
  QPainter painter(&image);
  renderer.render(&painter, QRectF(0, 0, side, side));
  // The drawings are black: keep their shape, take the colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // The fill takes the alpha of the rendered shape, so anti-aliased edges keep their softness.
  painter.fillRect(image.rect(), color);
  return image;
}

}  // namespace dovel
