#include "Dovel/Shared/KeyLog.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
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

QObject* holder() {
  auto* window = QGuiApplication::focusWindow();
  return window ? window->focusObject() : nullptr;
}

QString holderName() {
  auto* window = QGuiApplication::focusWindow();
  if (!window) return QStringLiteral("none");
  auto* held = window->focusObject();
  const auto name = held ? held->objectName() : QString();
  return window->objectName() + '/' + (name.isEmpty() && held ? held->metaObject()->className() : name);
}

// Whether the key types a character into a text field that holds the
// keyboard: what a person writes is theirs, not the trace's.
bool typesText(const QKeyEvent& key) {
  // Qt numbers the keys that are no character from Escape on; a release may
  // come without its text.
  const auto text = key.text();
  const bool character = (key.key() != 0 && key.key() < Qt::Key_Escape) || (!text.isEmpty() && text.front().isPrint());
  if (!character) return false;
  auto* held = holder();
  if (!held) return false;
  QInputMethodQueryEvent query(Qt::ImEnabled);
  QCoreApplication::sendEvent(held, &query);
  return query.value(Qt::ImEnabled).toBool();
}

}  // namespace

QString describeKey(const QKeyEvent& key) {
  const auto flags = QStringLiteral("qt-repeat %1 spontaneous %2, keyboard on %3")
                         .arg(key.isAutoRepeat() ? "yes" : "no", key.spontaneous() ? "yes" : "no", holderName());
  // Neither the key, its code nor its time: together they spell the text.
  if (typesText(key)) return QStringLiteral("%1 of a key typed into a text field, %2").arg(kind(key.type()), flags);
  return QStringLiteral("%1 %2 code %3 at %4 %5")
      .arg(kind(key.type()), QKeySequence(key.key()).toString())
      .arg(key.nativeScanCode())
      .arg(key.timestamp())
      .arg(flags);
}

}  // namespace dovel
