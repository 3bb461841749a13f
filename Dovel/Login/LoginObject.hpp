#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "Dovel/Core/ObservedProperty.hpp"
#include "Dovel/Core/QmlSingleton.hpp"
#include "Dovel/Login/LoginService.hpp"

class QQmlEngine;
class QJSEngine;

namespace dovel {

// The login item and the network check as the views see them: the QML
// singleton `Login`. Lives on the GUI thread with the service it shows.
class LoginObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Login)
  QML_SINGLETON

 public:
  // Shows `login` (not owned; outlives this) and becomes the instance
  // create() hands to QML.
  explicit LoginObject(LoginService& login, QObject* parent = nullptr) : QObject(parent), login_(login) {}
  static LoginObject* create(QQmlEngine*, QJSEngine*) { return QmlSingleton<LoginObject>::create(); }

  // The main window calls this each time its content is shown.
  Q_INVOKABLE void applyLaunchAtLogin() { login_.applyLaunchAtLogin(); }
  // The onboarding asks before it starts the hub; localNetworkAnswered follows.
  Q_INVOKABLE void requestLocalNetworkAuthorization();

 Q_SIGNALS:
  void localNetworkAnswered(bool granted);

 private:
  LoginService& login_;  // not owned; outlives this
  QmlSingleton<LoginObject> singleton_{this};

  // Writing it stores the setting and then applies the login item.
  DOVEL_OBSERVED_WRITABLE(bool, serverAlwaysOn, setServerAlwaysOn, login_.serverAlwaysOn())
};

}  // namespace dovel
