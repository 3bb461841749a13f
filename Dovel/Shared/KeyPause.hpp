#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QQuickItem;

namespace dovel {

// A moment in which a window takes no key: a page that came by itself must
// not be answered by a key meant for the one before it. Declared inside an
// item, `KeyPause { interval: 1000 }`; start() begins the pause in that
// item's window. While it runs every key stops here, shortcuts included;
// the keyboard focus stays where it is. An interval of 0 ends it.
class KeyPause : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)

 public:
  explicit KeyPause(QObject* parent = nullptr);

  [[nodiscard]] int interval() const { return timer_.interval(); }
  void setInterval(int milliseconds);
  [[nodiscard]] bool running() const { return timer_.isActive(); }

  Q_INVOKABLE void start();

 Q_SIGNALS:
  void intervalChanged();
  void runningChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stop();

  QTimer timer_;
};

}  // namespace dovel
