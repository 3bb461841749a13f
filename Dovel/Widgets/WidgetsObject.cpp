/*
 * Bridges WidgetService to QML. The constructor fills the three list models once, then subscribes
 * to the service's catalogue, so each change reruns catalogueChanged. catalogueChanged rebuilds
 * the full list, the custom list and one state per built-in. The invokable methods look up a
 * built-in by slug and forward to the service. previewBuiltIn asks the service to name launch
 * targets, then emits builtInPreviewRead with a WhatRunsShowing parented to this object;
 * letPreviewGo later releases it.
 */
#include "Dovel/Widgets/WidgetsObject.hpp"

#include <QJSEngine>
#include <QPointer>

#include "Dovel/WhatRuns/ActionVariant.hpp"
#include "Dovel/Widgets/GalleryRules.hpp"
#include "Dovel/Widgets/WidgetIconProvider.hpp"

namespace dovel {

WidgetsObject::WidgetsObject(WidgetService& widgets, QObject* parent) : QObject(parent), service_(widgets) {
  // Initial fill; the subscription below handles later catalogue changes.
  catalogueChanged();
  catalogueSubscription_ = service_.widgets().observe([this] { catalogueChanged(); });
}

void WidgetsObject::catalogueChanged() {
  const auto& catalogue = service_.widgets().value();
  widgets_.setWidgets(catalogue);
  std::vector<BuiltInWidgetState> states;
  for (const auto& row : dovel::builtInWidgets()) {
    const auto* installed = service_.installedManifest(row);
    states.push_back({.row = row,
                      .installedWidgetId = installed ? std::optional(installed->id) : std::nullopt,
                      .hasUpdate = service_.hasUpdate(row),
                      .updateReplacesEdits = updateReplacesEdits(installed)});
  }
  customWidgets_.setCatalogue(catalogue);
  builtInWidgets_.setStates(std::move(states));
}

void WidgetsObject::installBuiltIn(const QString& slug) {
  if (const auto* row = builtInWidget(slug.toStdString())) service_.installBuiltIn(*row);
}

void WidgetsObject::updateBuiltIn(const QString& slug) {
  if (const auto* row = builtInWidget(slug.toStdString())) service_.updateBuiltIn(*row);
}

void WidgetsObject::previewBuiltIn(const QString& slug) {
  const auto* row = builtInWidget(slug.toStdString());
  if (!row) return;
  // The QPointer makes a reply that arrives after this object is destroyed do nothing.
  service_.nameLaunches(*row, [face = QPointer(this), slug, row](LaunchTargets targets) {
    if (!face) return;
    // A preview is a sheet of its own, with a showing of its own: another
    // read, a second click's, leaves the one a sheet shows alone.
    auto* showing = new WhatRunsShowing(face);
    // C++ ownership keeps the QML engine from collecting the showing. It is freed through
    // letPreviewGo or together with its parent.
    QJSEngine::setObjectOwnership(showing, QJSEngine::CppOwnership);
    Q_EMIT face->builtInPreviewRead(slug, actionVariants(previewActions(*row), targets, *showing), showing);
  });
}

void WidgetsObject::letPreviewGo(WhatRunsShowing* showing) {
  // Only showings this object created, and so parented to it, are deleted. deleteLater waits until
  // control returns to the event loop.
  if (showing && showing->parent() == this) showing->deleteLater();
}

QString WidgetsObject::iconSource(const QString& widgetId, const QString& iconValue) {
  return WidgetIconProvider::address(widgetId, iconValue);
}

}  // namespace dovel
