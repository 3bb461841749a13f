#pragma once

#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/Dovel/QtApplication.hpp"

namespace dovel::test {

// A text as Qt Quick draws it: its advance, and its picture with room
// around it.
struct QuickDrawn {
  qreal advance = 0;
  QImage image;
};

// Texts drawn as the views draw them: each by a Text of its own, in `face`
// and `ink`, on `background`, clipped to its line's height, in a grid whose
// cells (all of one size in a batch of `batch`) leave room for what hangs
// past a glyph's advance.
inline std::vector<QuickDrawn> drawnByQuick(const QStringList& texts, const QFont& face, const QColor& ink,
                                            const QColor& background, qsizetype batch = 1024) {
  if (texts.size() > batch) {
    std::vector<QuickDrawn> all;
    for (qsizetype start = 0; start < texts.size(); start += batch) {
      auto part = drawnByQuick(texts.mid(start, batch), face, ink, background, batch);
      all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return all;
  }
  qtApplication();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(import QtQuick
Window {
    property alias texts: cells.model
    property font face
    property color ink
    property real margin: face.pixelSize
    property real cellWidth: 4 * margin
    width: 32 * cellWidth
    height: Math.ceil(cells.count / 32) * 4 * margin
    Grid {
        columns: 32
        Repeater {
            id: cells
            Item {
                required property string modelData
                width: cellWidth
                height: 4 * margin
                // Clipped to its line's height, as the views clip each line.
                Item {
                    y: margin
                    width: parent.width
                    height: drawn.height
                    clip: true
                    Text { id: drawn; objectName: "drawn"; x: margin; text: modelData; textFormat: Text.PlainText; font: face; color: ink }
                }
            }
        }
    }
})",
                    QUrl::fromLocalFile(QDir::temp().filePath("drawn.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    ADD_FAILURE() << component.errorString().toStdString();
    return {};
  }
  window->setColor(background);
  window->setProperty("face", face);
  window->setProperty("ink", ink);
  window->setProperty("texts", texts);
  std::vector<QQuickItem*> drawn;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (item->objectName() == "drawn") drawn.push_back(item);
    for (auto* child : item->childItems()) visit(child);
  };
  visit(window->contentItem());
  qreal widest = 0;
  for (auto* item : drawn) widest = std::max(widest, item->property("advance").toSizeF().width());
  const int margin = face.pixelSize();
  window->setProperty("cellWidth", std::ceil(widest) + 2 * margin);
  window->show();
  const auto picture = window->grabWindow().convertToFormat(QImage::Format_RGB32);
  std::vector<QuickDrawn> shown;
  for (auto* item : drawn) {
    auto* inCell = item->parentItem()->parentItem();
    const auto cell = inCell->mapRectToScene(QRectF(QPointF(), inCell->size())).toRect();
    shown.push_back({item->property("advance").toSizeF().width(), picture.copy(cell)});
  }
  return shown;
}

// How wide Qt Quick draws each of `lines`, each by a Text of its own given
// it as styled text, on one line, in `face`: as the views draw lines of
// what runs (WhatRunsLines.qml).
inline std::vector<qreal> styledWidths(const QStringList& lines, const QFont& face) {
  qtApplication();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(import QtQuick
Column {
    property alias lines: shown.model
    property font face
    Repeater {
        id: shown
        Text { required property string modelData; text: modelData; textFormat: Text.StyledText; wrapMode: Text.NoWrap; font: face }
    }
})",
                    QUrl::fromLocalFile(QDir::temp().filePath("styled.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* column = qobject_cast<QQuickItem*>(root.get());
  if (!column) {
    ADD_FAILURE() << component.errorString().toStdString();
    return {};
  }
  column->setProperty("face", face);
  column->setProperty("lines", lines);
  std::vector<qreal> widths;
  for (auto* text : column->childItems()) {
    if (text->property("modelData").isValid()) widths.push_back(text->implicitWidth());
  }
  return widths;
}

// How far apart two colours are: CIE 1976 ΔE.
inline double colourDistance(QRgb first, QRgb second) {
  const auto lab = [](QRgb rgb) {
    const auto linear = [](int channel) {
      const double c = channel / 255.0;
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(qRed(rgb)), g = linear(qGreen(rgb)), b = linear(qBlue(rgb));
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    const double x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
    const double y = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
    const double z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
    return std::array<double, 3>{116 * y - 16, 500 * (x - y), 200 * (y - z)};
  };
  const auto a = lab(first);
  const auto b = lab(second);
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Some pixel of `image` stands `apart` from the same pixel of `under`, or
// from `background` where `under` is null.
inline bool inkApart(const QImage& image, const QImage& under, QRgb background, double apart) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb beneath = under.isNull() ? background : under.pixel(x, y);
      if (image.pixel(x, y) != beneath && colourDistance(image.pixel(x, y), beneath) >= apart) return true;
    }
  }
  return false;
}

}  // namespace dovel::test
