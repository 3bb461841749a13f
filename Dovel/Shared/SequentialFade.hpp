#pragma once

#include <QtQml/qqmlregistration.h>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QTimer>
#include <QVariant>

#include <functional>

#include "Dovel/Shared/SequentialFadeMachine.hpp"

namespace dovel {

// Shows the content built for `shown` and fades it out and in as `key`
// changes (SequentialFadeMachine), driving its own opacity, so its children
// fade with it. The first key given is shown at once, without a fade.
//
//   SequentialFade {
//       id: fade; key: HubController.didOnboard; leg: 0.3
//       Loader { sourceComponent: fade.shown ? rootView : onboarding }
//   }
class SequentialFade : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant key READ key WRITE setKey NOTIFY keyChanged)
  Q_PROPERTY(qreal leg READ leg WRITE setLeg NOTIFY legChanged)
  Q_PROPERTY(QVariant shown READ shown NOTIFY shownChanged)

 public:
  // Seconds on a steady clock.
  using Clock = std::function<double()>;

  explicit SequentialFade(QQuickItem* parent = nullptr);

  [[nodiscard]] QVariant key() const { return key_; }
  void setKey(const QVariant& key);
  [[nodiscard]] qreal leg() const { return machine_.leg(); }
  void setLeg(qreal leg);
  [[nodiscard]] QVariant shown() const { return machine_.shown(); }

  // Replaces the steady clock, for tests that move time by hand.
  void useClock(Clock clock);
  // Brings content and opacity up to the clock's time; frames call it.
  void tick();

 Q_SIGNALS:
  void keyChanged();
  void legChanged();
  void shownChanged();

 private:
  QVariant key_;
  SequentialFadeMachine<QVariant> machine_{QVariant(), 0};
  QElapsedTimer steady_;
  Clock clock_;
  QTimer frames_;
};

}  // namespace dovel
