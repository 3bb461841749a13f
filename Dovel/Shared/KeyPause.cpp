#include "Dovel/Shared/KeyPause.hpp"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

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
  connect(&timer_, &QTimer::timeout, this, &KeyPause::stop);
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
  timer_.start();
  if (wasRunning) return;
  // On the application: a shortcut's question may go to the focused item rather than its window.
  QCoreApplication::instance()->installEventFilter(this);
  emit runningChanged();
}

void KeyPause::stop() {
  timer_.stop();
  QCoreApplication::instance()->removeEventFilter(this);
  emit runningChanged();
}

bool KeyPause::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* item = qobject_cast<QQuickItem*>(parent());
  if (!item || !item->window() || windowOf(watched) != item->window()) return false;
  event->accept();
  return true;
}

}  // namespace dovel
