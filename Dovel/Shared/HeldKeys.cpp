#include "Dovel/Shared/HeldKeys.hpp"

#include <QGuiApplication>
#include <QKeyEvent>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace dovel {

namespace {

// The server stamps the two halves of a repeat alike, or a tick apart; no
// finger lets go and presses again this fast.
constexpr quint64 repeatPairSpanMs = 10;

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

HeldKeys::HeldKeys(QObject* parent) : QObject(parent) {
  // The press a noted release waits for may go to another program's window,
  // and this one would take the next real press of that key for it; a key
  // let go there leaves Qt's repeat flag on that key's next press here.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) return;
    repeatedReleaseAt_.clear();
    pressedHere_.clear();
  });
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::ShortcutOverride) {
    // Taken by the focus, as a text field takes its keys: no shortcut fires
    // on a repeat. A press long after the noted release is the finger's.
    const bool repeated = repeats(static_cast<const QKeyEvent&>(*event));
    if (repeated) event->accept();
    return repeated;
  }
  // Each key event reaches the window from the desktop first, then its items.
  if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !event->spontaneous() || !watched->isWindowType()) {
    return false;
  }
  auto& key = static_cast<QKeyEvent&>(*event);
  if (key.nativeScanCode() == 0) return false;
  switch (const auto origin = originOf(key)) {
    case Origin::finger:
    case Origin::repeat: {
      const bool repeated = origin == Origin::repeat;
      if (key.isAutoRepeat() == repeated) return false;
      key.setAccepted(sendAs(watched, key, type, repeated));
      return true;
    }
    case Origin::fingerAgain:
      // The release taken for a repeat was the finger's: it goes first.
      sendAs(watched, key, QEvent::KeyRelease, false);
      return false;
  }
  return false;
}

HeldKeys::Origin HeldKeys::originOf(const QKeyEvent& key) {
  const quint32 code = key.nativeScanCode();
  if (key.type() == QEvent::KeyPress) {
    const bool repeated = repeats(key);
    const bool releaseNoted = repeatedReleaseAt_.remove(code) > 0;
    pressedHere_.insert(code);
    if (repeated) return Origin::repeat;
    return releaseNoted ? Origin::fingerAgain : Origin::finger;
  }
  if (key.isAutoRepeat() || downOnServer(code)) {
    repeatedReleaseAt_.insert(code, key.timestamp());
    return Origin::repeat;
  }
  repeatedReleaseAt_.remove(code);
  return Origin::finger;
}

bool HeldKeys::repeats(const QKeyEvent& press) const {
  const quint32 code = press.nativeScanCode();
  if (code == 0) return press.isAutoRepeat();
  // The server's repeat comes as a pair: the press stamped with its release.
  const auto noted = repeatedReleaseAt_.constFind(code);
  if (noted != repeatedReleaseAt_.cend()) return press.isAutoRepeat() || press.timestamp() - *noted <= repeatPairSpanMs;
  // Qt keeps flagging a key whose release went to another program's window.
  return press.isAutoRepeat() && pressedHere_.contains(code);
}

bool HeldKeys::sendAs(QObject* receiver, const QKeyEvent& key, QEvent::Type type, bool repeated) {
  QKeyEvent sent(type, key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(), key.nativeModifiers(),
                 key.text(), repeated, key.count(), key.device());
  sent.setTimestamp(key.timestamp());
  QCoreApplication::sendEvent(receiver, &sent);
  return sent.isAccepted();
}

}  // namespace dovel
