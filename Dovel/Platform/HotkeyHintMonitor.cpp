/*
 * Listens for XKB modifier-state events on its own X connection and reports when the held
 * modifiers, Num Lock aside, switch to or from exactly Ctrl+Alt. start sets up the extension and
 * the callback on the connection's thread through run. handle runs there for each event and calls
 * onChange_ only when the answer changes.
 */
#include "Dovel/Platform/HotkeyHintMonitor.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "Dovel/Platform/X11Modifiers.hpp"

namespace dovel {

HotkeyHintMonitor::HotkeyHintMonitor(DesktopSession session, LogSink log)
    : opener_(std::move(session), std::move(log), "the hot-key hints") {}

HotkeyHintMonitor::~HotkeyHintMonitor() { stop(); }

bool HotkeyHintMonitor::start(std::function<void(bool hintsOn)> onChange) {
  std::lock_guard lock(mutex_);
  if (connection_) return true;
  connection_ = opener_.open([this](Display*, XEvent& event) { handle(event); });
  if (!connection_) return false;
  bool watching = false;
  connection_->run([&](Display* display) {
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // Without the XKB extension no state events arrive, so the connection is dropped below and
    // start returns false.
    if (!XkbQueryExtension(display, &opcode, &xkbEventType_, &errorBase, &major, &minor)) return;
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, XkbModifierStateMask);
    numLock_ = numLockMask(display);
    onChange_ = std::move(onChange);
    hintsOn_ = false;
    watching = true;
  });
  if (!watching) {
    connection_.reset();
    opener_.reportUnavailable("the X server lacks the keyboard extension");
  }
  return watching;
}

void HotkeyHintMonitor::stop() {
  std::unique_ptr<X11Connection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = std::move(connection_);
  }
}

void HotkeyHintMonitor::handle(XEvent& event) {
  if (event.type != xkbEventType_) return;
  const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
  if (xkb.any.xkb_type != XkbStateNotify) return;
  const bool on = (xkb.state.mods & ~numLock_) == (ControlMask | Mod1Mask);
  // For example, pressing Shift while Ctrl+Alt are held reports off once; further events with the
  // same answer are dropped.
  if (on == hintsOn_) return;
  hintsOn_ = on;
  if (onChange_) onChange_(on);
}

}  // namespace dovel
