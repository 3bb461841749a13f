#pragma once

#include <QtQml/qqmlregistration.h>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>

class QQuickItem;

namespace dovel {

// The keyboard rules every pressable control shares, for the item it is
// declared in: `ControlKeys {}` inside a button, or inside a card that
// answers Space itself.
// - Return and Enter press it as Space does: down while the key is held,
//   then what a click does (a checkable button toggles, then clicked()).
//   A sheet's default answer (its Shortcut) hears them only while no
//   control holds the keyboard.
// - The repeats of a held Space, Return or Enter are dropped: holding the
//   key presses once, and whatever takes the keys after it hears nothing.
//   HeldKeys flags every repeat, also those X11 lets look like a new press.
// - Each of those keys pressed on it presses it once, also when they
//   overlap: it is down while any of them is held, and each one let go
//   presses it. A key let go on it that went down elsewhere presses nothing.
// - When the control hides or is disabled while it holds the keyboard, the
//   control before it in Tab order takes the keys, or, with none, the
//   sheet or window around it: never a control nobody sees.
class ControlKeys : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)

 public:
  explicit ControlKeys(QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Sends Space to the control as `type`; whether it took it.
  bool sendSpace(QEvent::Type type, Qt::KeyboardModifiers modifiers);
  void handOffLater();
  void handOff();

  QPointer<QQuickItem> control_;
  // Space, Return and Enter down on the control, by Qt key.
  QSet<int> keysDown_;
  bool sendingSpace_ = false;
};

}  // namespace dovel
