#include "Dovel/Pairing/PairingSuccessWatch.hpp"

#include <QPointer>

#include "Dovel/Core/HubController.hpp"
#include "Dovel/Core/QmlWiring.hpp"

namespace dovel {

PairingSuccessWatch::PairingSuccessWatch(QObject* parent)
    : QObject(parent), core_(QmlWiring<PairingSuccessWiring>::get().core) {}

void PairingSuccessWatch::setCount(int count) {
  if (count == count_) return;
  count_ = count;
  Q_EMIT countChanged();
  if (success_.countChanged(count)) Q_EMIT succeededChanged();
}

void PairingSuccessWatch::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  ++showing_;
  Q_EMIT shownChanged();
  if (shown_) startShowing();
}

void PairingSuccessWatch::startShowing() {
  const bool hadSucceeded = success_.succeeded();
  success_ = PairingSuccess();
  if (hadSucceeded) Q_EMIT succeededChanged();
  // The refresh brings the count up to date before it answers. The main
  // window starts the hub as it shows, before any view of it, so the
  // devices stored earlier are read here.
  core_.refresh([self = QPointer(this), showing = showing_] {
    if (self && self->showing_ == showing) self->success_.appeared(self->count_);
  });
}

}  // namespace dovel
