#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace dovel {

// A soft shadow around a rounded panel that sits `blur` inside this item's
// bounds on every side (fill the panel with margins of -blur). The shadow
// is the panel's shape moved down by `offsetY`, fading out over `blur`
// points, and is never drawn under the panel itself, so a translucent
// panel keeps its own colour.
class PanelShadow : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY shapeChanged)
  Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius_ NOTIFY shapeChanged)
  Q_PROPERTY(qreal blur MEMBER blur_ NOTIFY shapeChanged)
  Q_PROPERTY(qreal offsetY MEMBER offsetY_ NOTIFY shapeChanged)

 public:
  explicit PanelShadow(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void shapeChanged();

 private:
  QColor color_{0, 0, 0, 56};
  qreal cornerRadius_ = 14;
  qreal blur_ = 8;
  qreal offsetY_ = 3;
};

}  // namespace dovel
