#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>

#include <vector>

#include "Dovel/Shared/FlowGeometry.hpp"

namespace dovel {

// Lines its visible children up left to right at their implicit sizes,
// starting a new row whenever the next would not fit its width, and
// optionally centres each row (what Qt's Flow cannot). Its implicit width
// is the one-row width; its implicit height the rows' at its current width.
// A Repeater among the children only makes children and takes no place.
class FlowLayout : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal hSpacing READ hSpacing WRITE setHSpacing NOTIFY styleChanged)
  Q_PROPERTY(qreal vSpacing READ vSpacing WRITE setVSpacing NOTIFY styleChanged)
  Q_PROPERTY(bool centered READ centered WRITE setCentered NOTIFY styleChanged)

 public:
  explicit FlowLayout(QQuickItem* parent = nullptr);

  [[nodiscard]] qreal hSpacing() const { return style_.hSpacing; }
  void setHSpacing(qreal spacing);
  [[nodiscard]] qreal vSpacing() const { return style_.vSpacing; }
  void setVSpacing(qreal spacing);
  [[nodiscard]] bool centered() const { return style_.centered; }
  void setCentered(bool centered);

 Q_SIGNALS:
  void styleChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void updatePolish() override;

 private:
  [[nodiscard]] std::vector<QQuickItem*> flowChildren() const;
  void restyle(FlowStyle style);

  FlowStyle style_;
};

}  // namespace dovel
