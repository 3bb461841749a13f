#include "Dovel/WhatRuns/WhatRunsFaces.hpp"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <array>
#include <cmath>

#include "Dovel/Theme/ThemeColors.hpp"
#include "Dovel/WhatRuns/WhatRunsText.hpp"

namespace dovel {

namespace {

// A pixel this far from the background (CIE 1976 ΔE) stands apart from it:
// text in ink is about 88 away, in the foreign ink about 58; a white emoji
// on the light look, a black one on the dark, never 40.
constexpr double standsApart = 40;
// A mark adds ink a person sees where a pixel of it is this far from what
// lies under it: at the sheet's sizes the dot of a point covers a pixel or
// two only in part (the shin dot about 31 in the foreign ink), where a
// whole stroke of a letter stands apart.
constexpr double markSeen = 25;

struct Lab {
  double l = 0;
  double a = 0;
  double b = 0;
};

Lab labOf(QRgb rgb) {
  const auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double r = linear(qRed(rgb));
  const double g = linear(qGreen(rgb));
  const double b = linear(qBlue(rgb));
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  const double x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
  const double y = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
  const double z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
  return {116 * y - 16, 500 * (x - y), 200 * (y - z)};
}

double distance(QRgb first, QRgb second) {
  if (first == second) return 0;
  const auto a = labOf(first);
  const auto b = labOf(second);
  return std::hypot(a.l - b.l, a.a - b.a, a.b - b.b);
}

// A face's text on the background of one look, in the colour it is drawn in there.
struct Look {
  QRgb background;
  QColor ink;
};

std::array<Look, 2> looks(const InkedFace& face) {
  std::array<Look, 2> both;
  for (const bool dark : {false, true}) {
    const auto look = dark ? 1 : 0;
    both[look] = {themeColor(DovelPalette::bg, dark).rgb(), face.ink[look]};
  }
  return both;
}

std::uint64_t keyOf(char32_t base, char32_t mark) { return (static_cast<std::uint64_t>(base) << 32) | mark; }

// `text` laid out on one line in `face`.
struct OneLine {
  OneLine(const QString& text, const QFont& face) : layout(text, face) {
    layout.beginLayout();
    line = layout.createLine();
    layout.endLayout();
  }
  QTextLayout layout;
  QTextLine line;
};

// Every glyph comes from a face and is a glyph of its own, not the box
// for a missing one; with `oneFace`, all come from one face.
bool ownGlyphs(const OneLine& laid, bool oneFace) {
  const auto runs = laid.line.glyphRuns();
  if (runs.isEmpty() || (oneFace && runs.size() != 1)) return false;
  for (const auto& run : runs) {
    if (!run.rawFont().isValid()) return false;
    for (const auto glyph : run.glyphIndexes()) {
      if (glyph == 0) return false;
    }
  }
  return true;
}

// The line drawn in the look's colour on its background as a view draws it,
// clipped to the line's height, with room beside it for what hangs past its
// advance.
QImage drawn(const OneLine& laid, const Look& look, QSize size, int margin) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(look.background);
  QPainter painter(&image);
  painter.setPen(look.ink);
  laid.layout.draw(&painter, QPointF(margin, 0));
  return image;
}

QSize roomFor(const OneLine& laid, int margin) {
  const auto widest = std::max({laid.line.naturalTextWidth(), laid.line.horizontalAdvance(), qreal(0)});
  return {static_cast<int>(std::ceil(widest)) + 2 * margin, static_cast<int>(std::floor(laid.line.height()))};
}

// Some pixel of `image` is `apart` from the same pixel of `under`.
bool standsApartFrom(const QImage& image, const QImage& under, double apart) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const auto* below = reinterpret_cast<const QRgb*>(under.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] != below[x] && distance(line[x], below[x]) >= apart) return true;
    }
  }
  return false;
}

bool drawsInFace(char32_t code, const InkedFace& inked) {
  const auto& face = inked.face;
  const OneLine laid(QString::fromUcs4(&code, 1), face);
  // Its advance, not the width its ink spans: what comes after starts there.
  if (!ownGlyphs(laid, false) || laid.line.horizontalAdvance() <= 0) return false;
  const int margin = face.pixelSize() > 0 ? face.pixelSize() : 16;
  const auto size = roomFor(laid, margin);
  for (const auto& look : looks(inked)) {
    QImage blank(size, QImage::Format_RGB32);
    blank.fill(look.background);
    if (!standsApartFrom(drawn(laid, look, size, margin), blank, standsApart)) return false;
  }
  return true;
}

