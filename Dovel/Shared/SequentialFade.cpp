/*
 * Drives a SequentialFadeMachine from QML. Key changes reach the machine with the clock's time,
 * and a frame timer calls tick while the machine is busy. Each tick updates shown and the opacity,
 * and stops the timer once nothing changes.
 */
#include "Dovel/Shared/SequentialFade.hpp"

namespace dovel {

namespace {

// About 60 frames a second.
constexpr int frameMs = 16;

}  // namespace

SequentialFade::SequentialFade(QQuickItem* parent) : QQuickItem(parent) {
  steady_.start();
  // Converts nanoseconds to seconds: 1.5e9 elapsed gives 1.5.
  clock_ = [this] { return static_cast<double>(steady_.nsecsElapsed()) / 1e9; };
  frames_.setInterval(frameMs);
  connect(&frames_, &QTimer::timeout, this, &SequentialFade::tick);
}

void SequentialFade::useClock(Clock clock) { clock_ = std::move(clock); }

void SequentialFade::setKey(const QVariant& key) {
  if (key == key_) return;
  key_ = key;
  Q_EMIT keyChanged();
  if (!isComponentComplete()) {
    // The initial value, shown as it is.
    machine_ = SequentialFadeMachine<QVariant>(key, machine_.leg());
    Q_EMIT shownChanged();
    return;
  }
  machine_.keyChanged(key, clock_());
  // Ticks at once, so the fade starts on this frame and the timer starts running.
  tick();
}

void SequentialFade::setLeg(qreal leg) {
  if (leg == machine_.leg()) return;
  machine_.setLeg(leg);
  Q_EMIT legChanged();
}

void SequentialFade::tick() {
  const double now = clock_();
  const QVariant before = machine_.shown();
  machine_.advance(now);
  if (machine_.shown() != before) Q_EMIT shownChanged();
  setOpacity(machine_.opacity(now));
  if (machine_.busy(now)) {
    if (!frames_.isActive()) frames_.start();
  } else {
    frames_.stop();
  }
}

}  // namespace dovel
