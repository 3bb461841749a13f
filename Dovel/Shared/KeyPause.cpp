#include "Dovel/Shared/KeyPause.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "Dovel/Shared/KeyLog.hpp"

namespace dovel {

namespace {

// The window a key event is on its way to: the window itself, or an item in it.
QWindow* windowOf(QObject* receiver) {
  if (auto* item = qobject_cast<QQuickItem*>(receiver)) return item->window();
  return qobject_cast<QWindow*>(receiver);
}

}  // namespace

KeyPause::KeyPause(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &KeyPause::intervalOver);
}

KeyPause::~KeyPause() {
  if (running() && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void KeyPause::setInterval(int milliseconds) {
  if (milliseconds == timer_.interval()) return;
  timer_.setInterval(milliseconds);
  emit intervalChanged();
  if (milliseconds <= 0 && running()) stop();
}

void KeyPause::start() {
  if (timer_.interval() <= 0) return;
  const bool wasRunning = running();
  timer_.stop();
  phase_ = Phase::unseen;
  frameBegun_ = false;
  watchWindow();
  if (wasRunning) return;
  // On the application: a shortcut's question may go to the focused item rather than its window.
  QCoreApplication::instance()->installEventFilter(this);
  emit runningChanged();
}

QQuickItem* KeyPause::item() const { return qobject_cast<QQuickItem*>(parent()); }

void KeyPause::watchWindow() {
  auto* owner = item();
  if (owner && !windowChanges_) {
    // Moved to another window, or one hidden and shown again: seen anew there.
    windowChanges_ = connect(owner, &QQuickItem::windowChanged, this, [this] {
      if (running()) start();
    });
  }
  QQuickWindow* window = owner ? owner->window() : nullptr;
  if (window != window_) {
    for (auto& connection : windowConnections_) disconnect(connection);
    window_ = window;
    if (window) {
      windowConnections_ = {
          // The GUI thread begins a frame; what it shows is swapped in later, on
          // the render thread where there is one.
          connect(window, &QQuickWindow::afterAnimating, this, [this] { frameBegun_ = true; }),
          connect(window, &QQuickWindow::frameSwapped, this, &KeyPause::frameShown, Qt::QueuedConnection),
          connect(window, &QWindow::visibleChanged, this,
                  [this](bool visible) {
                    if (!visible && running()) start();
                  }),
      };
    }
  }
  // A frame comes even when nothing on the window moves.
  if (window_) window_->update();
}

void KeyPause::frameShown() {
  // Only a frame begun since the phase began: one drawn before it shows nothing new.
  if (!frameBegun_) return;
  frameBegun_ = false;
  if (phase_ == Phase::unseen) {
    phase_ = Phase::counting;
    timer_.start();
  } else if (phase_ == Phase::ending) {
    stop();
  }
}

void KeyPause::intervalOver() {
  phase_ = Phase::ending;
  frameBegun_ = false;
  if (window_) window_->update();
}

void KeyPause::stop() {
  timer_.stop();
  phase_ = Phase::off;
  QCoreApplication::instance()->removeEventFilter(this);
  emit runningChanged();
}

bool KeyPause::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* owner = item();
  if (!owner || !owner->window() || windowOf(watched) != owner->window()) return false;
  qCDebug(keyLog).noquote() << describeKey(*static_cast<QKeyEvent*>(event)) << "-> dropped: a view that came by itself";
  event->accept();
  return true;
}

}  // namespace dovel
