#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "Dovel/Devices/RippleRings.hpp"

namespace dovel {

// What a device tile's bird does on a pulse: it swells for 0.18 s and, when
// the pulse asks for a ring, adds a ring that goes 0.7 s later. Pulses that
// arrive while a menu is open (MenuTracker) are dropped; end steps due while
// one is open wait, retrying every 0.2 s, until none is. The view draws
// `beating` and one ring per id in `ripples`. Lives on the GUI thread.
class BirdPulseState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
  Q_PROPERTY(bool beating READ beating NOTIFY beatingChanged)
  // The rings on screen, oldest first; ids start at 1 and never repeat.
  Q_PROPERTY(QAbstractItemModel* ripples READ ripples CONSTANT)

 public:
  using Step = std::function<void()>;
  // Runs a step once after a delay, on the GUI thread.
  using Schedule = std::function<void(std::chrono::milliseconds, Step)>;

  static constexpr std::chrono::milliseconds settleAfter{180};
  static constexpr std::chrono::milliseconds ringLifetime{700};
  static constexpr std::chrono::milliseconds menuRetry{200};

  explicit BirdPulseState(QObject* parent = nullptr);

  [[nodiscard]] QString deviceId() const { return deviceId_; }
  void setDeviceId(const QString& deviceId);
  [[nodiscard]] bool beating() const { return beating_; }
  [[nodiscard]] RippleRings* ripples() { return &ripples_; }
  [[nodiscard]] const std::vector<std::int64_t>& rippleIds() const { return ripples_.ids(); }

  // One pulse of some device; only this tile's device counts (exact text).
  Q_INVOKABLE void chirp(const QString& deviceId, bool ring);

  // Replaces the timer, for tests that move time by hand.
  void useSchedule(Schedule schedule);

 Q_SIGNALS:
  void deviceIdChanged();
  void beatingChanged();

 private:
  void setBeating(bool beating);
  void runWhenNoMenuOpen(std::chrono::milliseconds delay, Step step);

  QString deviceId_;
  bool beating_ = false;
  RippleRings ripples_;
  std::int64_t rippleSeq_ = 0;
  Schedule schedule_;
};

}  // namespace dovel
