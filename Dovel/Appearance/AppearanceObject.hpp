#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "Dovel/Appearance/AppearanceService.hpp"
#include "Dovel/Appearance/KeyboardControl.hpp"
#include "Dovel/Core/ObservedProperty.hpp"
#include "Dovel/Core/QmlSingleton.hpp"

class QQmlEngine;
class QJSEngine;

namespace dovel {

inline QString toQml(AppearanceStyle style) { return toQml(toString(style)); }

// The look and keyboard control as the views see them: the QML singleton
// `Appearance`. Lives on the GUI thread with the services it shows.
class AppearanceObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Appearance)
  QML_SINGLETON
  // False under Wayland or without an X display: the menu says hot keys are off.
  Q_PROPERTY(bool hotKeysAvailable READ hotKeysAvailable CONSTANT)

 public:
  // Shows `appearance` and `keyboard` (neither owned; both outlive this)
  // and becomes the instance create() hands to QML.
  AppearanceObject(AppearanceService& appearance, KeyboardControl& keyboard, QObject* parent = nullptr)
      : QObject(parent), appearance_(appearance), keyboard_(keyboard) {}
  static AppearanceObject* create(QQmlEngine*, QJSEngine*) { return QmlSingleton<AppearanceObject>::create(); }

  [[nodiscard]] bool hotKeysAvailable() const { return keyboard_.hotKeysAvailable(); }
  // The settings menu's toggle.
  Q_INVOKABLE void setKeyboardControl(bool on) { keyboard_.setKeyboardControl(on); }

 private:
  AppearanceService& appearance_;  // not owned; outlives this
  KeyboardControl& keyboard_;      // not owned; outlives this
  QmlSingleton<AppearanceObject> singleton_{this};

  // "dark" is dark; any other text follows the desktop.
  DOVEL_OBSERVED_WRITABLE(QString, appearanceStyle, setAppearanceStyle, appearance_.appearanceStyle())
  // Whether the application looks dark: the style, or the desktop's look.
  DOVEL_OBSERVED(bool, looksDark, appearance_.looksDark())
  DOVEL_OBSERVED(bool, keyboardControlEnabled, keyboard_.keyboardControlEnabled())
};

}  // namespace dovel
