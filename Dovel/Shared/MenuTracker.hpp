#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

class QQmlEngine;
class QJSEngine;

namespace dovel {

// How many of the application's menus are open right now. Every menu
// reports its opening and closing (TrackedMenu.qml does), so that the device
// tiles can hold their pulses while a menu is up. One instance per process,
// the QML singleton `MenuTracker`; it lives on the GUI thread.
class MenuTracker : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int depth READ depth NOTIFY depthChanged)

 public:
  // The process's tracker, made on first use; never owned by QML.
  static MenuTracker& shared();
  static MenuTracker* create(QQmlEngine*, QJSEngine*);

  [[nodiscard]] int depth() const { return depth_; }
  [[nodiscard]] bool anyOpen() const { return depth_ > 0; }

  // A menu opened.
  Q_INVOKABLE void began();
  // A menu closed; an end without a counted opening leaves the depth at 0.
  Q_INVOKABLE void ended();

 Q_SIGNALS:
  void depthChanged();

 private:
  MenuTracker() = default;

  int depth_ = 0;
};

}  // namespace dovel
