#include "Dovel/Shared/KeyLog.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWindow>

namespace dovel {

Q_LOGGING_CATEGORY(keyLog, "dovel.keys", QtInfoMsg)

namespace {

QString kind(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
      return QStringLiteral("press");
    case QEvent::KeyRelease:
      return QStringLiteral("release");
    case QEvent::ShortcutOverride:
      return QStringLiteral("shortcut-override");
    default:
      return QString::number(type);
  }
}

QString holderName() {
  auto* window = QGuiApplication::focusWindow();
  if (!window) return QStringLiteral("none");
  auto* holder = window->focusObject();
  const auto name = holder ? holder->objectName() : QString();
  return window->objectName() + '/' + (name.isEmpty() && holder ? holder->metaObject()->className() : name);
}

}  // namespace

QString describeKey(const QKeyEvent& key) {
  return QStringLiteral("%1 %2 code %3 at %4 qt-repeat %5 spontaneous %6, keyboard on %7")
      .arg(kind(key.type()), QKeySequence(key.key()).toString())
      .arg(key.nativeScanCode())
      .arg(key.timestamp())
      .arg(key.isAutoRepeat() ? "yes" : "no", key.spontaneous() ? "yes" : "no", holderName());
}

}  // namespace dovel
