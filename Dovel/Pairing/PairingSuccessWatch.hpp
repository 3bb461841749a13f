#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <cstdint>

#include "Dovel/Pairing/PairingSuccess.hpp"

namespace dovel {

class HubController;

// What each PairingSuccessWatch works with, handed in by AppFaces
// (QmlWiring): the core that reads the devices afresh (not owned; outlives
// the watches).
struct PairingSuccessWiring {
  HubController& core;
};

// PairingSuccess for a QML view: bind `count` to the paired devices' count
// and `shown` to whether the view is on screen. Each time the view comes on
// screen it starts over: the controller reads the devices afresh, the count
// then is the baseline, and `succeeded` turns true once the count rises
// above it, until the view is shown again.
class PairingSuccessWatch : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
  Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
  Q_PROPERTY(bool succeeded READ succeeded NOTIFY succeededChanged)

 public:
  // Made by QML, over the wiring AppFaces holds.
  explicit PairingSuccessWatch(QObject* parent = nullptr);

  [[nodiscard]] int count() const { return count_; }
  void setCount(int count);
  [[nodiscard]] bool shown() const { return shown_; }
  void setShown(bool shown);
  [[nodiscard]] bool succeeded() const { return success_.succeeded(); }

 Q_SIGNALS:
  void countChanged();
  void shownChanged();
  void succeededChanged();

 private:
  void startShowing();

  HubController& core_;  // not owned; outlives this
  int count_ = 0;
  bool shown_ = false;
  // Each showing's number: a read that answers after the view went or came
  // back belongs to another showing and is dropped.
  std::uint64_t showing_ = 0;
  PairingSuccess success_;
};

}  // namespace dovel
