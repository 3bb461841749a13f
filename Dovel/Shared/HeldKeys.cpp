#include "Dovel/Shared/HeldKeys.hpp"

#include <QGuiApplication>
#include <QKeyEvent>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "Dovel/Shared/KeyLog.hpp"

namespace dovel {

namespace {

// The server stamps the two halves of a repeat alike, or a tick apart; no
// finger lets go and presses again this fast.
constexpr quint64 repeatPairSpanMs = 10;

// Whether a press stamped `later` follows a release stamped `earlier` as
// closely as a repeat's halves do. A stamp of 0 is no time at all (an event
// sent with CurrentTime carries it): such events are never a repeat's by time.
bool withinRepeatPair(quint64 earlier, quint64 later) {
  return earlier != 0 && later != 0 && later - earlier <= repeatPairSpanMs;
}

// Whether the X server holds the key down; false off X11.
bool downOnServer(quint32 nativeCode) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || nativeCode > 255) return false;
  auto* connection = x11->connection();
  const std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
      xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &std::free);
  return keymap && (keymap->keys[nativeCode / 8] & (1U << (nativeCode % 8))) != 0;
}

}  // namespace

void HeldKeys::install() {
  static HeldKeys* installed = nullptr;
  if (installed || !qGuiApp) return;
  installed = new HeldKeys(qGuiApp);
  qGuiApp->installEventFilter(installed);
}

HeldKeys::HeldKeys(QObject* parent) : QObject(parent) {}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::FocusIn && watched->isWindowType()) {
    qCDebug(keyLog) << "the keyboard comes to" << watched->objectName();
  }
  // The server sends a repeat's release and press together, to the window
  // that has the keyboard: a noted release still waiting when the keyboard
  // leaves was the finger's, and the control it went down on, which still
  // holds the keys, takes it.
  if (type == QEvent::FocusAboutToChange && watched->isWindowType()) {
    qCDebug(keyLog) << "the keyboard leaves" << watched->objectName();
    releaseByFinger();
    return false;
  }
  if (type == QEvent::ShortcutOverride) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    // A shortcut may act on the press at once: a finger's release goes first.
    if (key.nativeScanCode() != 0 && !completesRepeat(key)) releaseByFinger();
    // Taken by the focus, as a text field takes its keys: no shortcut fires
    // on a repeat. A press long after the noted release is the finger's.
    const bool repeated = repeats(key, letGo_);
    if (watched->isWindowType()) {
      qCDebug(keyLog).noquote() << describeKey(key)
                                << (repeated ? "-> a repeat's, taken by the focus" : "-> a finger's");
    }
    if (repeated) event->accept();
    return repeated;
  }
  // Each key event reaches the window from the desktop first, then its items.
  if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !event->spontaneous() || !watched->isWindowType()) {
    return false;
  }
  auto& key = static_cast<QKeyEvent&>(*event);
  if (key.nativeScanCode() == 0) return false;
  const bool repeated = isRepeat(key, watched);
  qCDebug(keyLog).noquote() << describeKey(key) << (repeated ? "-> a repeat's" : "-> a finger's");
  if (key.isAutoRepeat() == repeated) return false;
  key.setAccepted(sendAs(watched, key, type, repeated));
  return true;
}

bool HeldKeys::isRepeat(const QKeyEvent& key, QObject* window) {
  const quint32 code = key.nativeScanCode();
  // The server sends a repeat's press right behind its release: any other
  // key event between them shows they are no pair.
  const std::optional<LetGo> lastLetGo = std::exchange(letGo_, std::nullopt);
  if (key.type() == QEvent::KeyPress) {
    const bool repeated = repeats(key, lastLetGo);
    if (completesRepeat(key)) {
      repeatedRelease_.reset();
    } else {
      releaseByFinger();
    }
    return repeated;
  }
  releaseByFinger();
  if (!key.isAutoRepeat() && !downOnServer(code)) {
    letGo_ = LetGo{code, key.timestamp()};
    return false;
  }
  repeatedRelease_ = RepeatedRelease{std::unique_ptr<QKeyEvent>(key.clone()), window,
                                     keyLog().isDebugEnabled() ? describeKey(key) : QString()};
  return true;
}

bool HeldKeys::completesRepeat(const QKeyEvent& press) const {
  if (!repeatedRelease_ || repeatedRelease_->key->nativeScanCode() != press.nativeScanCode()) return false;
  // The server's repeat comes as a pair: the press stamped with its release.
  // Qt's flag is no proof: it stays on a key let go where the program did
  // not hear it, for that key's next press.
  return withinRepeatPair(repeatedRelease_->key->timestamp(), press.timestamp());
}

bool HeldKeys::repeats(const QKeyEvent& press, const std::optional<LetGo>& letGo) const {
  const quint32 code = press.nativeScanCode();
  if (code == 0) return press.isAutoRepeat();
  // A pair the server sent as the finger let go, read once the key was up:
  // its release went on as the finger's, and its press is no new one.
  const bool sentAsLetGo = letGo && letGo->code == code && withinRepeatPair(letGo->timestamp, press.timestamp());
  return sentAsLetGo || completesRepeat(press);
}

void HeldKeys::releaseByFinger() {
  if (!repeatedRelease_) return;
  const RepeatedRelease noted = std::move(*repeatedRelease_);
  repeatedRelease_.reset();
  qCDebug(keyLog).noquote() << "the release held back was a finger's:" << noted.described;
  if (noted.window) sendAs(noted.window, *noted.key, QEvent::KeyRelease, false);
}

bool HeldKeys::sendAs(QObject* receiver, const QKeyEvent& key, QEvent::Type type, bool repeated) {
  QKeyEvent sent(type, key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(), key.nativeModifiers(),
                 key.text(), repeated, key.count(), key.device());
  sent.setTimestamp(key.timestamp());
  QCoreApplication::sendEvent(receiver, &sent);
  return sent.isAccepted();
}

}  // namespace dovel
