#pragma once

#include <QtQml/qqmlregistration.h>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>

class QQuickItem;
class QQuickWindow;

namespace dovel {

// The one owner of the moment in which a view that came by itself takes no
// key: a key meant for the view before it must not answer it. Declared
// inside the view, `KeyPause { interval: 1000 }`; start() says it has just
// come. The pause counts from the first frame its window shows after that,
// so the person has seen the view for the whole interval, however long the
// program took to draw it; and it ends only at a frame drawn once the
// interval is over, so that keys queued while the program was busy have
// been read, and dropped, before it. While it runs every key to the
// window stops here, shortcuts included; the keyboard focus stays where it
// is. start() again counts anew; an interval of 0 ends it.
class KeyPause : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)

 public:
  explicit KeyPause(QObject* parent = nullptr);
  ~KeyPause() override;

  [[nodiscard]] int interval() const { return timer_.interval(); }
  void setInterval(int milliseconds);
  [[nodiscard]] bool running() const { return phase_ != Phase::off; }

  Q_INVOKABLE void start();

 Q_SIGNALS:
  void intervalChanged();
  void runningChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // off; waiting for the first frame that shows the view; counting the
  // interval; waiting for a frame drawn after it.
  enum class Phase { off, unseen, counting, ending };

  [[nodiscard]] QQuickItem* item() const;
  // Follows the frames of the window the item is in now.
  void watchWindow();
  void frameShown();
  void intervalOver();
  void stop();

  QTimer timer_;
  Phase phase_ = Phase::off;
  // The window began a frame since the phase began.
  bool frameBegun_ = false;
  QPointer<QQuickWindow> window_;
  std::array<QMetaObject::Connection, 3> windowConnections_;
  QMetaObject::Connection windowChanges_;
};

}  // namespace dovel
