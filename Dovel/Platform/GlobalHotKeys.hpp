#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Dovel/Platform/DesktopSession.hpp"
#include "Dovel/Platform/LogSink.hpp"
#include "Dovel/Platform/X11Connection.hpp"

namespace dovel {

// The ten system-wide hot keys Ctrl+Alt+1 ... 9 and Ctrl+Alt+0, grabbed on
// the X display's root window, also with Caps Lock and Num Lock on. Each
// press calls the slot callback with the key's slot: 1 to 9, and 10 for 0.
// A key that another program holds is skipped and logged; the others work.
// Under Wayland or without an X display the keys are unavailable, which is
// logged once. Thread-safe; the callback runs on the X connection's thread
// (post it to your own) and must not call register_ or unregister.
class GlobalHotKeys {
 public:
  explicit GlobalHotKeys(DesktopSession session, LogSink log = {});
  GlobalHotKeys(const GlobalHotKeys&) = delete;
  GlobalHotKeys& operator=(const GlobalHotKeys&) = delete;
  ~GlobalHotKeys();

  // Replaces the callback; an empty one swallows presses.
  void setOnSlot(std::function<void(int slot)> onSlot);

  // Grabs the keys; does nothing when they are grabbed already. False when
  // hot keys are unavailable in this session.
  bool register_();
  // Releases the keys; does nothing when none are grabbed.
  void unregister();

  bool available() const;
  // The slots whose keys are grabbed, in slot order.
  std::vector<int> registeredSlots() const;

 private:
  struct Grab {
    int slot = 0;
    int keycode = 0;
    std::vector<unsigned> modifiers;  // the variants grabbed
  };
  void handle(XEvent& event);

  const LogSink log_;
  std::mutex callbackMutex_;
  std::function<void(int)> onSlot_;  // protected by callbackMutex_
  mutable std::mutex mutex_;
  // State below is protected by mutex_, but for opener_.available().
  X11Opener opener_;
  std::unique_ptr<X11Connection> connection_;
  std::vector<int> slots_;
  // State below is used on the X connection's thread only.
  std::vector<Grab> grabs_;
  unsigned ignoredModifiers_ = 0;  // Caps Lock and Num Lock
};

}  // namespace dovel
