/*
 * Turns a run's listen problem into the map the QML views read, and passes writes of the online
 * property on to the core.
 */
#include "Dovel/Core/HubControllerObject.hpp"

namespace dovel {

namespace {

// The other case breaks out to the fallback below, which also names any value outside the
// enumeration.
QString nameOf(ListenFailure failure) {
  switch (failure) {
    case ListenFailure::portInUse:
      return QStringLiteral("portInUse");
    case ListenFailure::notPermitted:
      return QStringLiteral("notPermitted");
    case ListenFailure::addressUnavailable:
      return QStringLiteral("addressUnavailable");
    case ListenFailure::other:
      break;
  }
  return QStringLiteral("other");
}

}  // namespace

// The port is widened to int for QML, and the reason goes through the std::string overload, so an
// empty reason becomes an empty text.
QVariantMap toQml(const std::optional<ListenProblem>& problem) {
  if (!problem) return {};
  return {{"failure", nameOf(problem->failure)},
          {"port", static_cast<int>(problem->port)},
          {"reason", toQml(problem->reason)}};
}

HubControllerObject::HubControllerObject(HubController& core, QObject* parent) : QObject(parent), core_(core) {}

void HubControllerObject::setOnline(const bool& online) { core_.setOnline(online); }

}  // namespace dovel
