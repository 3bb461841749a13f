/*
 * Counts open menus in one process-wide object that C++ and the QML singleton share.
 */
#include "Dovel/Shared/MenuTracker.hpp"

#include <QQmlEngine>

namespace dovel {

MenuTracker& MenuTracker::shared() {
  static auto* tracker = new MenuTracker;  // lives as long as the process
  return *tracker;
}

MenuTracker* MenuTracker::create(QQmlEngine*, QJSEngine*) {
  auto* tracker = &shared();
  // Keeps the QML engine from deleting the shared instance.
  QQmlEngine::setObjectOwnership(tracker, QQmlEngine::CppOwnership);
  return tracker;
}

void MenuTracker::began() {
  ++depth_;
  Q_EMIT depthChanged();
}

void MenuTracker::ended() {
  // An unmatched end neither goes below 0 nor signals.
  if (depth_ == 0) return;
  --depth_;
  Q_EMIT depthChanged();
}

}  // namespace dovel
