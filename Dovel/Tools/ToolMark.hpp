#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QString>

namespace dovel {

// The one-colour pictures of the tools page's tiles, on a 32 × 32 grid: the
// application's bird ("bird"), a prompt in a rounded frame ("claude-code"),
// a code sign in a hexagon ("codex"), and sparkles for any other name.
QPainterPath toolMarkOutline(const QString& mark);

// A mark filled in `color`, fitted into the item's square and centred.
class ToolMark : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString mark READ mark WRITE setMark NOTIFY markChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  explicit ToolMark(QQuickItem* parent = nullptr);

  [[nodiscard]] QString mark() const { return mark_; }
  void setMark(const QString& mark);
  [[nodiscard]] QColor color() const { return color_; }
  void setColor(const QColor& color);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void markChanged();
  void colorChanged();

 private:
  QString mark_;
  QColor color_;
};

}  // namespace dovel
