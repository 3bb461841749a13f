#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "Dovel/Platform/DesktopSession.hpp"
#include "Dovel/Platform/LogSink.hpp"
#include "Dovel/Platform/X11Connection.hpp"

namespace dovel {

// Watches the keyboard's modifiers across the whole X display, whichever
// window has the focus, and reports whether exactly Ctrl and Alt are held:
// the cue for the devices to show their hot-key hints. Num Lock is ignored;
// any other modifier (Shift, Super, Caps Lock) turns the hints off. Under
// Wayland or without an X display the monitor is unavailable, logged once.
// Thread-safe; the callback runs on the X connection's thread, only when the
// answer changes, and must not call start or stop.
class HotkeyHintMonitor {
 public:
  explicit HotkeyHintMonitor(DesktopSession session, LogSink log = {});
  HotkeyHintMonitor(const HotkeyHintMonitor&) = delete;
  HotkeyHintMonitor& operator=(const HotkeyHintMonitor&) = delete;
  ~HotkeyHintMonitor();

  // Starts watching; does nothing when watching already. False when the
  // monitor is unavailable in this session.
  bool start(std::function<void(bool hintsOn)> onChange);
  // Stops watching. The hints count as off afterwards; the caller turns the
  // devices' hints off itself when they were on.
  void stop();

 private:
  void handle(XEvent& event);

  std::mutex mutex_;
  // State below is protected by mutex_.
  X11Opener opener_;
  std::unique_ptr<X11Connection> connection_;
  // State below is used on the X connection's thread only.
  std::function<void(bool)> onChange_;
  int xkbEventType_ = -1;
  unsigned numLock_ = 0;
  bool hintsOn_ = false;
};

}  // namespace dovel
