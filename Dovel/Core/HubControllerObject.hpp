#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/ObservedProperty.hpp"
#include "Dovel/Core/QmlSingleton.hpp"

class QQmlEngine;
class QJSEngine;

namespace dovel {

// For QML: failure ("portInUse", "notPermitted", "addressUnavailable",
// "other"), port and reason; an empty map while there is no problem.
QVariantMap toQml(const std::optional<ListenProblem>& problem);

// The core as the views see it: the QML singleton `HubController`. Lives on
// the GUI thread with the core it shows.
class HubControllerObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(HubController)
  QML_SINGLETON

 public:
  // Shows `core` (not owned; outlives this) and becomes the instance that
  // create() hands to QML.
  explicit HubControllerObject(HubController& core, QObject* parent = nullptr);
  static HubControllerObject* create(QQmlEngine*, QJSEngine*) { return QmlSingleton<HubControllerObject>::create(); }

  // The main window calls this each time its content is shown.
  Q_INVOKABLE void start() { core_.start(); }
  // The onboarding starts the hub once the network may be used, and ends
  // with completeOnboarding.
  Q_INVOKABLE void startServer() { core_.startServer(); }
  Q_INVOKABLE void completeOnboarding() { core_.completeOnboarding(); }
  Q_INVOKABLE void refresh() { core_.refresh(); }

 private:
  HubController& core_;  // not owned; outlives this
  QmlSingleton<HubControllerObject> singleton_{this};

  DOVEL_OBSERVED_WRITABLE(bool, online, setOnline, core_.online())
  DOVEL_OBSERVED(bool, relayEnabled, core_.relayEnabled())
  DOVEL_OBSERVED(bool, relayConnected, core_.relayConnected())
  DOVEL_OBSERVED(bool, running, core_.running())
  DOVEL_OBSERVED(bool, listening, core_.listening())
  DOVEL_OBSERVED(QVariantMap, listenProblem, core_.listenProblem())
  DOVEL_OBSERVED(QStringList, addresses, core_.addresses())
  DOVEL_OBSERVED(QString, macName, core_.macName())
  DOVEL_OBSERVED(bool, didOnboard, core_.didOnboard())
};

}  // namespace dovel