bool drawsOnInFace(char32_t base, char32_t mark, const InkedFace& inked) {
  const auto& face = inked.face;
  const char32_t pair[] = {base, mark};
  const OneLine alone(QString::fromUcs4(&base, 1), face);
  const OneLine marked(QString::fromUcs4(pair, 2), face);
  if (!ownGlyphs(marked, true) || marked.line.horizontalAdvance() < alone.line.horizontalAdvance()) return false;
  const int margin = face.pixelSize() > 0 ? face.pixelSize() : 16;
  const auto size = roomFor(marked, margin);
  for (const auto& look : looks(inked)) {
    if (!standsApartFrom(drawn(marked, look, size, margin), drawn(alone, look, size, margin), markSeen)) return false;
  }
  return true;
}

}  // namespace

WhatRunsFaces whatRunsFaces() {
  const auto family = QGuiApplication::font().families();
  QFont command(QStringLiteral("monospace"));
  command.setPixelSize(12);
  QFont row;
  row.setFamilies(family);
  row.setPixelSize(13);
  row.setWeight(QFont::Medium);
  QFont title;
  title.setFamilies(family);
  title.setPixelSize(17);
  title.setWeight(QFont::DemiBold);
  return {command, row, title};
}

InkedFace sheetInkedFace(SheetFace where) {
  const auto faces = whatRunsFaces();
  switch (where) {
    case SheetFace::command:
      return {faces.command, {foreignInk(false), foreignInk(true)}};
    case SheetFace::row:
      return {faces.row, {foreignInk(false), foreignInk(true)}};
    case SheetFace::title:
      break;
  }
  return {faces.title, {themeColor(DovelPalette::ink, false), themeColor(DovelPalette::ink, true)}};
}

DrawnCharacters::DrawnCharacters(InkedFace face, std::size_t capacity) : face_(std::move(face)), capacity_(capacity) {}

bool DrawnCharacters::draws(char32_t code, int& budget) { return measured(keyOf(0, code), 0, code, budget); }

bool DrawnCharacters::drawsOn(char32_t base, char32_t mark, int& budget) {
  return measured(keyOf(base, mark), base, mark, budget);
}

std::size_t DrawnCharacters::measuredCount() {
  std::lock_guard lock(mutex_);
  return measures_;
}

std::size_t DrawnCharacters::keptCount() {
  std::lock_guard lock(mutex_);
  return known_.size();
}

bool DrawnCharacters::measured(std::uint64_t key, char32_t base, char32_t mark, int& budget) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = known_.find(key); found != known_.end()) return found->second;
  }
  if (budget <= 0) return false;
  --budget;
  // Measured outside the lock: two threads may measure one character alike.
  const bool drawsIt = base == 0 ? drawsInFace(mark, face_) : drawsOnInFace(base, mark, face_);
  std::lock_guard lock(mutex_);
  ++measures_;
  // Forgotten all at once: what a sheet decided, it keeps itself.
  if (known_.size() >= capacity_) known_.clear();
  known_.emplace(key, drawsIt);
  return drawsIt;
}

bool SheetDrawing::draws(char32_t code) { return decided(0, code); }

bool SheetDrawing::drawsOn(char32_t base, char32_t mark) { return decided(base, mark); }

bool SheetDrawing::decided(char32_t base, char32_t mark) {
  const auto key = keyOf(base, mark);
  if (auto found = answers_.find(key); found != answers_.end()) return found->second;
  if (left_.count <= 0) return false;
  const bool drawn = base == 0 ? face_.draws(mark, left_.count) : face_.drawsOn(base, mark, left_.count);
  answers_.emplace(key, drawn);
  return drawn;
}

DrawnCharacters& sheetDrawnCharacters(SheetFace where) {
  static DrawnCharacters command(sheetInkedFace(SheetFace::command));
  static DrawnCharacters row(sheetInkedFace(SheetFace::row));
  static DrawnCharacters title(sheetInkedFace(SheetFace::title));
  switch (where) {
    case SheetFace::command:
      return command;
    case SheetFace::row:
      return row;
    case SheetFace::title:
      break;
  }
  return title;
}

}  // namespace dovel
