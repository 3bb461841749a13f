#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

#include "Dovel/Consent/ConsentService.hpp"
#include "Dovel/Core/ObservedProperty.hpp"
#include "Dovel/Core/QmlSingleton.hpp"

class QQmlEngine;
class QJSEngine;

namespace dovel {

// The consent sheet's request: widgetId, name and actions (see
// actionVariant); an empty map when no sheet is due.
QVariantMap toQml(const std::optional<ConsentRequest>& request);
// Widget id to {consented, actions}, for widgets with actions.
QVariantMap toQml(const std::map<std::string, WidgetActionStatus>& statuses);

// Consent to widget actions as the views see it: the QML singleton
// `Consent`. Lives on the GUI thread with the service it shows.
class ConsentObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Consent)
  QML_SINGLETON

 public:
  // Shows `consent` (not owned; outlives this) and becomes the instance
  // create() hands to QML.
  explicit ConsentObject(ConsentService& consent, QObject* parent = nullptr) : QObject(parent), consent_(consent) {}
  static ConsentObject* create(QQmlEngine*, QJSEngine*) { return QmlSingleton<ConsentObject>::create(); }

  // The consent sheet's "Allow" and "Not now"; the status view's "Revoke
  // actions" and "Review actions…".
  Q_INVOKABLE void approveConsent(const QString& widgetId) { consent_.approveConsent(widgetId.toStdString()); }
  Q_INVOKABLE void dismissConsent(const QString& widgetId) { consent_.dismissConsent(widgetId.toStdString()); }
  Q_INVOKABLE void revokeConsent(const QString& widgetId) { consent_.revokeConsent(widgetId.toStdString()); }
  // A review asks again about a widget that was put off.
  Q_INVOKABLE void reviewActions(const QString& widgetId) {
    consent_.liftPutOff(widgetId.toStdString());
    consent_.reviewActions(widgetId.toStdString());
  }

 private:
  ConsentService& consent_;  // not owned; outlives this
  QmlSingleton<ConsentObject> singleton_{this};

  DOVEL_OBSERVED_WRITABLE(bool, autoConsentEnabled, setAutoConsentEnabled, consent_.autoConsentEnabled())
  DOVEL_OBSERVED(QVariantMap, pendingConsent, consent_.pendingConsent())
  DOVEL_OBSERVED(QVariantMap, actionStatus, consent_.actionStatus())
};

}  // namespace dovel
