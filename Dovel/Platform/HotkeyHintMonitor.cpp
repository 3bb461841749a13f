#include "Dovel/Platform/HotkeyHintMonitor.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "Dovel/Platform/X11Modifiers.hpp"

namespace dovel {

HotkeyHintMonitor::HotkeyHintMonitor(DesktopSession session, LogSink log)
    : session_(std::move(session)), log_(std::move(log)) {}

HotkeyHintMonitor::~HotkeyHintMonitor() { stop(); }

bool HotkeyHintMonitor::start(std::function<void(bool hintsOn)> onChange) {
  std::lock_guard lock(mutex_);
  if (connection_) return true;
  auto reason = session_.unavailableReason();
  if (!reason) {
    auto connection = X11Connection::open(*session_.x11Display, [this](Display*, XEvent& event) { handle(event); });
    if (connection) {
      connection_ = std::move(*connection);
    } else {
      reason = "the hot-key hints are unavailable: " + connection.error();
    }
  }
  bool watching = false;
  if (connection_) {
    connection_->run([&](Display* display) {
      int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
      if (!XkbQueryExtension(display, &opcode, &xkbEventType_, &errorBase, &major, &minor)) return;
      XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, XkbModifierStateMask);
      numLock_ = numLockMask(display);
      onChange_ = std::move(onChange);
      hintsOn_ = false;
      watching = true;
    });
    if (!watching) {
      connection_.reset();
      reason = "the hot-key hints are unavailable: the X server lacks the keyboard extension";
    }
  }
  if (reason) {
    if (!loggedUnavailable_ && log_) log_(*reason);
    loggedUnavailable_ = true;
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
  if (on == hintsOn_) return;
  hintsOn_ = on;
  if (onChange_) onChange_(on);
}

}  // namespace dovel
