/*
 * Passes login requests from QML to LoginService and reports the network answer back as a signal.
 */
#include "Dovel/Login/LoginObject.hpp"

#include <QPointer>

namespace dovel {

void LoginObject::requestLocalNetworkAuthorization() {
  // The QPointer drops the answer if this object is destroyed before it arrives.
  login_.requestLocalNetworkAuthorization([self = QPointer(this)](bool granted) {
    if (self) Q_EMIT self->localNetworkAnswered(granted);
  });
}

void LoginObject::setServerAlwaysOn(const bool& on) { login_.setServerAlwaysOn(on); }

}  // namespace dovel
