#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "Dovel/Core/ObservedProperty.hpp"
#include "Dovel/Core/QmlSingleton.hpp"
#include "Dovel/WhatRuns/WhatRunsShowing.hpp"
#include "Dovel/Widgets/BuiltInWidgetListModel.hpp"
#include "Dovel/Widgets/CustomWidgetListModel.hpp"
#include "Dovel/Widgets/WidgetListModel.hpp"
#include "Dovel/Widgets/WidgetService.hpp"

class QQmlEngine;
class QJSEngine;

namespace dovel {

// The catalogue and the gallery as the views see them: the QML singleton
// `Widgets`. Lives on the GUI thread with the service it shows.
class WidgetsObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Widgets)
  QML_SINGLETON
  Q_PROPERTY(WidgetListModel* widgets READ widgets CONSTANT)
  Q_PROPERTY(BuiltInWidgetListModel* builtInWidgets READ builtInWidgets CONSTANT)
  // The gallery's Custom tab: the widgets not installed from a built-in.
  Q_PROPERTY(CustomWidgetListModel* customWidgets READ customWidgets CONSTANT)

 public:
  // Shows `widgets` (not owned; outlives this) and becomes the instance
  // create() hands to QML.
  explicit WidgetsObject(WidgetService& widgets, QObject* parent = nullptr);
  static WidgetsObject* create(QQmlEngine*, QJSEngine*) { return QmlSingleton<WidgetsObject>::create(); }

  [[nodiscard]] WidgetListModel* widgets() { return &widgets_; }
  [[nodiscard]] BuiltInWidgetListModel* builtInWidgets() { return &builtInWidgets_; }
  [[nodiscard]] CustomWidgetListModel* customWidgets() { return &customWidgets_; }

  // "Got it" in the first-widget hint, or opening the gallery from the menu.
  Q_INVOKABLE void dismissWidgetHint() { service_.dismissWidgetHint(); }
  Q_INVOKABLE void deleteWidget(const QString& widgetId) { service_.deleteWidget(widgetId.toStdString()); }
  // The gallery, by a built-in's slug; an unknown slug does nothing.
  Q_INVOKABLE void installBuiltIn(const QString& slug);
  Q_INVOKABLE void updateBuiltIn(const QString& slug);
  // Reads what the built-in's launch actions start, then hands its actions
  // as Add previews them to builtInPreviewRead; an unknown slug does nothing.
  Q_INVOKABLE void previewBuiltIn(const QString& slug);
  // A preview's showing lives until the gallery lets it go: once no sheet
  // shows it, or at once for a read it does not show.
  Q_INVOKABLE void letPreviewGo(WhatRunsShowing* showing);
  // The address of a widget's PNG icon (see WidgetIconProvider).
  Q_INVOKABLE static QString iconSource(const QString& widgetId, const QString& iconValue);

 Q_SIGNALS:
  // A built-in's actions by actionId, each launch named as the consent
  // sheet names it, and the preview's showing of what runs, which decided
  // their texts and decides the rest the preview shows; it stays until
  // letPreviewGo.
  void builtInPreviewRead(const QString& slug, const QVariantList& actions, WhatRunsShowing* showing);

 private:
  // The lists follow the catalogue.
  void catalogueChanged();

  WidgetService& service_;  // not owned; outlives this
  QmlSingleton<WidgetsObject> singleton_{this};
  WidgetListModel widgets_;
  BuiltInWidgetListModel builtInWidgets_;
  CustomWidgetListModel customWidgets_;
  Subscription catalogueSubscription_;

  DOVEL_OBSERVED(QString, activeWidgetId, service_.activeWidgetId())
  DOVEL_OBSERVED(int, updatesAvailableCount, service_.updatesAvailableCount())
  DOVEL_OBSERVED(bool, didShowWidgetHint, service_.didShowWidgetHint())
};

}  // namespace dovel
