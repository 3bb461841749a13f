#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

#include "Dovel/Core/Observable.hpp"
#include "Dovel/Core/QmlSingleton.hpp"

class QQmlEngine;
class QJSEngine;

namespace dovel {

// The named colours every view draws with, as the QML singleton `Theme`.
// The appearance-dependent ones follow the application's look (`dark`) and
// notify together when it changes; bgLight and bgDark never change. The
// application's palette follows the same look, for the stock controls.
class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(bool dark READ dark NOTIFY lookChanged)
  Q_PROPERTY(QColor accent READ accent NOTIFY lookChanged)
  Q_PROPERTY(QColor bg READ bg NOTIFY lookChanged)
  Q_PROPERTY(QColor ink READ ink NOTIFY lookChanged)
  Q_PROPERTY(QColor muted READ muted NOTIFY lookChanged)
  Q_PROPERTY(QColor grain READ grain NOTIFY lookChanged)
  Q_PROPERTY(QColor green READ green NOTIFY lookChanged)
  // The translucent fill that stands for a blurred glass material.
  Q_PROPERTY(QColor material READ material NOTIFY lookChanged)
  // Menus, dialogs and standard buttons; their separators and outlines.
  Q_PROPERTY(QColor surface READ surface NOTIFY lookChanged)
  Q_PROPERTY(QColor line READ line NOTIFY lookChanged)
  // Over the window while a sheet or dialog is up.
  Q_PROPERTY(QColor scrim READ scrim NOTIFY lookChanged)
  // The accent for text (a menu's "Forget", a text button).
  Q_PROPERTY(QColor accentText READ accentText NOTIFY lookChanged)
  // Fills that carry white text: prominent buttons, the chosen menu item.
  Q_PROPERTY(QColor accentFill READ accentFill CONSTANT)
  Q_PROPERTY(QColor greenFill READ greenFill CONSTANT)
  Q_PROPERTY(QColor bgLight READ bgLight CONSTANT)
  Q_PROPERTY(QColor bgDark READ bgDark CONSTANT)

 public:
  // Follows the look `looksDark` tells (not owned; outlives this) and
  // becomes the instance create() hands to QML.
  explicit Theme(const Observable<bool>& looksDark, QObject* parent = nullptr);
  static Theme* create(QQmlEngine*, QJSEngine*) { return QmlSingleton<Theme>::create(); }

  [[nodiscard]] bool dark() const;
  [[nodiscard]] QColor accent() const;
  [[nodiscard]] QColor bg() const;
  [[nodiscard]] QColor ink() const;
  [[nodiscard]] QColor muted() const;
  [[nodiscard]] QColor grain() const;
  [[nodiscard]] QColor green() const;
  [[nodiscard]] QColor material() const;
  [[nodiscard]] QColor surface() const;
  [[nodiscard]] QColor line() const;
  [[nodiscard]] QColor scrim() const;
  [[nodiscard]] QColor accentText() const;
  [[nodiscard]] QColor accentFill() const;
  [[nodiscard]] QColor greenFill() const;
  [[nodiscard]] QColor bgLight() const;
  [[nodiscard]] QColor bgDark() const;

  // A device's tint in the current look. Bindings that call it also read
  // `dark`, so that they follow a change of look: birdColor(i, Theme.dark).
  Q_INVOKABLE QColor birdColor(int index, bool dark) const;

 Q_SIGNALS:
  void lookChanged();

 private:
  const Observable<bool>& looksDark_;  // not owned; outlives this
  QmlSingleton<Theme> singleton_{this};
  Subscription lookSubscription_ = looksDark_.observe([this] { Q_EMIT lookChanged(); });
};

}  // namespace dovel
