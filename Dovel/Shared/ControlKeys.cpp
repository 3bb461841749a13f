#include "Dovel/Shared/ControlKeys.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace dovel {

namespace {

bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

bool presses(int key) { return key == Qt::Key_Space || isReturn(key); }

}  // namespace

ControlKeys::ControlKeys(QObject* parent) : QObject(parent) {}

void ControlKeys::componentComplete() {
  control_ = qobject_cast<QQuickItem*>(parent());
  if (!control_) return;
  control_->installEventFilter(this);
  connect(control_, &QQuickItem::visibleChanged, this, &ControlKeys::handOffLater);
  connect(control_, &QQuickItem::enabledChanged, this, &ControlKeys::handOffLater);
}

bool ControlKeys::eventFilter(QObject* watched, QEvent* event) {
  if (watched != control_.data()) return false;
  const auto type = event->type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (!presses(key->key())) return false;
  if (type == QEvent::ShortcutOverride) {
    // Return stays with the control; Space is never a shortcut anyway.
    if (!isReturn(key->key())) return false;
    event->accept();
    return true;
  }
  if (key->isAutoRepeat()) {
    event->accept();
    return true;
  }
  if (!isReturn(key->key())) return false;
  // The control's own Space handling presses it, as a click would.
  QKeyEvent space(type, Qt::Key_Space, key->modifiers() & ~Qt::KeypadModifier, QStringLiteral(" "));
  QCoreApplication::sendEvent(control_, &space);
  event->setAccepted(space.isAccepted());
  return space.isAccepted();
}

void ControlKeys::handOffLater() {
  // Once the change is through: what hides it may show another control.
  QMetaObject::invokeMethod(this, &ControlKeys::handOff, Qt::QueuedConnection);
}

void ControlKeys::handOff() {
  auto* control = control_.data();
  if (!control || !control->hasActiveFocus() || (control->isVisible() && control->isEnabled())) return;
  // A ring follows the keys only where the keyboard brought them.
  const auto reason =
      control->property("focusReason").toInt() == Qt::MouseFocusReason ? Qt::MouseFocusReason : Qt::TabFocusReason;
  auto* before = control->nextItemInFocusChain(false);
  if (before && before != control) {
    before->forceActiveFocus(reason);
  } else {
    // Nothing else in its sheet takes the keyboard: the sheet holds it.
    control->setFocus(false);
  }
}

}  // namespace dovel
