/*
 * Declares the QML item that draws a bubble from a color and a BubbleShape, with the shape's
 * corner, caret width and caret inset exposed as properties. All four properties share the one
 * shapeChanged signal, so a binding on any of them is re-read when any of them changes.
 */
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

#include "Dovel/Shared/BubbleOutline.hpp"

namespace dovel {

// A speech bubble filled with `color`, its caret on the top edge
// `caretInsetFromTrailing` points from the right. Content goes below the
// caret's 8 points.
class TooltipBubble : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
  Q_PROPERTY(qreal corner READ corner WRITE setCorner NOTIFY shapeChanged)
  Q_PROPERTY(qreal caretWidth READ caretWidth WRITE setCaretWidth NOTIFY shapeChanged)
  Q_PROPERTY(
      qreal caretInsetFromTrailing READ caretInsetFromTrailing WRITE setCaretInsetFromTrailing NOTIFY shapeChanged)

 public:
  explicit TooltipBubble(QQuickItem* parent = nullptr);

  [[nodiscard]] QColor color() const { return color_; }
  void setColor(const QColor& color);
  [[nodiscard]] qreal corner() const { return shape_.corner; }
  void setCorner(qreal corner);
  [[nodiscard]] qreal caretWidth() const { return shape_.caretWidth; }
  void setCaretWidth(qreal width);
  [[nodiscard]] qreal caretInsetFromTrailing() const { return shape_.caretInsetFromTrailing; }
  void setCaretInsetFromTrailing(qreal inset);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void shapeChanged();

 private:
  // `measure` must be a field of shape_, since paint reads the shape from there.
  void setMeasure(double& measure, qreal value);

  QColor color_;
  BubbleShape shape_;
};

}  // namespace dovel
