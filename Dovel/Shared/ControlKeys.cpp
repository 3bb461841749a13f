#include "Dovel/Shared/ControlKeys.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

#include "Dovel/Shared/KeyLog.hpp"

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
  // Keys let go once it has lost the keyboard go elsewhere.
  connect(control_, &QQuickItem::activeFocusChanged, this, [this](bool held) {
    qCDebug(keyLog).noquote() << control_->objectName() << (held ? "takes the keys" : "lets the keys go") << keysDown_;
    if (!held) keysDown_.clear();
  });
}

bool ControlKeys::eventFilter(QObject* watched, QEvent* event) {
  if (watched != control_.data() || sendingSpace_) return false;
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
    qCDebug(keyLog).noquote() << control_->objectName() << describeKey(*key) << "-> dropped as a repeat";
    event->accept();
    return true;
  }
  const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
  if (type == QEvent::KeyPress) {
    // Down already by another key, it stays down, to be pressed as each key is let go.
    const bool taken = !keysDown_.isEmpty() || sendSpace(QEvent::KeyPress, modifiers);
    if (taken) keysDown_.insert(key->key());
    qCDebug(keyLog).noquote() << control_->objectName() << describeKey(*key) << (taken ? "-> down" : "-> not taken");
    event->setAccepted(taken);
    return true;
  }
  // A key let go here after it went down elsewhere presses nothing.
  if (!keysDown_.remove(key->key())) {
    qCDebug(keyLog).noquote() << control_->objectName() << describeKey(*key)
                              << "-> went down elsewhere, presses nothing";
    event->ignore();
    return true;
  }
  const bool pressed = sendSpace(QEvent::KeyRelease, modifiers);
  qCDebug(keyLog).noquote() << control_->objectName() << describeKey(*key)
                            << (pressed ? "-> pressed" : "-> let go, not taken");
  event->setAccepted(pressed);
  // Still held by another key: down again, as that key went down on it.
  if (!keysDown_.isEmpty()) sendSpace(QEvent::KeyPress, modifiers);
  return true;
}

bool ControlKeys::sendSpace(QEvent::Type type, Qt::KeyboardModifiers modifiers) {
  // The control's own Space handling presses it, as a click would.
  QKeyEvent space(type, Qt::Key_Space, modifiers, QStringLiteral(" "));
  sendingSpace_ = true;
  QCoreApplication::sendEvent(control_, &space);
  sendingSpace_ = false;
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
