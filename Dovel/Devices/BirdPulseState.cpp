/*
 * Drives one tile's bird from pulses. A chirp for this tile's device, with no menu open, sets
 * beating and, when asked, appends a fresh ring id. Each of these gets an end step through
 * schedule_. When an end step fires it checks MenuTracker again, and while any menu is open it
 * reschedules itself every menuRetry.
 */
#include "Dovel/Devices/BirdPulseState.hpp"

#include <QPointer>
#include <QTimer>

#include "Dovel/Shared/MenuTracker.hpp"

namespace dovel {

BirdPulseState::BirdPulseState(QObject* parent) : QObject(parent) {
  // The timer's context is this object, so Qt skips the step if the object is destroyed first.
  // Tests swap this out through useSchedule.
  schedule_ = [this](std::chrono::milliseconds delay, Step step) { QTimer::singleShot(delay, this, std::move(step)); };
}

void BirdPulseState::setDeviceId(const QString& deviceId) {
  if (deviceId == deviceId_) return;
  deviceId_ = deviceId;
  Q_EMIT deviceIdChanged();
}

void BirdPulseState::chirp(const QString& deviceId, bool ring) {
  if (deviceId != deviceId_ || MenuTracker::shared().anyOpen()) return;
  setBeating(true);
  // A second pulse within 180 ms adds its own end step, but the first one to fire clears beating
  // already.
  runWhenNoMenuOpen(settleAfter, [this] { setBeating(false); });
  if (!ring) return;
  const auto id = ++rippleSeq_;
  ripples_.append(id);
  runWhenNoMenuOpen(ringLifetime, [this, id] { ripples_.remove(id); });
}

void BirdPulseState::useSchedule(Schedule schedule) { schedule_ = std::move(schedule); }

void BirdPulseState::setBeating(bool beating) {
  if (beating == beating_) return;
  beating_ = beating;
  Q_EMIT beatingChanged();
}

void BirdPulseState::runWhenNoMenuOpen(std::chrono::milliseconds delay, Step step) {
  // The QPointer covers a replaced schedule that has no Qt context, where a step could outlive the
  // object.
  schedule_(delay, [self = QPointer(this), step = std::move(step)]() mutable {
    if (!self) return;
    if (MenuTracker::shared().anyOpen()) {
      self->runWhenNoMenuOpen(menuRetry, std::move(step));
    } else {
      step();
    }
  });
}

}  // namespace dovel
