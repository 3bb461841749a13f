#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace dovel {

// The background's wood grain, drawn in `color` over the item's size and
// again whenever the size or the colour changes, kept inside corners of
// `cornerRadius` (a rounded sheet's). Takes no input: presses reach what
// lies beneath.
class WoodGrain : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius_ NOTIFY cornerRadiusChanged)

 public:
  explicit WoodGrain(QQuickItem* parent = nullptr);

  [[nodiscard]] QColor color() const { return color_; }
  void setColor(const QColor& color);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void colorChanged();
  void cornerRadiusChanged();

 private:
  QColor color_;
  qreal cornerRadius_ = 0;
};

}  // namespace dovel
