#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace dovel {

// The birdhouse (outline or solid) in one colour, fitted into the item's
// square with its aspect kept, over a soft shadow: black at 18 %, blurred
// about 10 points, 3 points down.
class BirdhouseArt : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(bool solid READ solid WRITE setSolid NOTIFY solidChanged)

 public:
  explicit BirdhouseArt(QQuickItem* parent = nullptr);

  [[nodiscard]] QColor color() const { return color_; }
  void setColor(const QColor& color);
  [[nodiscard]] bool solid() const { return solid_; }
  void setSolid(bool solid);

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void colorChanged();
  void solidChanged();

 private:
  QColor color_{Qt::black};
  bool solid_ = false;
};

}  // namespace dovel
