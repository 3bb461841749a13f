#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

#include "Dovel/Consent/ConsentService.hpp"
#include "Dovel/Core/ObservedProperty.hpp"
#include "Dovel/Core/QmlSingleton.hpp"
#include "Dovel/WhatRuns/WhatRunsShowing.hpp"

class QQmlEngine;
class QJSEngine;

namespace dovel {

// The consent sheet's request: widgetId, name, actions (see
// actionVariants) and showing, the sheet's showing of what runs, which
// decided the actions' texts and decides the rest the sheet shows.
QVariantMap toQml(const ConsentRequest& request, WhatRunsShowing& showing);
// Widget id to {consented}, for widgets with actions.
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
  explicit ConsentObject(ConsentService& consent, QObject* parent = nullptr);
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
  // The request the consent sheet shows (see toQml), made once for each
  // request, with a showing of its own; an empty map when no sheet is due.
  Q_PROPERTY(QVariantMap pendingConsent READ pendingConsent NOTIFY pendingConsentChanged)

 public:
  [[nodiscard]] QVariantMap pendingConsent() const { return pendingConsent_; }
  Q_SIGNAL void pendingConsentChanged();

 private:
  void showRequest();

  WhatRunsShowing* showing_ = nullptr;  // the shown request's; a child of this
  QVariantMap pendingConsent_;
  Subscription pendingSubscription_ = consent_.pendingConsent().observe([this] { showRequest(); });

  DOVEL_OBSERVED(QVariantMap, actionStatus, consent_.actionStatus())
};

}  // namespace dovel
