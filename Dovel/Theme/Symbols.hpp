#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

namespace dovel {

// The icon set for QML, the singleton `Symbols`:
//   Image { source: Symbols.source("checkmark.circle.fill", tint) }
class Symbols : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit Symbols(QObject* parent = nullptr);

  // The address of the symbol (or the fallback) drawn in `color`.
  Q_INVOKABLE static QString source(const QString& name, const QColor& color);
  Q_INVOKABLE static bool has(const QString& name);
};

}  // namespace dovel
