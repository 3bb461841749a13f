#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>

#include "Dovel/Pairing/PairingSuccess.hpp"

namespace dovel {

// PairingSuccess for a QML view: bind `count` to the paired devices'
// count; the value it has when the view is complete is the baseline, and
// `succeeded` turns true once the count rises above it, for good.
class PairingSuccessWatch : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
  Q_PROPERTY(bool succeeded READ succeeded NOTIFY succeededChanged)

 public:
  explicit PairingSuccessWatch(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override {
    complete_ = true;
    success_.appeared(count_);
  }

  [[nodiscard]] int count() const { return count_; }
  void setCount(int count) {
    if (count == count_) return;
    count_ = count;
    Q_EMIT countChanged();
    if (complete_ && success_.countChanged(count)) Q_EMIT succeededChanged();
  }
  [[nodiscard]] bool succeeded() const { return success_.succeeded(); }

 Q_SIGNALS:
  void countChanged();
  void succeededChanged();

 private:
  int count_ = 0;
  bool complete_ = false;
  PairingSuccess success_;
};

}  // namespace dovel
